#include "engine/server_connection.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "engine/paths.h"
#include "engine/run_texts.h"

namespace quillane::engine {

QString InitialConnectionText() {
    return QStringLiteral(
               "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
               "User ID=sa;Initial Catalog=master;Data Source=.;Use Procedure for Prepare=1;"
               "Auto Translate=True;Packet Size=4096;Workstation ID=") +
           QString::fromUtf16(kInitialWorkstation) +
           QStringLiteral(
               ";Use Encryption for Data=False;Tag with column collation when possible=False");
}

namespace {

// A value as the OLE DB text reads it back whole: in double quotes, a quote doubled, wherever a
// ";", a quote or blanks at either end would change it.
QString Quoted(const QString& value) {
    const bool plain = !value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'') &&
                       value == value.trimmed();
    return plain ? value : u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The connect button's template, with the login and the encryption as the caller words them.
QString Compose(const QString& login, const QString& user, const QString& server,
                const QString& encryption) {
    return QStringLiteral("Provider=SQLOLEDB.1;") + login +
           QStringLiteral("Persist Security Info=false;User ID=") + user +
           QStringLiteral(";Initial Catalog=master;Data Source=") + server +
           QStringLiteral(
               ";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;"
               "Workstation ID=") +
           server + QStringLiteral(";Use Encryption for Data=") + encryption +
           QStringLiteral(";Tag with column collation when possible=False ");
}

}  // namespace

QString ComposeConnectionText(const QString& user, const QString& server) {
    return Compose(QStringLiteral("Integrated Security=SSPI;"), Trim(user), Trim(server),
                   QStringLiteral("False"));
}

QString ComposeConnectionText(const QString& user, const QString& server,
                              const ConnectionSecurity& security) {
    QString encryption = QStringLiteral("False");
    switch (security.encryption) {
        case SessionEncryption::AsWindow:
            break;
        case SessionEncryption::Off:
            encryption = QStringLiteral("Off");
            break;
        case SessionEncryption::Trusted:
            encryption = QStringLiteral("True;Trust Server Certificate=True");
            break;
        case SessionEncryption::Verified:
            encryption = QStringLiteral("True");
            if (!security.caFile.isEmpty()) {
                encryption += QStringLiteral(";CA File=") + Quoted(security.caFile);
            }
            break;
    }
    if (!security.sqlLogin) {
        return Compose(QStringLiteral("Integrated Security=SSPI;"), Trim(user), Trim(server),
                       encryption);
    }
    return Compose(QString(), Quoted(Trim(user)), Trim(server), encryption);
}

void Connect(db::Connection& connection, const QString& user, const QString& server,
             const MessageSink& showMessage) {
    Connect(connection, ComposeConnectionText(user, server), showMessage);
}

void Connect(db::Connection& connection, const QString& text, const MessageSink& showMessage) {
    try {
        if (connection.Connected()) {
            connection.Close();
        }
        connection.SetConnectionString(text);
        connection.Open();
    } catch (const std::exception& error) {
        showMessage(QStringLiteral("数据库连接失败！") + FailureText(error));
    }
}

}  // namespace quillane::engine
