#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quillane::db::odbc {

// The SQL Server ODBC drivers of Windows, by the names they are installed under. "SQL Server"
// comes with every Windows; Microsoft's current drivers are installed separately and are the ones
// that speak TLS 1.2 and get fixes.
inline constexpr char16_t kOdbcDriver18[] = u"ODBC Driver 18 for SQL Server";
inline constexpr char16_t kOdbcDriver17[] = u"ODBC Driver 17 for SQL Server";
inline constexpr char16_t kLegacyDriver[] = u"SQL Server";
// The driver the connection text is written for unless one is chosen: FreeTDS as unixODBC knows
// it, or Windows' own.
#ifdef Q_OS_WIN
inline constexpr const char16_t* kPlatformDriver = kLegacyDriver;
#else
inline constexpr char16_t kPlatformDriver[] = u"FreeTDS";
#endif

// The driver for Windows among `installed` (driver names as SQLDrivers lists them): the newest of
// "ODBC Driver 18 for SQL Server" and "ODBC Driver 17 for SQL Server", else "SQL Server".
QString ChooseWindowsDriver(const QStringList& installed);

// How the session is protected, from "Use Encryption for Data" and "Trust Server Certificate".
enum class Encryption {
    // "False" or no key: the driver's own way. FreeTDS offers encryption and encrypts the login
    // packet when the server has a certificate, checking nothing; SQLOLEDB does the same.
    Default,
    // "Off" (ours; no provider has it): nothing encrypted, the login packet included, for a server
    // whose TLS the driver cannot speak.
    Off,
    // "True" and "Trust Server Certificate=True": encrypted, any certificate accepted.
    Trusted,
    // "True": encrypted, the certificate checked against the certificate authorities of
    // "CA File" (ours; a PEM file) or the system's store, and against the server's host name.
    Verified,
};

// FreeTDS (1.3) checks a server's certificate only with a "ca file" from freetds.conf, and reads
// freetds.conf for a connection only when the text names a section of it ("Servername="): with
// "Server=" it reads none, and no key of a connection text asks for a check. A verified session
// therefore names a section of a freetds.conf of this process's own (freetds_conf.h) that holds
// where the server is and what to check it against, and nothing else: no login, no password.
struct FreeTdsSection {
    QString name;      // "quillane-" and a digest of the rest: the text's Servername
    QString host;      // where to connect, and the name the certificate must bear
    QString port;      // empty for a named instance without a port
    QString instance;  // a named instance, found through the SQL Server Browser
    QString caFile;    // a PEM file as the text gives it, or "system"
};

// Turns the OLE DB style connection text the window holds ("Provider=SQLOLEDB.1;Integrated
// Security=SSPI;...;Data Source=.;...") into a DSN-less ODBC connection string for `driver`, the
// name the SQL Server driver is installed under, in that driver's own keywords: FreeTDS's on
// Linux; on Windows those of "SQL Server" or of Microsoft's ODBC Driver 17 or 18. The single place
// where the platform shows in server access.
//
// Keys are matched without regard to case, values are trimmed, quoted values ("…" or '…' with the
// quote doubled inside) are honoured. Keys that mean nothing to ODBC are dropped.
//
// The waits come along: the OLE DB provider's defaults (15 s to log in, 30 s per command) unless
// the text's "Connect Timeout" or "General Timeout" says otherwise (0: no limit, as there).
struct OdbcConnection {
    QString text;           // the DSN-less ODBC connection string
    int loginTimeout = 15;  // seconds; SQL_ATTR_LOGIN_TIMEOUT
    // Seconds; SQL_ATTR_QUERY_TIMEOUT of every statement, and SQL_ATTR_CONNECTION_TIMEOUT for
    // the session's other requests.
    int commandTimeout = 30;
    // Bytes; SQL_ATTR_PACKET_SIZE, for drivers that take the packet size as an attribute rather
    // than a keyword (Microsoft's). 0: the driver's own.
    int packetSize = 0;
    // Not empty when a value cannot be given to the driver safely: which value (by the box or key
    // it came from) and which character. The text is empty then and nothing may be sent.
    QString refusal;
    Encryption encryption = Encryption::Default;
    QString server;  // Data Source as the text gives it: how messages name the server
    QString host;    // Linux: where the driver connects, and on which port (empty: an instance's)
    QString port;
    // Linux, Verified: the freetds.conf section the text's Servername names.
    std::optional<FreeTdsSection> section;
};

// `password`: a SQL login's password that comes from elsewhere than the text (quillane-attach
// reads it itself and keeps it out of every text); it takes the place of the text's own. Nothing
// of a password ever shows in a refusal.
OdbcConnection ToOdbcConnection(const QString& oledbText,
                                const std::optional<QString>& password = std::nullopt,
                                const QString& driver = QString::fromUtf16(kPlatformDriver));

}  // namespace quillane::db::odbc
