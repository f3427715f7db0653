#include "db/odbc/connection_mapping.h"

#include <QCryptographicHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "db/trim.h"

namespace quillane::db::odbc {
namespace {

using Pairs = QList<QPair<QString, QString>>;

// The client name the server sees (sys.dm_exec_sessions.program_name) unless the text names one:
// the executable's name, as the OLE DB provider reports it on Windows.
constexpr char16_t kApplicationName[] = u"Quillane";

bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}

// Splits "key=value;key='quoted;value';…" into pairs, the later of two equal keys winning.
// Keys come back lower-cased.
Pairs ParseOleDb(const QString& text) {
    Pairs pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype keyEnd = [&] {
            qsizetype j = i;
            while (j < n && text[j] != u'=' && text[j] != u';') {
                ++j;
            }
            return j;
        }();
        const QString key = Trim(QStringView(text).sliced(i, keyEnd - i)).toLower();
        if (keyEnd >= n || text[keyEnd] == u';') {
            // A segment without "=": nothing to take from it.
            i = keyEnd + 1;
            continue;
        }
        qsizetype j = keyEnd + 1;
        while (j < n && IsBlank(text[j])) {
            ++j;
        }
        QString value;
        if (j < n && (text[j] == u'"' || text[j] == u'\'')) {
            const QChar quote = text[j++];
            while (j < n) {
                if (text[j] == quote) {
                    if (j + 1 < n && text[j + 1] == quote) {
                        value += quote;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += text[j++];
            }
            // Anything between the closing quote and the next ";" is not part of the value.
            while (j < n && text[j] != u';') {
                ++j;
            }
        } else {
            const qsizetype start = j;
            while (j < n && text[j] != u';') {
                ++j;
            }
            value = Trim(QStringView(text).sliced(start, j - start));
        }
        i = j + 1;
        if (key.isEmpty()) {
            continue;
        }
        auto existing = std::find_if(pairs.begin(), pairs.end(),
                                     [&](const auto& pair) { return pair.first == key; });
        if (existing != pairs.end()) {
            existing->second = value;
        } else {
            pairs.append({key, value});
        }
    }
    return pairs;
}

QString Value(const Pairs& pairs, std::initializer_list<const char16_t*> keys,
              bool* found = nullptr) {
    for (const char16_t* key : keys) {
        for (const auto& [k, v] : pairs) {
            if (k == QStringView(key)) {
                if (found != nullptr) {
                    *found = true;
                }
                return v;
            }
        }
    }
    if (found != nullptr) {
        *found = false;
    }
    return {};
}

bool IsTrue(const QString& value) {
    return value.compare(u"true", Qt::CaseInsensitive) == 0 ||
           value.compare(u"yes", Qt::CaseInsensitive) == 0 ||
           value.compare(u"sspi", Qt::CaseInsensitive) == 0;
}

// Whether a value must go in braces to be read back whole: ";" would end it, a "{" at its start
// would open braces, blanks at either end might be dropped.
bool NeedsBraces(const QString& value) {
    return value.contains(u';') || value.startsWith(u'{') ||
           (!value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back())));
}

// The first character of `value` that this platform's driver cannot be given safely, or none.
// Two parsers read the text: the driver manager (to find the driver) and the driver (for
// everything else), and both must see the same keys.
std::optional<QChar> Unsafe(const QString& value) {
    for (const QChar c : value) {
        // NUL would cut the wide text short; the others have no business in a name and may be
        // read differently by each parser.
        if (c.unicode() < 32 || c.unicode() == 127) {
            return c;
        }
    }
#ifndef Q_OS_WIN
    // unixODBC ends a braced value at the first "}" not doubled and reads "}}" as one "}";
    // FreeTDS (1.3) ends it at the first "}" followed by ";" and takes "}}" literally. No writing
    // of a "}" inside braces means the same to both, so such a value cannot be carried: the rest
    // would become keys of its own (another Driver, another login) for one of them.
    if (NeedsBraces(value) && value.contains(u'}')) {
        return QChar(u'}');
    }
#endif
    return std::nullopt;
}

// Appends the value as the driver reads it back whole. Piece by piece, with no string of its own:
// a password must leave no copies behind but the text, which the driver wipes.
void AppendOdbcValue(QString& text, const QString& value) {
    if (!NeedsBraces(value)) {
        text += value;
        return;
    }
    text += u'{';
#ifdef Q_OS_WIN
    // Microsoft's driver manager and drivers read "}}" inside braces as one "}".
    for (const QChar c : value) {
        text += c;
        if (c == u'}') {
            text += c;
        }
    }
#else
    text += value;
#endif
    text += u'}';
}

// Where a value came from, in the words the user knows: the window's boxes for the keys it
// composes, the OLE DB key for the others.
QString Origin(const QString& odbcKey) {
    if (odbcKey == u"Server" || odbcKey == u"Port") {
        return QStringLiteral("服务器名（Data Source）");
    }
    if (odbcKey == u"WSID") {
        return QStringLiteral("服务器名（Workstation ID）");
    }
    if (odbcKey == u"UID") {
        return QStringLiteral("用户名（User ID）");
    }
    if (odbcKey == u"PWD") {
        return QStringLiteral("Password");
    }
    if (odbcKey == u"Database") {
        return QStringLiteral("Initial Catalog");
    }
    if (odbcKey == u"APP") {
        return QStringLiteral("Application Name");
    }
    if (odbcKey == u"PacketSize") {
        return QStringLiteral("Packet Size");
    }
    return odbcKey;
}

QString Refusal(const QString& odbcKey, QChar c) {
    // Not even one character of a password is shown.
    if (odbcKey == u"PWD") {
        return QStringLiteral("密码含有驱动程序无法安全接收的字符，未向服务器发送任何内容。");
    }
    const QString shown =
        c.unicode() < 32 || c.unicode() == 127
            ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper()
            : QStringLiteral("“") + c + QStringLiteral("”");
    return Origin(odbcKey) + QStringLiteral("含有驱动程序无法安全接收的字符") + shown +
           QStringLiteral("，未向服务器发送任何内容。");
}

#ifndef Q_OS_WIN
bool IsLocalHost(const QString& host) {
    return host.isEmpty() || host == u"." || host.compare(u"(local)", Qt::CaseInsensitive) == 0 ||
           host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}
#endif

#ifndef Q_OS_WIN
// Where Data Source points. SQLOLEDB reads ".", "(local)" and "" as this machine, "host,port" as a
// TCP port and "host\instance" as a named instance.
struct ServerParts {
    QString host;
    QString port;      // empty: none given
    QString instance;  // without its "\"; empty: none given
};

ServerParts SplitServer(const QString& dataSource) {
    QString source = dataSource;
    if (source.startsWith(u"tcp:", Qt::CaseInsensitive)) {
        source = Trim(QStringView(source).sliced(4));
    }
    ServerParts parts{source, {}, {}};
    if (const qsizetype comma = source.indexOf(u','); comma >= 0) {
        parts.host = Trim(QStringView(source).first(comma));
        parts.port = Trim(QStringView(source).sliced(comma + 1));
    }
    if (const qsizetype slash = parts.host.indexOf(u'\\'); slash >= 0) {
        parts.instance = parts.host.sliced(slash + 1);
        parts.host = Trim(QStringView(parts.host).first(slash));
    }
    // FreeTDS gives "." and "(local)" no meaning, and looks "localhost" up in a way that may end
    // on ::1. The IPv4 loopback address reaches a server listening on this machine, and as a
    // dotted name it goes unchanged into the Kerberos service name: MSSQLSvc/127.0.0.1:<port>.
    if (IsLocalHost(parts.host)) {
        parts.host = QStringLiteral("127.0.0.1");
    }
    // An explicit port wins over the instance: no browser lookup is needed. FreeTDS has no
    // default port of its own.
    if (!parts.port.isEmpty()) {
        parts.instance.clear();
    } else if (parts.instance.isEmpty()) {
        parts.port = QStringLiteral("1433");
    }
    return parts;
}
#endif

void AddServer(Pairs& out, const QString& dataSource) {
#ifdef Q_OS_WIN
    // The Windows driver understands every form of Data Source itself.
    out.append(
        {QStringLiteral("Server"), dataSource.isEmpty() ? QStringLiteral("(local)") : dataSource});
#else
    const ServerParts parts = SplitServer(dataSource);
    if (!parts.instance.isEmpty()) {
        // FreeTDS asks the SQL Server Browser (UDP 1434) for the instance's port.
        out.append({QStringLiteral("Server"), parts.host + u'\\' + parts.instance});
    } else {
        out.append({QStringLiteral("Server"), parts.host});
        out.append({QStringLiteral("Port"), parts.port});
    }
#endif
}

#ifndef Q_OS_WIN
// The first character that freetds.conf cannot hold in a host or instance name: its reader ends a
// value at ";" or "#", folds blanks, and a line break would start a setting of its own.
std::optional<QChar> ConfUnsafe(const QString& value) {
    for (const QChar c : value) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_' ||
                             c == u':' || c == u'$';
        if (!allowed) {
            return c;
        }
    }
    return std::nullopt;
}

FreeTdsSection SectionFor(const QString& dataSource, const QString& caFile) {
    const ServerParts parts = SplitServer(dataSource);
    FreeTdsSection section{{},
                           parts.host,
                           parts.port,
                           parts.instance,
                           caFile.isEmpty() ? QStringLiteral("system") : caFile};
    // Named after what it holds, so that equal texts share a section and different ones never do.
    const QByteArray digest = QCryptographicHash::hash(
        QStringList{section.host, section.port, section.instance, section.caFile}
            .join(u'\n')
            .toUtf8(),
        QCryptographicHash::Sha256);
    section.name = QStringLiteral("quillane-") + QString::fromLatin1(digest.toHex().left(16));
    return section;
}
#endif

// A number of seconds as the OLE DB provider takes it. Anything else leaves the default, so that
// a wait stays bounded whatever the text says.
int Seconds(const Pairs& pairs, const char16_t* key, int fallback) {
    bool found = false;
    const QString value = Value(pairs, {key}, &found);
    bool ok = false;
    const int seconds = value.toInt(&ok);
    return found && ok && seconds >= 0 ? seconds : fallback;
}

#ifdef Q_OS_WIN
bool IsCurrentMicrosoftDriver(const QString& driver) {
    return driver.compare(QStringView(kOdbcDriver18), Qt::CaseInsensitive) == 0 ||
           driver.compare(QStringView(kOdbcDriver17), Qt::CaseInsensitive) == 0;
}

// The text's packet size as Microsoft's drivers take it (SQL_ATTR_PACKET_SIZE, 512 to 32767
// bytes), or 0 to leave the driver's own.
int PacketSize(const Pairs& pairs) {
    bool ok = false;
    const int bytes = Value(pairs, {u"packet size"}).toInt(&ok);
    return ok && bytes >= 512 && bytes <= 32767 ? bytes : 0;
}
#endif

}  // namespace

QString ChooseWindowsDriver(const QStringList& installed) {
    for (const char16_t* newest : {kOdbcDriver18, kOdbcDriver17}) {
        // The driver manager matches Driver= without regard to case; so does this.
        if (installed.contains(QString::fromUtf16(newest), Qt::CaseInsensitive)) {
            return QString::fromUtf16(newest);
        }
    }
    return QString::fromUtf16(kLegacyDriver);
}

OdbcConnection ToOdbcConnection(const QString& oledbText, const std::optional<QString>& password,
                                const QString& driver) {
    const Pairs in = ParseOleDb(oledbText);
    const QString dataSource = Value(in, {u"data source", u"server", u"address", u"addr"});

    // Encryption is only worth having with a server that proves who it is: the certificate is
    // checked against the trusted certificate authorities and the host name, unless the text says
    // "Trust Server Certificate=True".
    Encryption encryption = Encryption::Default;
    const QString useEncryption = Value(in, {u"use encryption for data"});
    if (IsTrue(useEncryption)) {
        encryption = IsTrue(Value(in, {u"trust server certificate"})) ? Encryption::Trusted
                                                                      : Encryption::Verified;
    } else if (useEncryption.compare(u"off", Qt::CaseInsensitive) == 0) {
        encryption = Encryption::Off;
    }
    const QString caFile = Value(in, {u"ca file"});

    Pairs out;
    std::optional<FreeTdsSection> section;
    // `driver` is a name of ours (ChooseWindowsDriver's, kPlatformDriver), never the text's.
    out.append({QStringLiteral("Driver"), u'{' + driver + u'}'});
#ifdef Q_OS_WIN
    AddServer(out, dataSource);
    if (encryption == Encryption::Verified && !caFile.isEmpty()) {
        OdbcConnection refused;
        refused.refusal = QStringLiteral(
            "CA File：本机的 SQL Server 驱动程序只按 Windows 的证书存储校验服务器的证书，"
            "未向服务器发送任何内容。");
        return refused;
    }
#else
    if (encryption == Encryption::Verified) {
        section = SectionFor(dataSource, caFile);
        for (const QString& value : {section->host, section->port, section->instance}) {
            if (const std::optional<QChar> c = ConfUnsafe(value)) {
                OdbcConnection refused;
                refused.refusal = Refusal(QStringLiteral("Server"), *c);
                return refused;
            }
        }
        out.append({QStringLiteral("Servername"), section->name});
    } else {
        AddServer(out, dataSource);
    }
#endif

    const QString database = Value(in, {u"initial catalog", u"database"});
    if (!database.isEmpty()) {
        out.append({QStringLiteral("Database"), database});
    }
    if (IsTrue(Value(in, {u"integrated security", u"trusted_connection"}))) {
        // The account of the user running the program: on Linux the user's Kerberos ticket. A
        // User ID beside it means nothing to SQLOLEDB either.
        out.append({QStringLiteral("Trusted_Connection"), QStringLiteral("Yes")});
    } else {
        bool hasUser = false;
        bool hasPassword = false;
        const QString user = Value(in, {u"user id", u"uid"}, &hasUser);
        const QString textPassword = Value(in, {u"password", u"pwd"}, &hasPassword);
        if (hasUser) {
            out.append({QStringLiteral("UID"), user});
        }
        if (password) {
            out.append({QStringLiteral("PWD"), *password});
        } else if (hasPassword) {
            out.append({QStringLiteral("PWD"), textPassword});
        }
    }
    const QString workstation = Value(in, {u"workstation id"});
    if (!workstation.isEmpty()) {
        out.append({QStringLiteral("WSID"), workstation});
    }
    const QString application = Value(in, {u"application name"});
    out.append({QStringLiteral("APP"),
                application.isEmpty() ? QString::fromUtf16(kApplicationName) : application});
#ifdef Q_OS_WIN
    bool hasAutoTranslate = false;
    const QString autoTranslate = Value(in, {u"auto translate"}, &hasAutoTranslate);
    if (hasAutoTranslate) {
        out.append({QStringLiteral("AutoTranslate"),
                    IsTrue(autoTranslate) ? QStringLiteral("Yes") : QStringLiteral("No")});
    }
    // Only the old driver makes temporary procedures for prepared statements; the current ones
    // have no such keyword.
    bool hasProcForPrepare = false;
    const QString procForPrepare = Value(in, {u"use procedure for prepare"}, &hasProcForPrepare);
    if (hasProcForPrepare && !IsCurrentMicrosoftDriver(driver)) {
        out.append({QStringLiteral("UseProcForPrepare"),
                    procForPrepare == u"0" ? QStringLiteral("0") : QStringLiteral("1")});
    }
#else
    const QString packetSize = Value(in, {u"packet size"});
    if (!packetSize.isEmpty()) {
        out.append({QStringLiteral("PacketSize"), packetSize});
    }
#endif
#ifdef Q_OS_WIN
    switch (encryption) {
        case Encryption::Default:
        case Encryption::Off:
            // Said either way: ODBC Driver 18 requires encryption unless told otherwise, where the
            // OLE DB provider and the older drivers encrypt only when asked. No Windows driver can
            // keep even the login packet plain; not asking for encryption is the nearest to "Off".
            out.append({QStringLiteral("Encrypt"), QStringLiteral("no")});
            break;
        case Encryption::Trusted:
            out.append({QStringLiteral("Encrypt"), QStringLiteral("yes")});
            out.append({QStringLiteral("TrustServerCertificate"), QStringLiteral("yes")});
            break;
        case Encryption::Verified:
            out.append({QStringLiteral("Encrypt"), QStringLiteral("yes")});
            break;
    }
#else
    switch (encryption) {
        case Encryption::Default:
            break;
        case Encryption::Off:
            // FreeTDS then claims no support for encryption in pre-login.
            out.append({QStringLiteral("Encryption"), QStringLiteral("off")});
            break;
        case Encryption::Trusted:
        case Encryption::Verified:
            out.append({QStringLiteral("Encryption"), QStringLiteral("require")});
            break;
    }
    // Every SQL Server since 2005 accepts a 7.4 login and answers with its own version. "auto"
    // would retry a failed connect as a Sybase 5.0 login, which only doubles the failure messages.
    out.append({QStringLiteral("TDS_Version"), QStringLiteral("7.4")});
#endif

    OdbcConnection result;
    qsizetype length = 0;
    for (const auto& [key, value] : out) {
        // The driver is always this function's own: a value never becomes a key.
        if (key != u"Driver") {
            if (const std::optional<QChar> c = Unsafe(value)) {
                OdbcConnection refused;
                refused.refusal = Refusal(key, *c);
                return refused;
            }
        }
        length += key.size() + 2 * value.size() + 4;
    }
    // One buffer, never grown: growing would leave a copy of a password in freed memory.
    result.text.reserve(length);
    for (const auto& [key, value] : out) {
        if (!result.text.isEmpty()) {
            result.text += u';';
        }
        result.text += key;
        result.text += u'=';
        if (key == u"Driver") {
            result.text += value;
        } else {
            AppendOdbcValue(result.text, value);
        }
    }
    result.loginTimeout = Seconds(in, u"connect timeout", result.loginTimeout);
    result.commandTimeout = Seconds(in, u"general timeout", result.commandTimeout);
    result.encryption = encryption;
    result.server = dataSource;
#ifdef Q_OS_WIN
    result.packetSize = PacketSize(in);
#else
    const ServerParts parts = SplitServer(dataSource);
    result.host = parts.host;
    result.port = parts.port;
#endif
    result.section = section;
    return result;
}

}  // namespace quillane::db::odbc
