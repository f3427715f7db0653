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
#include <QStringList>
#include <memory>

#include "cli/output.h"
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
    QString passwordFile;  // -U: --password-file's path; empty: none given
};

// What the options ask for. False, with what is wrong in `error`, for a command line that
// contradicts itself.
bool ReadLoginOptions(const QCommandLineParser& parser, const LoginOptions& options, Login& login,
                      QString& error);

// What the sessions with `server` will not check or not encrypt, said before the first is opened
// (a dry run opens none).
QStringList SecurityNotices(const engine::ConnectionSecurity& security, const QString& server);

// A SQL login's password, before the first session is opened: from SQLCMDPASSWORD; else from
// `passwordFile` (its first line); else, when standard input is a terminal, typed at a prompt
// without echo. Null, with the reason in `error`, when there is none to be had. The prompt, and a
// word about a password file others can read, go through `output`. Every session's driver shares
// the one returned.
std::shared_ptr<db::Secret> ReadPassword(const QString& user, const QString& passwordFile,
                                         Output& output, QString& error);

// The first line of a password file: everything before its first line break, without the CR of
// a CR LF.
QByteArray FirstLine(const QByteArray& bytes);

}  // namespace quillane::cli
