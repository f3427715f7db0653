#include "cli/login_options.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <optional>

#include "cli/file_paths.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kPasswordVariable[] = "SQLCMDPASSWORD";

#ifndef Q_OS_WIN
// The terminal as it was before the prompt turned echo off, for a signal that ends the program
// in the middle of typing: the shell must not be left without echo.
termios g_terminal;
volatile sig_atomic_t g_echoOff = 0;

extern "C" void RestoreEchoAndStop(int signal) {
    if (g_echoOff != 0) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminal);
    }
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}
#endif

bool StdinIsTerminal() {
#ifdef Q_OS_WIN
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

// One line typed without echo; nothing when the input ends first (Ctrl+D). Echo goes off before
// the prompt shows, so nothing typed after it is ever seen.
std::optional<QString> PromptWithoutEcho(Output& output, const QString& prompt) {
#ifdef Q_OS_WIN
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    output.Prompt(prompt);
    wchar_t buffer[1024];
    DWORD read = 0;
    const bool ok = ReadConsoleW(in, buffer, 1024, &read, nullptr) != 0;
    SetConsoleMode(in, mode);
    output.Prompt(u"\n"_s);
    QString line = QString::fromWCharArray(buffer, ok ? qsizetype(read) : 0);
    SecureZeroMemory(buffer, sizeof buffer);
    const bool ended = line.endsWith(u'\n');
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) {
        line.chop(1);
    }
    if (!ok || (!ended && line.isEmpty())) {
        db::Wipe(line);
        return std::nullopt;
    }
    return line;
#else
    termios quiet{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &g_terminal) == 0;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndStop;
    struct sigaction before[4];
    const int stopping[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    if (terminal) {
        for (int i = 0; i < 4; ++i) {
            ::sigaction(stopping[i], &restore, &before[i]);
        }
        quiet = g_terminal;
        // The typed characters stay hidden; the Enter that ends them still moves to a new line.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        g_echoOff = 1;
        // What was typed before the question is no answer to it.
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    output.Prompt(prompt);
    // Byte by byte straight from the descriptor: no buffer of a stream keeps what is left over,
    // and into one buffer that does not grow (and so leave copies behind) for any likely line.
    QByteArray bytes;
    bytes.reserve(4096);
    bool ended = false;
    char c = 0;
    for (;;) {
        const ssize_t r = ::read(STDIN_FILENO, &c, 1);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        bytes += c;
    }
    c = 0;
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminal);
        g_echoOff = 0;
        for (int i = 0; i < 4; ++i) {
            ::sigaction(stopping[i], &before[i], nullptr);
        }
    }
    if (!ended && bytes.isEmpty()) {
        return std::nullopt;
    }
    if (bytes.endsWith('\r')) {
        bytes.chop(1);
    }
    QString line = QString::fromLocal8Bit(bytes);
    db::Wipe(bytes);
    return line;
#endif
}

// Holding a password: the process may not be dumped or read by others of its user
// (/proc/PID/mem and environ become root's), as ssh-agent does.
void GuardProcessMemory() {
#ifndef Q_OS_WIN
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace

LoginOptions::LoginOptions()
    : user({u"U"_s, u"user"_s},
           u"用 SQL 登录（SQL Server 身份验证），会话默认加密并校验证书；不给则为集成身份验证，"
           u"与窗口相同"_s,
           u"登录名"_s),
      passwordFile(u"password-file"_s,
                   u"-U 的密码取自此文件的第一行；也可取自环境变量 SQLCMDPASSWORD，或在终端上"
                   u"输入（不回显）。密码从不取自命令行"_s,
                   u"文件"_s),
      encrypt(u"encrypt"_s,
              u"加密会话并校验服务器的证书：须由受信任的证书颁发机构签发、未过期、名字与服务器名"
              u"相符，否则拒绝连接"_s),
      caFile(u"ca-file"_s, u"按此 PEM 文件中的证书颁发机构校验证书，而不按系统的证书存储"_s,
             u"文件"_s),
      trustServerCertificate(u"trust-server-certificate"_s,
                             u"加密会话，但接受任何证书，不作校验"_s),
      noEncrypt(u"no-encrypt"_s,
                u"什么都不加密，连登录包也不（-U 的密码只经简单混淆）；用于无法加密的服务器"_s) {}

QList<QCommandLineOption> LoginOptions::All() const {
    return {user, passwordFile, encrypt, caFile, trustServerCertificate, noEncrypt};
}

QByteArray FirstLine(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\n');
    QByteArray line = end < 0 ? bytes : bytes.first(end);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

bool ReadLoginOptions(const QCommandLineParser& parser, const LoginOptions& options, Login& login,
                      QString& error) {
    const bool sqlLogin = parser.isSet(options.user);
    if (sqlLogin) {
        login.user = parser.value(options.user);
        if (login.user.trimmed().isEmpty()) {
            error = u"-U 须给出 SQL 登录名。"_s;
            return false;
        }
    } else if (parser.isSet(options.passwordFile)) {
        error = u"--password-file 只用于 -U 的 SQL 登录。"_s;
        return false;
    }
    login.security.sqlLogin = sqlLogin;
    login.passwordFile = parser.value(options.passwordFile);

    const bool trust = parser.isSet(options.trustServerCertificate);
    const bool ca = parser.isSet(options.caFile);
    if (parser.isSet(options.noEncrypt) && (parser.isSet(options.encrypt) || ca || trust)) {
        error = u"--no-encrypt 不能与 --encrypt、--ca-file 或 --trust-server-certificate 同用。"_s;
        return false;
    }
    if (ca && trust) {
        error =
            u"--ca-file 要校验服务器的证书，--trust-server-certificate 不校验：二者只能选一。"_s;
        return false;
    }
    using engine::SessionEncryption;
    if (parser.isSet(options.noEncrypt)) {
        login.security.encryption = SessionEncryption::Off;
    } else if (trust) {
        login.security.encryption = SessionEncryption::Trusted;
    } else if (parser.isSet(options.encrypt) || ca || sqlLogin) {
        // A SQL login's password travels in the login packet, only lightly obfuscated: without a
        // word from the user the session is encrypted, with a server that proves who it is.
        login.security.encryption = SessionEncryption::Verified;
    }
    if (ca) {
        const QString file = parser.value(options.caFile);
        if (file.isEmpty() || !QFileInfo(file).isFile() || !QFileInfo(file).isReadable()) {
            error = u"无法读取 CA 文件“"_s + file + u"”。"_s;
            return false;
        }
        login.security.caFile = AbsolutePath(file);
    }
    return true;
}

QStringList SecurityNotices(const engine::ConnectionSecurity& security, const QString& server) {
    using engine::SessionEncryption;
    const QString named = u"“"_s + server + u"”"_s;
    QStringList notices;
    if (security.encryption == SessionEncryption::Trusted) {
        notices << u"注意：不校验服务器"_s + named +
                       u"的证书（--trust-server-certificate）：会话加密，但无法确认对方就是该"
                       u"服务器。"_s;
    }
    if (security.sqlLogin && security.encryption == SessionEncryption::Off) {
        notices << u"注意：会话不加密（--no-encrypt）：SQL 登录的密码只经简单混淆，便随登录包"
                   u"发往服务器"_s +
                       named + u"。"_s;
    }
    return notices;
}

std::shared_ptr<db::Secret> ReadPassword(const QString& user, const QString& passwordFile,
                                         Output& output, QString& error) {
    std::optional<QString> password;
    const bool fromEnvironment = qEnvironmentVariableIsSet(kPasswordVariable);
    if (fromEnvironment && !passwordFile.isEmpty()) {
        error = u"SQLCMDPASSWORD 与 --password-file 都给了密码，只能用一个。"_s;
        return nullptr;
    }
    if (fromEnvironment) {
        QByteArray bytes = qgetenv(kPasswordVariable);
        password = QString::fromLocal8Bit(bytes);
        db::Wipe(bytes);
        // Nothing this process starts inherits it.
        qunsetenv(kPasswordVariable);
    } else if (!passwordFile.isEmpty()) {
        QFile file(passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = u"无法读取密码文件“"_s + passwordFile + u"”："_s + file.errorString();
            return nullptr;
        }
        QByteArray bytes = file.readAll();
        QByteArray line = FirstLine(bytes);
        db::Wipe(bytes);
        password = QString::fromUtf8(line);
        db::Wipe(line);
#ifndef Q_OS_WIN
        if ((file.permissions() & (QFile::ReadGroup | QFile::ReadOther)) != 0) {
            output.Notice(u"注意：密码文件“"_s + passwordFile + u"”其他用户也能读取。"_s);
        }
#endif
    } else if (StdinIsTerminal()) {
        password = PromptWithoutEcho(output, u"SQL 登录 "_s + user + u" 的密码："_s);
        if (!password) {
            error = u"没有输入密码。"_s;
            return nullptr;
        }
    } else {
        error =
            u"-U 需要密码：设置环境变量 SQLCMDPASSWORD、用 --password-file 指定文件，"
            u"或在终端上运行以输入密码。"_s;
        return nullptr;
    }
    GuardProcessMemory();
    auto secret = std::make_shared<db::Secret>(std::move(*password));
    db::Wipe(*password);
    return secret;
}

}  // namespace quillane::cli
