// The window end to end: the real ODBC driver, FreeTDS and a Kerberos ticket from the test KDC,
// against the loopback test server (which stands in for SQL Server). The working directory holds
// generated primary files with their logs; pressing "附加数据库" must attach every one of them, and
// the server's transcript, the day's log and the grid must tell the same story. The same binary
// takes the README's screenshot after such a run (scripts/screenshot.sh).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "db/odbc/odbc_driver.h"
#include "kdc_env.h"
#include "log/run_log.h"
#include "mdf_fixture.h"
#include "support/expected_statements.h"
#include "test_server.h"
#include "ui/browsing.h"
#include "ui/frm_attach.h"
#include "ui/message_boxes.h"
#include "ui/style.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using quillane::ui::TfrmAttach;

fs::path ToPath(const QString& text) {
    return fs::path(text.toStdU16String());
}

// A primary file that records it was detached from E:\old\, with its log file beside it.
void MakeDatabase(const QString& dir, const QString& file, const QString& name) {
    const QString stem = file.chopped(4);
    mdf::FixtureSpec fixture;
    fixture.databaseName = name.toStdU16String();
    fixture.files = {
        {2, 1, u"data", (QStringLiteral("E:\\old\\") + stem + ".mdf").toStdU16String()},
        {0x100042, 2, u"log", (QStringLiteral("E:\\old\\") + stem + "_log.ldf").toStdU16String()}};
    const fs::path primary = ToPath(dir + u'/' + file);
    mdf::WritePrimaryFile(primary, fixture);
    mdf::WriteMatchingLogFile(primary, ToPath(dir + u'/' + stem + "_log.ldf"));
}

// A file that is no primary file at all: the server refuses its name query.
void MakeJunk(const QString& dir, const QString& file) {
    QFile junk(QDir(dir).filePath(file));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(3 * 8192, 'x'));
}

using testsupport::AttachSql;
using testsupport::FileSql;
using testsupport::Literal;
using testsupport::NameSql;

QStringList Sent(const testsrv::TestServer& server) {
    QStringList sent;
    for (const testsrv::Batch& batch : server.Transcript()) {
        sent.append(QString::fromStdU16String(batch.text));
    }
    return sent;
}

// The day's log entries without their time stamps (an entry may span lines: reports do).
QStringList LogEntries(const QString& folder) {
    const quillane::log::RunLog log(folder, [](const QString&) {});
    QFile file(log.FilePath(QDate::currentDate()));
    if (!file.open(QIODevice::ReadOnly)) {
        // A run that crossed midnight wrote to the day before as well; this test never does.
        return {};
    }
    const QByteArray bytes = file.readAll();
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    QStringList entries = text.split(
        QRegularExpression(QStringLiteral("(?:^|\r\n)\\[[^\\]\r\n]*\\] ")), Qt::SkipEmptyParts);
    if (!entries.isEmpty() && entries.last().endsWith(QStringLiteral("\r\n"))) {
        entries.last().chop(2);
    }
    return entries;
}

TEST(WindowEndToEnd, AttachesEveryEntryAndShowsAFailureInAMessageBox) {
    ASSERT_TRUE(testkdc::Ready()) << "the test KDC is not running: run through ctest, which "
                                     "starts the kdc fixture";
    testkdc::UseTicket();
    QTemporaryDir work;
    QTemporaryDir logs;
    ASSERT_TRUE(work.isValid() && logs.isValid());
    MakeDatabase(work.path(), QStringLiteral("alpha.mdf"), QStringLiteral("alpha"));
    MakeDatabase(work.path(), QStringLiteral("Beta.MDF"), QStringLiteral("销售_beta"));
    {
        // Not a primary file at all: the server refuses its name query.
        QFile junk(QDir(work.path()).filePath(QStringLiteral("a_broken.mdf")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(3 * 8192, 'x'));
    }
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const QString dir = quillane::ui::DirectoryText(QDir::currentPath());

    testsrv::TestServer server;
    {
        TfrmAttach frmAttach(std::make_unique<quillane::db::odbc::OdbcDriver>(), logs.path());
        auto* attachList = frmAttach.findChild<QListWidget*>(QStringLiteral("FileName"));
        ASSERT_NE(attachList, nullptr);
        ASSERT_EQ(attachList->count(), 3);
        EXPECT_EQ(attachList->item(0)->text(), QStringLiteral("a_broken.mdf"));

        uitest::BoxCloser closer;
        frmAttach.findChild<QLineEdit*>(QStringLiteral("EdtServer"))
            ->setText(QStringLiteral("127.0.0.1,") + QString::number(server.Port()));
        QTest::mouseClick(frmAttach.findChild<QWidget*>(QStringLiteral("BtnConnect")),
                          Qt::LeftButton);
        ASSERT_TRUE(closer.Seen().isEmpty()) << closer.Seen()[0].text.toStdString();
        ASSERT_TRUE(frmAttach.Connection().Connected());

        QTest::mouseClick(frmAttach.findChild<QWidget*>(QStringLiteral("SBAttachDb")),
                          Qt::LeftButton);
        ASSERT_TRUE(uitest::RunEnds(frmAttach));

        // The failure: one real message box with the name report, which the test closed.
        const QString broken = dir + "/a_broken.mdf";
        ASSERT_EQ(closer.Seen().size(), 1);
        const QString report = closer.Seen()[0].text;
        EXPECT_TRUE(report.startsWith(QStringLiteral("检查数据库名出错！错误：")))
            << report.toStdString();
        EXPECT_TRUE(report.endsWith("\r\n Sql:" + NameSql(broken))) << report.toStdString();
        EXPECT_EQ(closer.Seen()[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});

        // The server: every statement, byte for byte, from alice's ticket.
        const QString alpha = dir + "/alpha.mdf";
        const QString beta = dir + "/Beta.MDF";
        const QStringList expectedSent{NameSql(broken),
                                       NameSql(alpha),
                                       FileSql(alpha),
                                       AttachSql("alpha", alpha, dir + "/alpha_log.ldf"),
                                       NameSql(beta),
                                       FileSql(beta),
                                       AttachSql("销售_beta", beta, dir + "/Beta_log.ldf")};
        QStringList sent;
        for (const testsrv::Batch& batch : server.Transcript()) {
            EXPECT_EQ(batch.login, "alice@TEST.LOCAL");
            sent.append(QString::fromStdU16String(batch.text));
        }
        EXPECT_EQ(sent, expectedSent);
        std::vector<QStringList> attached;
        for (const auto& row : server.Databases()) {
            QStringList fields;
            for (const auto& field : row) {
                fields.append(QString::fromStdU16String(field));
            }
            attached.push_back(fields);
        }
        const std::vector<QStringList> expectedAttached{{"alpha", alpha, dir + "/alpha_log.ldf"},
                                                        {"销售_beta", beta, dir + "/Beta_log.ldf"}};
        EXPECT_EQ(attached, expectedAttached);

        // The day's log: the same steps, the report included.
        const QStringList expectedLog{"选中第【0】文件,选中文件名：" + broken,
                                      report,
                                      "选中第【1】文件,选中文件名：" + alpha,
                                      "附加后的数据库名：alpha",
                                      "数据库文件:E:\\old\\alpha.mdf",
                                      "日志文件:E:\\old\\alpha_log.ldf",
                                      "附加数据库【alpha】成功！",
                                      "选中第【2】文件,选中文件名：" + beta,
                                      "附加后的数据库名：销售_beta",
                                      "数据库文件:E:\\old\\Beta.mdf",
                                      "日志文件:E:\\old\\Beta_log.ldf",
                                      "附加数据库【销售_beta】成功！"};
        EXPECT_EQ(LogEntries(logs.path()), expectedLog);

        // The grid: the file query's rows of the last entry, the paths the log recorded.
        const QAbstractItemModel* grid =
            frmAttach.findChild<QTableView*>(QStringLiteral("DBGrid1"))->model();
        ASSERT_EQ(grid->rowCount(), 2);
        ASSERT_GE(grid->columnCount(), 4);
        EXPECT_EQ(grid->index(0, 1).data().toString().trimmed(), QStringLiteral("1"));
        EXPECT_EQ(grid->index(0, 3).data().toString().trimmed(),
                  QStringLiteral("E:\\old\\Beta.mdf"));
        EXPECT_EQ(grid->index(1, 1).data().toString().trimmed(), QStringLiteral("2"));
        EXPECT_EQ(grid->index(1, 3).data().toString().trimmed(),
                  QStringLiteral("E:\\old\\Beta_log.ldf"));
        // All entries stay selected after the run.
        EXPECT_EQ(attachList->selectedItems().size(), 3);
    }
    QDir::setCurrent(previous);
}

// The window over a test server that takes its time over every statement, as a real attach of a
// large database does; the window is shown and active, the server box names the server and 连接
// has been pressed. Each test puts its files into the working directory first.
class WindowRunTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testkdc::Ready()) << "the test KDC is not running: run through ctest, which "
                                         "starts the kdc fixture";
        testkdc::UseTicket();
        ASSERT_TRUE(work_.isValid() && logs_.isValid());
        previous_ = QDir::currentPath();
    }

    void TearDown() override {
        window_.reset();
        QDir::setCurrent(previous_);
    }

    void Open(int statementDelayMs) {
        ASSERT_TRUE(QDir::setCurrent(work_.path()));
        dir_ = quillane::ui::DirectoryText(QDir::currentPath());
        testsrv::Options options;
        options.statementDelayMs = statementDelayMs;
        server_ = std::make_unique<testsrv::TestServer>(options);
        window_ = std::make_unique<TfrmAttach>(std::make_unique<quillane::db::odbc::OdbcDriver>(),
                                               logs_.path());
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        Control<QLineEdit>("EdtServer")
            ->setText(QStringLiteral("127.0.0.1,") + QString::number(server_->Port()));
        QTest::mouseClick(Control("BtnConnect"), Qt::LeftButton);
        ASSERT_TRUE(window_->Connection().Connected());
    }

    template <typename W = QWidget>
    W* Control(const char* name) {
        auto* widget = window_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QString At(const QString& file) const { return dir_ + u'/' + file; }

    // What an entry that attaches sends, and what it logs (MakeDatabase's files).
    QStringList Attached(const QString& stem) const {
        return {NameSql(At(stem + ".mdf")), FileSql(At(stem + ".mdf")),
                AttachSql(stem, At(stem + ".mdf"), At(stem + "_log.ldf"))};
    }
    QStringList AttachedLog(int index, const QString& stem) const {
        return {"选中第【" + QString::number(index) + "】文件,选中文件名：" + At(stem + ".mdf"),
                "附加后的数据库名：" + stem, "数据库文件:E:\\old\\" + stem + ".mdf",
                "日志文件:E:\\old\\" + stem + "_log.ldf", "附加数据库【" + stem + "】成功！"};
    }

    QTemporaryDir work_;
    QTemporaryDir logs_;
    QString previous_;
    QString dir_;
    std::unique_ptr<testsrv::TestServer> server_;
    std::unique_ptr<TfrmAttach> window_;
};

const char* const kGreyedDuringARun[] = {"SBAttachDb", "BtnConnect", "Button1", "Button2",
                                         "Driver",     "Dir",        "Edtpath", "DBNavigator1"};

// The attach button's handler returns at once and the window keeps answering: its title follows
// the run, and whatever would start a second run or change this one (a second press, by mouse or
// F5, 连接) is greyed and does nothing. The failures' boxes still come one per failure, and the
// run waits for each: nothing more reaches the server, and the report is logged only after the
// box has closed.
TEST_F(WindowRunTest, TheWindowAnswersDuringARunShowsItsProgressAndStartsNoSecondRun) {
    MakeJunk(work_.path(), QStringLiteral("a_broken.mdf"));
    MakeDatabase(work_.path(), QStringLiteral("alpha.mdf"), QStringLiteral("alpha"));
    MakeJunk(work_.path(), QStringLiteral("m_broken.mdf"));
    MakeDatabase(work_.path(), QStringLiteral("zeta.mdf"), QStringLiteral("zeta"));
    constexpr int kDelayMs = 150;
    Open(kDelayMs);
    TfrmAttach& window = *window_;
    QStringList titles;
    QObject::connect(&window, &QWidget::windowTitleChanged,
                     [&](const QString& title) { titles.append(title); });

    struct HeldBox {
        QString text;
        QStringList sentWhenShown;
        QStringList sentWhenClosed;
        QStringList loggedWhenClosed;
    };
    QList<HeldBox> boxes;
    uitest::BoxCloser closer([&](QMessageBox& box) -> QAbstractButton* {
        HeldBox held{box.text(), Sent(*server_), {}, {}};
        // Time enough for the next statement to reach the server, had the run not waited.
        QTest::qWait(3 * kDelayMs);
        held.sentWhenClosed = Sent(*server_);
        held.loggedWhenClosed = LogEntries(logs_.path());
        boxes.append(held);
        return nullptr;
    });

    QTest::mouseClick(Control("SBAttachDb"), Qt::LeftButton);
    EXPECT_TRUE(window.Running());
    for (const char* name : kGreyedDuringARun) {
        EXPECT_FALSE(Control(name)->isEnabled()) << name;
    }
    QTest::mouseClick(Control("SBAttachDb"), Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_F5);
    QTest::mouseClick(Control("BtnConnect"), Qt::LeftButton);
    ASSERT_TRUE(uitest::RunEnds(window));

    const QString broken = At("a_broken.mdf");
    const QString alsoBroken = At("m_broken.mdf");
    const QStringList run = QStringList{NameSql(broken)} + Attached("alpha") +
                            QStringList{NameSql(alsoBroken)} + Attached("zeta");
    EXPECT_EQ(Sent(*server_), run);

    ASSERT_EQ(boxes.size(), 2);
    const QStringList sentBefore[] = {run.mid(0, 1), run.mid(0, 5)};
    const QString reportOf[] = {broken, alsoBroken};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(boxes[i].text.startsWith(QStringLiteral("检查数据库名出错！错误：")))
            << boxes[i].text.toStdString();
        EXPECT_TRUE(boxes[i].text.endsWith("\r\n Sql:" + NameSql(reportOf[i])));
        EXPECT_EQ(boxes[i].sentWhenShown, sentBefore[i]);
        EXPECT_EQ(boxes[i].sentWhenClosed, sentBefore[i]);
        ASSERT_FALSE(boxes[i].loggedWhenClosed.isEmpty());
        EXPECT_EQ(boxes[i].loggedWhenClosed.last(),
                  "选中第【" + QString::number(2 * i) + "】文件,选中文件名：" + reportOf[i]);
    }
    const QStringList expectedLog =
        QStringList{"选中第【0】文件,选中文件名：" + broken, boxes[0].text} +
        AttachedLog(1, "alpha") +
        QStringList{"选中第【2】文件,选中文件名：" + alsoBroken, boxes[1].text} +
        AttachedLog(3, "zeta");
    EXPECT_EQ(LogEntries(logs_.path()), expectedLog);

    EXPECT_EQ(titles, (QStringList{"正在附加 1/4：a_broken", "正在附加 2/4：alpha",
                                   "正在附加 3/4：m_broken", "正在附加 4/4：zeta", "Quillane"}));
    for (const char* name : kGreyedDuringARun) {
        EXPECT_TRUE(Control(name)->isEnabled()) << name;
    }
    // The grid caught up with the last entry's file query.
    const QAbstractItemModel* grid = Control<QTableView>("DBGrid1")->model();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->index(1, 3).data().toString().trimmed(),
              QStringLiteral("E:\\old\\zeta_log.ldf"));
}

// Closing the window while entry k is under way (here while its failure is shown) asks whether to
// stop. On Yes that entry finishes, with its report, no further entry starts, one line says how
// many did not, and then the window closes.
TEST_F(WindowRunTest, ClosingDuringARunStopsItAfterTheEntryUnderWayAndThenCloses) {
    MakeDatabase(work_.path(), QStringLiteral("a.mdf"), QStringLiteral("a"));
    MakeJunk(work_.path(), QStringLiteral("b_broken.mdf"));
    MakeDatabase(work_.path(), QStringLiteral("c.mdf"), QStringLiteral("c"));
    MakeDatabase(work_.path(), QStringLiteral("d.mdf"), QStringLiteral("d"));
    Open(50);
    QList<uitest::SeenBox> questions;
    uitest::BoxCloser closer([&](QMessageBox&) -> QAbstractButton* {
        // The question comes up over the failure's box, which waits.
        uitest::BoxCloser answer(
            [](QMessageBox& box) -> QAbstractButton* { return box.button(QMessageBox::Yes); });
        window_->close();
        questions = answer.Seen();
        return nullptr;
    });

    QTest::mouseClick(Control("SBAttachDb"), Qt::LeftButton);
    ASSERT_TRUE(uitest::RunEnds(*window_));

    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].text, QStringLiteral("停止附加？"));
    EXPECT_EQ(questions[0].title, quillane::ui::ApplicationTitle());
    EXPECT_EQ(questions[0].icon, QMessageBox::Question);
    EXPECT_EQ(questions[0].buttons,
              (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
    ASSERT_EQ(closer.Seen().size(), 1);
    const QString broken = At("b_broken.mdf");
    EXPECT_EQ(Sent(*server_), Attached("a") + QStringList{NameSql(broken)});
    const QStringList stopped{"选中第【1】文件,选中文件名：" + broken, closer.Seen()[0].text,
                              "已停止附加，其余 2 个文件未开始。"};
    EXPECT_EQ(LogEntries(logs_.path()), AttachedLog(0, "a") + stopped);
    EXPECT_EQ(server_->Databases().size(), 1u);
    EXPECT_FALSE(window_->isVisible());
}

// Esc during a run asks the same question; No lets the run go on to its end, and the window stays.
TEST_F(WindowRunTest, EscAsksWhetherToStopAndNoLetsTheRunGoOn) {
    MakeDatabase(work_.path(), QStringLiteral("a.mdf"), QStringLiteral("a"));
    MakeDatabase(work_.path(), QStringLiteral("b.mdf"), QStringLiteral("b"));
    Open(300);
    uitest::BoxCloser closer(
        [](QMessageBox& box) -> QAbstractButton* { return box.button(QMessageBox::No); });

    QTest::mouseClick(Control("SBAttachDb"), Qt::LeftButton);
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(uitest::RunEnds(*window_));

    ASSERT_EQ(closer.Seen().size(), 1);
    EXPECT_EQ(closer.Seen()[0].text, QStringLiteral("停止附加？"));
    EXPECT_EQ(Sent(*server_), Attached("a") + Attached("b"));
    EXPECT_EQ(LogEntries(logs_.path()), AttachedLog(0, "a") + AttachedLog(1, "b"));
    EXPECT_TRUE(window_->isVisible());
    // Between runs Esc asks nothing.
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_EQ(closer.Seen().size(), 1);
}

// The window going away while a run is under way (the program ending): the entry under way
// finishes with all its lines, its failure is logged though no longer shown, no further entry
// starts, and nothing the run uses is destroyed before it has ended.
TEST_F(WindowRunTest, AWindowGoingAwayMidRunLetsTheEntryUnderWayFinish) {
    MakeJunk(work_.path(), QStringLiteral("a_broken.mdf"));
    MakeDatabase(work_.path(), QStringLiteral("b.mdf"), QStringLiteral("b"));
    MakeDatabase(work_.path(), QStringLiteral("c.mdf"), QStringLiteral("c"));
    Open(200);
    uitest::BoxCloser closer;

    QTest::mouseClick(Control("SBAttachDb"), Qt::LeftButton);
    window_.reset();

    EXPECT_TRUE(closer.Seen().isEmpty());
    const QStringList logged = LogEntries(logs_.path());
    ASSERT_FALSE(logged.isEmpty());
    // Either the first entry had begun, and it ended with its report, or nothing had.
    const qsizetype begun = logged.size() == 1 ? 0 : 1;
    if (begun == 1) {
        ASSERT_EQ(logged.size(), 3);
        EXPECT_EQ(logged[0], "选中第【0】文件,选中文件名：" + At("a_broken.mdf"));
        EXPECT_TRUE(logged[1].startsWith(QStringLiteral("检查数据库名出错！错误：")));
    }
    EXPECT_EQ(logged.last(), QStringLiteral("已停止附加，其余 %1 个文件未开始。").arg(3 - begun));
    EXPECT_EQ(Sent(*server_),
              begun == 1 ? QStringList{NameSql(At("a_broken.mdf"))} : QStringList{});
}

}  // namespace

int uitest::ScreenshotAfterARun(const QString& target) {
    if (!testkdc::Ready()) {
        std::fprintf(stderr, "the test KDC is not running (scripts/screenshot.sh starts it)\n");
        return 1;
    }
    testkdc::UseTicket();
    quillane::ui::ApplyStyle(QString::fromUtf16(quillane::ui::kStyleName));
    QTemporaryDir work;
    QTemporaryDir logs;
    for (const char* name : {"Northwind", "pubs", "Sales2024", "库存"}) {
        const QString stem = QString::fromUtf8(name);
        MakeDatabase(work.path(), stem + ".mdf", stem);
    }
    QDir(work.path()).mkdir(QStringLiteral("archive"));
    QDir(work.path()).mkdir(QStringLiteral("backup"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    int result = 1;
    {
        testsrv::TestServer server;
        TfrmAttach frmAttach(std::make_unique<quillane::db::odbc::OdbcDriver>(), logs.path());
        frmAttach.show();
        if (QTest::qWaitForWindowExposed(&frmAttach)) {
            uitest::BoxCloser closer;
            auto* serverBox = frmAttach.findChild<QLineEdit*>(QStringLiteral("EdtServer"));
            serverBox->setText(QStringLiteral("127.0.0.1,") + QString::number(server.Port()));
            serverBox->setCursorPosition(0);  // the box shows the start of what was typed
            QTest::mouseClick(frmAttach.findChild<QWidget*>(QStringLiteral("BtnConnect")),
                              Qt::LeftButton);
            QTest::mouseClick(frmAttach.findChild<QWidget*>(QStringLiteral("SBAttachDb")),
                              Qt::LeftButton);
            uitest::RunEnds(frmAttach);
            QTest::qWait(200);  // let the paint after the run settle (fonts, style)
            if (!closer.Seen().isEmpty()) {
                std::fprintf(stderr, "the run showed a message: %s\n",
                             closer.Seen()[0].text.toLocal8Bit().constData());
            } else {
                result = frmAttach.grab().save(target) ? 0 : 1;
            }
        }
    }
    QDir::setCurrent(previous);
    return result;
}
