#pragma once

// The program's standard output and standard error as the text streams its verbs write to.
//
// On Windows a console is written with WriteConsoleW, as UTF-16, so that Chinese shows right
// whatever the console's code page (936, 437, 65001…). A pipe or a file gets UTF-8 without a
// byte-order mark, lines ending in CR LF: UTF-8 holds every file name (the console's code page
// would turn what it lacks into "?", and a script would act on a path that does not exist), and
// JSON is UTF-8 by definition. Elsewhere both streams are UTF-8 as they stand.

#include <QIODevice>
#include <QString>
#include <QStringDecoder>
#include <QTextStream>
#include <QtGlobal>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quillane::cli {

class StandardStreams {
  public:
    StandardStreams();
    // Flushes both streams and gives the console back the mode it had.
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    QTextStream& Out() { return out_; }
    QTextStream& Err() { return err_; }
    // Whether progress may be redrawn in place on Err(): a terminal that reads "\r" and "\x1b[K"
    // (on Windows a console that takes virtual terminal sequences, Windows 10 and later).
    bool ErrIsTerminal() const { return errIsTerminal_; }

  private:
#ifdef Q_OS_WIN
    std::unique_ptr<QIODevice> outDevice_;
    std::unique_ptr<QIODevice> errDevice_;
    HANDLE errHandle_ = INVALID_HANDLE_VALUE;
    DWORD errMode_ = 0;
    bool errModeChanged_ = false;
#endif
    QTextStream out_;
    QTextStream err_;
    bool errIsTerminal_ = false;
};

// What --help says about the output's encoding on this platform, and why (empty where there is
// nothing to say).
QString OutputEncodingHelp();

#ifdef Q_OS_WIN
// Whether `handle` is a console (rather than a pipe, a file or nothing).
bool IsConsole(HANDLE handle);

// One standard handle as a device that QTextStream writes UTF-8 into: a console gets the text as
// UTF-16 through `writeConsole` (WriteConsoleW; tests pass their own), anything else gets the
// bytes with each line feed made CR LF.
class StdHandleDevice final : public QIODevice {
  public:
    using WriteConsoleFunction = BOOL(WINAPI*)(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID);
    // The most UTF-16 code units one WriteConsoleW call is given: older consoles refuse a call
    // much above 64 KB.
    static constexpr DWORD kConsoleChunk = 8192;

    StdHandleDevice(HANDLE handle, bool console,
                    WriteConsoleFunction writeConsole = &WriteConsoleW);

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    bool WriteToConsole(QStringView text);
    bool WriteBytes(const char* data, qint64 size);

    HANDLE handle_;
    bool console_;
    WriteConsoleFunction writeConsole_;
    // Keeps a character whose bytes arrive in two writes whole.
    QStringDecoder decoder_{QStringDecoder::Utf8};
    // A high surrogate held back until its pair arrives, so no console call gets half a character.
    QString pending_;
    // Whether the last byte written to a pipe or file was CR: its LF then stays one LF.
    bool afterCr_ = false;
};
#endif

}  // namespace quillane::cli
