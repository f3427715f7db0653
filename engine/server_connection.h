#pragma once

#include <QString>

#include "log/message_sink.h"

namespace quillane::db {
class Connection;
}

namespace quillane::engine {

// The workstation name that the connection reports before the user first connects.
inline constexpr char16_t kInitialWorkstation[] = u"QUILLANE";

// The text the connection holds from start-up: the local server, Windows authentication.
QString InitialConnectionText();

// The text the connect button composes from the user and server boxes (trimmed here). The
// password box has no part in it: the login is always the Windows account of the user.
QString ComposeConnectionText(const QString& user, const QString& server);

// How quillane-attach may log in and protect its sessions beyond the window's way.
enum class SessionEncryption {
    AsWindow,  // "Use Encryption for Data=False": the driver's default
    Off,       // nothing encrypted, not even the login packet
    Trusted,   // encrypted, any certificate accepted
    Verified,  // encrypted, the certificate checked against caFile (or the system's store)
};
struct ConnectionSecurity {
    // The user is a SQL login. Its password never goes into a text: the driver is given it by
    // itself (db/odbc/odbc_driver.h).
    bool sqlLogin = false;
    SessionEncryption encryption = SessionEncryption::AsWindow;
    QString caFile;  // Verified: PEM certificate authorities; empty: the system's store
};

// The composed text with `security` applied: for a SQL login the integrated security goes and
// the user stays, quoted where it needs to be; the encryption keys say what is asked. With the
// defaults it is the connect button's text, character for character.
QString ComposeConnectionText(const QString& user, const QString& server,
                              const ConnectionSecurity& security);

// The connect button: reopens `connection` with the composed text. A failure is shown as
// "数据库连接失败！" followed by the driver's or server's message; nothing is logged.
void Connect(db::Connection& connection, const QString& user, const QString& server,
             const MessageSink& showMessage);
// The same with a text of the caller's.
void Connect(db::Connection& connection, const QString& text, const MessageSink& showMessage);

}  // namespace quillane::engine
