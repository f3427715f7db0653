#pragma once

// How quillane-attach logs in and encrypts its sessions: -U/--user for a SQL login, whose
// password comes from SQLCMDPASSWORD, --password-file or a prompt on the terminal (never from the
// command line, where ps would show it), and --encrypt, --ca-file, --trust-server-certificate and
// --no-encrypt. Without -U the login is integrated and the text the window's, as before.

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QTextStream>
#include <memory>

#include "db/secret.h"
#include "engine/server_connection.h"

namespace quillane::cli {

struct LoginOptions {
    LoginOptions();
    QList<QCommandLineOption> All() const;

    QCommandLineOption user;
    QCommandLineOption passwordFile;
    QCommandLineOption encrypt;
    QCommandLineOption caFile;
    QCommandLineOption trustServerCertificate;
    QCommandLineOption noEncrypt;
};

struct Login {
    QString user = QStringLiteral("sa");  // the window's user box, unless -U names a SQL login
    engine::ConnectionSecurity security;
    // A SQL login's password, once ReadPassword has it; shared with every session's driver.
    std::shared_ptr<db::Secret> password;
};

// What the options ask for. False, with what is wrong in `error`, for a command line that
// contradicts itself.
bool ReadLoginOptions(const QCommandLineParser& parser, const LoginOptions& options, Login& login,
                      QString& error);

// Before the first session is opened (a dry run opens none): for a SQL login its password, from
// SQLCMDPASSWORD; else from --password-file (its first line); else, when standard input is a
// terminal, typed at a prompt on `err` without echo. False, with the reason in `error`, when there
// is none to be had. On `err` too: what the sessions with `server` will not check or not encrypt.
bool PrepareToConnect(const QCommandLineParser& parser, const LoginOptions& options,
                      const QString& server, Login& login, QTextStream& err, QString& error);

// The first line of a password file: everything before its first line break, without the CR of
// a CR LF.
QByteArray FirstLine(const QByteArray& bytes);

}  // namespace quillane::cli
