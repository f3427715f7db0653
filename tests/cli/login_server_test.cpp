// quillane-attach logging in as a DBA does to a SQL Server in a container: a SQL login, its
// password from SQLCMDPASSWORD, a file or a prompt on a terminal, over a session whose certificate
// is checked. The real program, through unixODBC and the FreeTDS driver (GnuTLS), against the
// loopback test server (OpenSSL) with certificates made for the test. Each row is checked where
// the server records it (how it logged in, what was encrypted, the error log's state) and where
// the password could leak: the day's log (decoded), both output streams with the JSON, and the
// command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "kdc_env.h"
#include "mdf_fixture.h"
#include "program_result.h"
#include "support/qt_printers.h"
#include "test_server.h"
#include "tls_certs.h"

namespace {

using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

// Every character class that has ever gone wrong in a connection text: a blank, ";" (braces),
// a quote, letters beyond ASCII.
const QString kPassword = u"Pa55 w\"örd;秘密"_s;

fs::path FsPath(const QString& path) {
    return fs::path(path.toStdU16String());
}

// A database detached elsewhere, its primary file and log side by side in `dir`.
QString WriteDatabase(const QString& dir, const QString& name) {
    fs::create_directories(FsPath(dir));
    mdf::FixtureSpec fixture;
    fixture.databaseName = name.toStdU16String();
    fixture.files = {{2, 1, name.toStdU16String(), u"E:\\old\\" + name.toStdU16String() + u".mdf"},
                     {0x100042, 2, name.toStdU16String() + u"_log",
                      u"E:\\old\\" + name.toStdU16String() + u"_log.ldf"}};
    const QString primary = dir + u'/' + name + u".mdf"_s;
    mdf::WritePrimaryFile(FsPath(primary), fixture);
    mdf::WriteMatchingLogFile(FsPath(primary), FsPath(dir + u'/' + name + u"_log.ldf"_s));
    return primary;
}

enum class Source { Environment, File, Prompt, None };

// A run through a pseudo-terminal: the program asks on it, the test types the password.
struct TerminalRun {
    int status = -1;
    QString screen;   // everything the terminal showed
    QString cmdline;  // /proc/PID/cmdline while the program waited at the prompt
    bool prompted = false;
};

TerminalRun RunOnTerminal(const QString& program, const QStringList& arguments,
                          const QString& typed) {
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments) {
        args.push_back(a.toStdString());
    }
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::unsetenv("SQLCMDPASSWORD");
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0) {
        return run;
    }
    QByteArray screen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 1000) < 0) {
            break;
        }
        if ((p.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // the program has gone: EIO on the master
        }
        screen.append(buffer, n);
        if (!run.prompted && QString::fromUtf8(screen).contains(u"的密码："_s)) {
            run.prompted = true;
            QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
            if (cmdline.open(QIODevice::ReadOnly)) {
                run.cmdline = QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
            }
            const QByteArray line = typed.toUtf8() + '\n';
            (void)!::write(master, line.constData(), std::size_t(line.size()));
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.screen = QString::fromUtf8(screen);
    return run;
}

struct Row {
    std::string label;
    QString host = u"127.0.0.1"_s;  // as --server names the server, with the port after it
    // The server: its certificate ("" for none), and whether it turns away a client that will
    // not encrypt.
    std::string certificate = "server";
    bool required = false;
    // The login: -U and its password, from where; none for an integrated login (Kerberos).
    std::optional<QString> user = u"sa"_s;
    QString password = kPassword;
    Source source = Source::Environment;
    // The options about encryption; "{CA}" stands for the test's CA file.
    QStringList options = {u"--ca-file"_s, u"{CA}"_s};
    int status = 0;
    QStringList err;  // in standard error, in order; "{PORT}" stands for the server's port
    // What the server recorded of the session's login (none: the password never reached it).
    std::optional<testsrv::Login> login = testsrv::Login{0, "SQL", "FULL", 0, 0, "sa", ""};
};

const QString kRefused = u"数据库连接失败！服务器“127.0.0.1,{PORT}”的证书未通过校验："_s;

testsrv::Login Refused(int state, const std::string& user, const std::string& reason) {
    return {0,
            "SQL",
            "FULL",
            18456,
            state,
            user,
            "Login failed for user '" + user + "'." + reason + " [CLIENT: 127.0.0.1]"};
}

std::vector<Row> Table() {
    std::vector<Row> rows{
        {.label = "right_password_verified_certificate", .err = {u"[1/1] 库 … 成功\n"_s}},
        // The certificate names localhost and 127.0.0.1; this machine is checked as 127.0.0.1.
        {.label = "localhost", .host = u"localhost"_s, .err = {u"[1/1] 库 … 成功\n"_s}},
        {.label = "wrong_password",
         .password = u"Pa55 wörd;秘"_s,
         .status = 2,
         .err = {u"数据库连接失败！Login failed for user 'sa'.\n"_s},
         .login = Refused(8, "sa", " Reason: Password did not match that for the login provided.")},
        {.label = "unknown_login",
         .user = u"nobody"_s,
         .status = 2,
         .err = {u"数据库连接失败！Login failed for user 'nobody'.\n"_s},
         .login =
             Refused(5, "nobody", " Reason: Could not find a login matching the name provided.")},
        {.label = "empty_password",
         .password = QString(),
         .source = Source::File,
         .status = 2,
         .err = {u"数据库连接失败！Login failed for user 'sa'.\n"_s},
         .login = Refused(122, "sa", "")},
        {.label = "password_file", .source = Source::File, .err = {u"[1/1] 库 … 成功\n"_s}},
        {.label = "password_typed_at_a_prompt",
         .source = Source::Prompt,
         .err = {u"SQL 登录 sa 的密码："_s, u"[1/1] 库 … 成功"_s}},
        {.label = "no_password_to_be_had",
         .source = Source::None,
         .status = 2,
         .err = {u"-U 需要密码：设置环境变量 SQLCMDPASSWORD"_s},
         .login = std::nullopt},
        // With -U and nothing said about encryption: encrypted, checked against the system's
        // store, which does not know the test's CA.
        {.label = "the_system_store_by_default",
         .options = {},
         .status = 2,
         .err = {kRefused + u"签发证书的机构不在系统的证书存储之中。"_s},
         .login = std::nullopt},
        {.label = "wrong_name",
         .certificate = "wrong-name",
         .status = 2,
         .err = {kRefused + u"证书是为“wrong-name.invalid”签发的，不是“127.0.0.1”。"_s},
         .login = std::nullopt},
        {.label = "expired",
         .certificate = "expired",
         .status = 2,
         .err = {kRefused + u"证书已于 2020-02-01 00:00:00 UTC 过期。"_s},
         .login = std::nullopt},
        {.label = "self_signed",
         .certificate = "self-signed",
         .status = 2,
         .err = {kRefused + u"证书是自签名的，没有受信任的证书颁发机构为它担保。"_s},
         .login = std::nullopt},
        {.label = "a_server_without_encryption",
         .certificate = "",
         .options = {},
         .status = 2,
         .err = {u"数据库连接失败！服务器“127.0.0.1,{PORT}”不提供加密连接（没有证书），而这次连接"
                 u"要求加密；未向服务器发送登录信息。\n"_s},
         .login = std::nullopt},
        {.label = "required_encryption_against_no_encrypt",
         .required = true,
         .options = {u"--no-encrypt"_s},
         .status = 2,
         .err = {u"注意：会话不加密（--no-encrypt）：SQL 登录的密码只经简单混淆"_s,
                 u"数据库连接失败！服务器“127.0.0.1,{PORT}”只接受加密的连接，而这次连接不加密。"_s},
         .login = std::nullopt},
        {.label = "no_encrypt_where_allowed",
         .options = {u"--no-encrypt"_s},
         .err = {u"注意：会话不加密（--no-encrypt）"_s, u"[1/1] 库 … 成功\n"_s},
         .login = testsrv::Login{0, "SQL", "NONE", 0, 0, "sa", ""}},
        {.label = "kerberos_over_a_verified_session",
         .user = std::nullopt,
         .options = {u"--encrypt"_s, u"--ca-file"_s, u"{CA}"_s},
         .err = {u"[1/1] 库 … 成功\n"_s},
         .login = testsrv::Login{0, "KERBEROS", "FULL", 0, 0, "", ""}},
    };
    // Each certificate the check refuses is taken when the user trusts the server, and the user
    // is told that nothing was checked.
    for (const char* certificate : {"wrong-name", "expired", "self-signed"}) {
        rows.push_back(
            {.label = std::string("trusted_") + certificate,
             .certificate = certificate,
             .options = {u"--trust-server-certificate"_s},
             .err = {u"注意：不校验服务器“127.0.0.1,{PORT}”的证书（--trust-server-certificate）："
                     u"会话加密，但无法确认对方就是该服务器。\n"_s,
                     u"[1/1] 库 … 成功\n"_s}});
    }
    return rows;
}

class LoginCli : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testkdc::Ready()) << "the test KDC is not running: run through ctest, which "
                                         "starts the kdc fixture";
        testkdc::UseTicket();
        ASSERT_TRUE(temp_.isValid());
        base_ = QDir(temp_.path()).canonicalPath();
        bin_ = base_ + u"/bin"_s;
        ASSERT_TRUE(QDir().mkpath(bin_));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLANE_ATTACH_PATH), Program()));
        QFile(Program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        certs_ = testtls::MakeCertificates(FsPath(base_ + u"/certs"_s));
    }

    QString Program() const { return bin_ + u"/quillane-attach"_s; }

    // Every day's log, decoded from UTF-16.
    QString Logged() const {
        QString text;
        const QDir logs(bin_ + u"/Logs"_s);
        for (const QString& day : logs.entryList({u"*.log"_s}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(day));
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                           bytes.size() / 2);
            }
        }
        return text;
    }

    Result Run(const QStringList& arguments, const std::optional<QString>& environment) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"SQLCMDPASSWORD"_s);
        if (environment) {
            env.insert(u"SQLCMDPASSWORD"_s, *environment);
        }
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(Program(), arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << "quillane-attach did not finish";
        Result r;
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    QTemporaryDir temp_;
    QString base_;
    QString bin_;
    testtls::Certificates certs_;
};

TEST_F(LoginCli, EveryWayOfLoggingInLeavesNoTraceOfThePassword) {
    for (const Row& row : Table()) {
        SCOPED_TRACE(row.label);
        testsrv::Options o{.sqlLogins = {"sa:" + kPassword.toStdString()}};
        if (!row.certificate.empty()) {
            o.tlsCert = certs_.Certificate(row.certificate);
            o.tlsKey = certs_.Key(row.certificate);
            o.tlsRequired = row.required;
        }
        testsrv::TestServer server(o);
        const QString port = QString::number(server.Port());
        const QString dir = base_ + u'/' + QString::fromStdString(row.label);
        const QString primary = WriteDatabase(dir, u"库"_s);
        const QString logBefore = Logged();

        QStringList arguments{u"--server"_s, row.host + u',' + port, u"--json"_s};
        if (row.user) {
            arguments << u"-U"_s << *row.user;
        }
        for (const QString& option : row.options) {
            arguments << QString(option).replace(u"{CA}"_s, QString::fromStdString(certs_.Ca()));
        }
        std::optional<QString> environment;
        if (row.source == Source::Environment && row.user) {
            environment = row.password;
        } else if (row.source == Source::File) {
            const QString file = dir + u"/password"_s;
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.password.toUtf8() + "\r\nthe second line is not the password\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            arguments << u"--password-file"_s << file;
        }
        arguments << dir;

        Result r;
        if (row.source == Source::Prompt) {
            const TerminalRun t = RunOnTerminal(Program(), arguments, row.password);
            EXPECT_TRUE(t.prompted) << t.screen.toStdString();
            EXPECT_FALSE(t.cmdline.isEmpty());
            EXPECT_FALSE(t.cmdline.contains(row.password)) << t.cmdline.toStdString();
            // Typed without echo: the terminal never shows it.
            EXPECT_FALSE(t.screen.contains(row.password)) << t.screen.toStdString();
            r.status = t.status;
            r.err = t.screen;
        } else {
            r = Run(arguments, environment);
        }

        EXPECT_EQ(r.status, row.status) << r.err.toStdString();
        qsizetype at = 0;
        for (const QString& part : row.err) {
            const QString expected = QString(part).replace(u"{PORT}"_s, port);
            const qsizetype found = r.err.indexOf(expected, at);
            EXPECT_GE(found, 0) << "standard error lacks, in order: " << expected.toStdString()
                                << "\n"
                                << r.err.toStdString();
            at = std::max(at, found);
        }

        // The server's record of the login: how it was made and what was encrypted. Where the
        // client refused the server, no login reached it, and with it no password.
        std::vector<testsrv::Login> logins = server.Logins();
        std::erase_if(logins, [](const testsrv::Login& l) { return l.auth == "NONE"; });
        if (row.login) {
            ASSERT_EQ(logins.size(), 1u);
            testsrv::Login expected = *row.login;
            if (expected.auth == "KERBEROS") {
                expected.user = testkdc::ClientPrincipal();
            }
            EXPECT_EQ(logins[0].auth, expected.auth);
            EXPECT_EQ(logins[0].encryption, expected.encryption);
            EXPECT_EQ(logins[0].error, expected.error);
            EXPECT_EQ(logins[0].state, expected.state);
            EXPECT_EQ(logins[0].user, expected.user);
            EXPECT_EQ(logins[0].log, expected.log);
        } else {
            EXPECT_TRUE(logins.empty()) << logins.front().auth;
        }
        if (row.status == 0) {
            ASSERT_EQ(server.Databases().size(), 1u);
            EXPECT_TRUE(Logged().size() > logBefore.size());
            // On the terminal the JSON shares the screen with the prompt.
            if (row.source != Source::Prompt) {
                const QList<QJsonObject> objects = r.Objects();
                ASSERT_EQ(objects.size(), 1);
                EXPECT_EQ(objects[0][u"status"_s].toString(), u"attached"_s);
                EXPECT_EQ(objects[0][u"file"_s].toString(), primary);
            }
        } else {
            // A login that fails is not logged, as the window logs no failed connect.
            EXPECT_TRUE(server.Transcript().empty());
            EXPECT_EQ(Logged(), logBefore);
        }

        if (!row.password.isEmpty()) {
            EXPECT_FALSE(Logged().contains(row.password));
            EXPECT_FALSE(r.out.contains(row.password)) << r.out.toStdString();
            EXPECT_FALSE(r.err.contains(row.password)) << r.err.toStdString();
            for (const QString& argument : arguments) {
                EXPECT_FALSE(argument.contains(row.password)) << argument.toStdString();
            }
        }
    }
}

// The password is kept for as long as the run may open sessions: --jobs opens some later, and a
// session the server drops is opened again for the next database. Each of them logs in.
TEST_F(LoginCli, SessionsOpenedLaterAndReopenedLogInToo) {
    const QString dir = base_ + u"/many"_s;
    for (int i = 0; i < 6; ++i) {
        WriteDatabase(dir, u"库%1"_s.arg(i));
    }
    // Every session is dropped after its fourth batch: before its second database is attached.
    testsrv::TestServer server({.sqlLogins = {"sa:" + kPassword.toStdString()},
                                .closeAfter = 4,
                                .tlsCert = certs_.Certificate("server"),
                                .tlsKey = certs_.Key("server")});
    const Result r = Run({u"--server"_s, u"127.0.0.1,"_s + QString::number(server.Port()), u"-U"_s,
                          u"sa"_s, u"--ca-file"_s, QString::fromStdString(certs_.Ca()), u"--jobs"_s,
                          u"2"_s, u"--json"_s, dir},
                         kPassword);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    const std::vector<testsrv::Login> logins = server.Logins();
    EXPECT_GE(logins.size(), 4u) << "dropped sessions were not opened again";
    for (const testsrv::Login& l : logins) {
        EXPECT_EQ(l.auth, "SQL");
        EXPECT_EQ(l.encryption, "FULL");
        EXPECT_EQ(l.error, 0);
    }
    const QList<QJsonObject> objects = r.Objects();
    ASSERT_EQ(objects.size(), 6);
    const auto attached = std::count_if(objects.begin(), objects.end(), [](const QJsonObject& o) {
        return o[u"status"_s].toString() == u"attached"_s;
    });
    EXPECT_GE(attached, 3);
    EXPECT_EQ(server.Databases().size(), static_cast<std::size_t>(attached));
    EXPECT_FALSE(r.out.contains(kPassword));
    EXPECT_FALSE(r.err.contains(kPassword));
    EXPECT_FALSE(Logged().contains(kPassword));
}

// A dry run sends nothing: it neither asks for the password nor reads it.
TEST_F(LoginCli, ADryRunNeedsNoPassword) {
    const QString dir = base_ + u"/dry"_s;
    WriteDatabase(dir, u"库"_s);
    const Result r = Run({u"-U"_s, u"sa"_s, u"--dry-run"_s, u"--json"_s, dir}, std::nullopt);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(u"密码"_s)) << r.err.toStdString();
    ASSERT_EQ(r.Objects().size(), 1);
    EXPECT_EQ(r.Objects()[0][u"status"_s].toString(), u"planned"_s);
}

}  // namespace
