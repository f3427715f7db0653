/*
 * Gives the program's standard output and standard error as QTextStreams. On Windows each handle
 * is wrapped in a StdHandleDevice. A console gets decoded UTF-16 through the write-console
 * function, in chunks that never split a surrogate pair. Pipes and files get the UTF-8 bytes, with
 * each lone LF turned into CR LF. The constructor turns on virtual terminal processing for an
 * error console, and the destructor flushes both streams and restores any mode it changed;
 * elsewhere the streams wrap stdout and stderr, and isatty decides whether progress may be
 * redrawn.
 */
#include "cli/standard_streams.h"

#include <algorithm>
#include <cstdio>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;

#ifdef Q_OS_WIN

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

StdHandleDevice::StdHandleDevice(HANDLE handle, bool console, WriteConsoleFunction writeConsole)
    : handle_(handle), console_(console), writeConsole_(writeConsole) {
    // With Unbuffered, QIODevice keeps no write buffer of its own, so what the stream flushes
    // reaches writeData at once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 StdHandleDevice::readData(char*, qint64) {
    return -1;
}

qint64 StdHandleDevice::writeData(const char* data, qint64 size) {
    if (!console_) {
        return WriteBytes(data, size) ? size : -1;
    }
    // A UTF-8 sequence split between two writes waits inside decoder_, and a high surrogate held
    // back by the previous call is put in front again.
    QString text = pending_ + decoder_.decode(QByteArrayView(data, size));
    pending_.clear();
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        pending_ = text.back();
        text.chop(1);
    }
    // The full size is reported even when a surrogate is held back, because those bytes have been
    // consumed.
    return WriteToConsole(text) ? size : -1;
}

bool StdHandleDevice::WriteToConsole(QStringView text) {
    while (!text.isEmpty()) {
        qsizetype chunk = std::min<qsizetype>(text.size(), kConsoleChunk);
        // Example: if unit 8191, the last of a full chunk, is a high surrogate, only 8191 units go
        // now and the pair leads the next call.
        if (chunk < text.size() && text[chunk - 1].isHighSurrogate()) {
            --chunk;
        }
        DWORD written = 0;
        // A call that writes nothing counts as failure, so the loop cannot spin forever.
        if (!writeConsole_(handle_, text.utf16(), static_cast<DWORD>(chunk), &written, nullptr) ||
            written == 0) {
            return false;
        }
        text = text.sliced(std::min<qsizetype>(written, chunk));
    }
    return true;
}

bool StdHandleDevice::WriteBytes(const char* data, qint64 size) {
    QByteArray bytes;
    bytes.reserve(size + size / 16);
    for (qint64 i = 0; i < size; ++i) {
        // afterCr_ carries across calls: a CR ending one write and an LF starting the next stay CR
        // LF rather than becoming CR CR LF.
        if (data[i] == '\n' && !afterCr_) {
            bytes.append('\r');
        }
        bytes.append(data[i]);
        afterCr_ = data[i] == '\r';
    }
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(handle_, next, static_cast<DWORD>(left), &written, nullptr) ||
            written == 0) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

StandardStreams::StandardStreams() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    errHandle_ = GetStdHandle(STD_ERROR_HANDLE);
    const bool errConsole = IsConsole(errHandle_);
    outDevice_ = std::make_unique<StdHandleDevice>(out, IsConsole(out));
    errDevice_ = std::make_unique<StdHandleDevice>(errHandle_, errConsole);
    out_.setDevice(outDevice_.get());
    err_.setDevice(errDevice_.get());
    // Progress is redrawn with "\r" and "\x1b[K"; a console shows the escape as it is unless it
    // is asked to read it, which consoles before Windows 10 cannot be.
    if (errConsole && GetConsoleMode(errHandle_, &errMode_)) {
        // Here errModeChanged_ first means the flag is missing. After the next steps it means the
        // mode was changed and must be restored; if SetConsoleMode fails, progress is not redrawn
        // and nothing is restored.
        errModeChanged_ = (errMode_ & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0;
        errIsTerminal_ =
            !errModeChanged_ ||
            SetConsoleMode(errHandle_, errMode_ | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        errModeChanged_ = errModeChanged_ && errIsTerminal_;
    }
}

StandardStreams::~StandardStreams() {
    out_.flush();
    err_.flush();
    // The streams are flushed before the mode is restored, so held text is written under the mode
    // it was meant for.
    if (errModeChanged_) {
        SetConsoleMode(errHandle_, errMode_);
    }
}

QString OutputEncodingHelp() {
    return u"输出：写到控制台时直接显示 Unicode 文字，与控制台的代码页无关；\n"
           u"重定向到管道或文件时为 UTF-8（无 BOM，行尾 CR LF）：\n"
           u"UTF-8 能写下任何文件名，JSON 也要求 UTF-8，\n"
           u"而控制台的代码页（如 936）写不下的字符会变成“?”。\n"
           u"PowerShell 中读取之前先执行：\n"
           u"  [Console]::OutputEncoding = [Text.Encoding]::UTF8\n"_s;
}

#else

StandardStreams::StandardStreams()
    : out_(stdout), err_(stderr), errIsTerminal_(::isatty(STDERR_FILENO) != 0) {}

StandardStreams::~StandardStreams() {
    out_.flush();
    err_.flush();
}

QString OutputEncodingHelp() {
    // UTF-8 is what every terminal and pipe here expects: nothing to explain.
    return {};
}

#endif

}  // namespace quillane::cli
