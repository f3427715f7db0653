#pragma once

#include <QString>
#include <QStringList>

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
};

OdbcConnection ToOdbcConnection(const QString& oledbText,
                                const QString& driver = QString::fromUtf16(kPlatformDriver));

}  // namespace quillane::db::odbc
