// quillane-attach's output on Windows: a console gets UTF-16 through WriteConsoleW (here a
// stand-in that records each call), a pipe gets UTF-8 with CR LF line ends.
#include "cli/standard_streams.h"

#include <gtest/gtest.h>

#include <QTextStream>
#include <vector>

#include "support/qt_printers.h"

using quillane::cli::IsConsole;
using quillane::cli::StdHandleDevice;
using namespace Qt::Literals::StringLiterals;

namespace {

// What the stand-in console was given, call by call, and how it answers.
struct FakeConsole {
    std::vector<QString> offered;   // what each call was given
    std::vector<QString> calls;     // what each call took
    DWORD takeAtMost = 0xFFFFFFFF;  // a console that writes only part of a call
    bool fail = false;
};
FakeConsole* g_console = nullptr;

BOOL WINAPI FakeWriteConsoleW(HANDLE, const VOID* buffer, DWORD length, LPDWORD written, LPVOID) {
    if (g_console->fail) {
        return FALSE;
    }
    g_console->offered.emplace_back(static_cast<const QChar*>(buffer), qsizetype(length));
    const DWORD taken = std::min(length, g_console->takeAtMost);
    g_console->calls.emplace_back(static_cast<const QChar*>(buffer), qsizetype(taken));
    *written = taken;
    return TRUE;
}

class ConsoleWriterTest : public testing::Test {
  protected:
    void SetUp() override { g_console = &console_; }
    void TearDown() override { g_console = nullptr; }

    QString Shown() const {
        QString all;
        for (const QString& call : console_.calls) {
            all += call;
        }
        return all;
    }

    FakeConsole console_;
    StdHandleDevice device_{nullptr, true, &FakeWriteConsoleW};
};

TEST_F(ConsoleWriterTest, ChineseReachesTheConsoleAsUtf16WithLineFeedsAsTheyAre) {
    QTextStream out(&device_);
    out << u"数据库名  库存\n共 1 个主数据库文件：𠀀 ok\n"_s;
    out.flush();

    EXPECT_EQ(Shown(), u"数据库名  库存\n共 1 个主数据库文件：𠀀 ok\n"_s);
}

// A long text goes in pieces a console takes, none of them ending inside a surrogate pair; a
// console that takes less than it is given gets the rest in the next call.
TEST_F(ConsoleWriterTest, LongTextsGoInPiecesThatSplitNoCharacter) {
    QString text;
    while (text.size() < 3 * qsizetype(StdHandleDevice::kConsoleChunk)) {
        text += u"库"_s + u"𠀀"_s;  // one unit, then two
    }
    for (const DWORD takeAtMost : {DWORD(0xFFFFFFFF), DWORD(1000)}) {
        console_ = {};
        console_.takeAtMost = takeAtMost;
        QTextStream out(&device_);
        out << text;
        out.flush();

        EXPECT_EQ(Shown(), text) << "taking at most " << takeAtMost;
        for (const QString& call : console_.offered) {
            ASSERT_LE(call.size(), qsizetype(StdHandleDevice::kConsoleChunk));
            ASSERT_FALSE(call.back().isHighSurrogate()) << "taking at most " << takeAtMost;
        }
    }
}

// A character whose UTF-8 bytes arrive in two writes, and a surrogate pair split between two
// writes, are shown whole.
TEST_F(ConsoleWriterTest, ACharacterSplitBetweenWritesIsShownWhole) {
    const QByteArray bytes = u"库𠀀"_s.toUtf8();  // 3 bytes, then 4
    device_.write(bytes.left(2));
    device_.write(bytes.mid(2, 3));
    device_.write(bytes.mid(5));

    EXPECT_EQ(Shown(), u"库𠀀"_s);
    for (const QString& call : console_.calls) {
        EXPECT_FALSE(call.endsWith(QChar(0xFFFD))) << "half a character was shown";
    }
}

TEST_F(ConsoleWriterTest, AFailingConsoleFailsTheWrite) {
    console_.fail = true;
    QTextStream out(&device_);
    out << u"库存\n"_s;
    out.flush();
    EXPECT_EQ(out.status(), QTextStream::WriteFailed);
}

// Into a pipe: UTF-8 without a byte-order mark, each line feed made CR LF, a CR LF left one.
TEST(PipeWriterTest, UsesUtf8AndCrLf) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
    EXPECT_FALSE(IsConsole(writeEnd));
    {
        StdHandleDevice device(writeEnd, IsConsole(writeEnd));
        QTextStream out(&device);
        out << u"数据库名  库存\n报告\r\n"_s;
        out.flush();
        // A CR at the end of one write and its LF at the start of the next stay one line end.
        out << u"a\r"_s;
        out.flush();
        out << u"\nb\n"_s;
        out.flush();
    }
    CloseHandle(writeEnd);
    QByteArray bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        bytes.append(buffer, qsizetype(got));
    }
    CloseHandle(readEnd);

    EXPECT_EQ(bytes, u"数据库名  库存\r\n报告\r\na\r\nb\r\n"_s.toUtf8());
}

}  // namespace
