#pragma once

// The freetds.conf of this process alone (Linux). FreeTDS takes a server's certificate checks
// from freetds.conf only (connection_mapping.h), so a verified session names a section of a file
// of our own, which FREETDSCONF points FreeTDS at. The file says where the server is and what to
// check it against, never a login or a password. It lives in a private temporary directory, with
// a copy of each CA file it names, and goes when the process ends.

#include <QString>

#include "db/odbc/connection_mapping.h"

namespace quillane::db::odbc {

// The section as FreeTDS reads it, `caPath` in place of the section's CA file.
QString FreeTdsSectionText(const FreeTdsSection& section, const QString& caPath);

// Makes sure the file holds the section and FREETDSCONF names the file. False, with the reason,
// when the CA file cannot be read or the file cannot be written; the text must not be sent then.
//
// FREETDSCONF is set once, by the first call (a process's environment is not safe to change while
// other threads read it): the first verified session is opened before any other threads are.
bool UseFreeTdsSection(const FreeTdsSection& section, QString* why);

}  // namespace quillane::db::odbc
