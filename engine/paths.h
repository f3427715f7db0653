#pragma once

#include <QString>

#include "db/trim.h"

namespace quillane::engine {

// The trim rule of every value read from a control or a result column (db/trim.h).
using db::Trim;

// How a side writes its paths: a server on Windows ("\" or "/" between names, letter case not
// telling two paths apart) or on Linux ("/" only, letter case telling them apart).
enum class PathStyle { Windows, Posix };

// This machine's style: the one the window's paths and, without a mapping, the server's follow.
PathStyle LocalStyle();

// Whether `c` goes between two names of a path in that style.
bool IsSeparator(QChar c, PathStyle style);
// Whether `c` ends a path's directory part in that style: a separator, or on Windows also the
// ":" of a drive ("D:db1.mdf" lies in the current directory of drive D:).
bool EndsDirectoryPart(QChar c, PathStyle style);
// Whether two paths name the same file in that style: on Windows without regard to letter case
// and to which of "\" and "/" separates the names, on Linux exactly.
bool SamePath(const QString& a, const QString& b, PathStyle style);

// The separator put between a directory and a name: the one this platform's paths use.
QChar PathSeparator();

// A local path's directory part: everything up to and including the last of this platform's own
// separators ("/" on Linux; "\", "/" and ":" on Windows). On Linux ":" and "\" are ordinary
// characters of a file name, so "prod:sales.mdf" names one file, not "sales.mdf".
QString DirectoryPart(const QString& path);
// What follows the local directory part.
QString WithoutDirectory(const QString& path);

// The style of a path recorded in a primary file (the server's paths, whatever platform reads
// them): Posix when it starts with "/"; otherwise Windows when it starts with a drive letter and
// ":" or with "\\", or holds a "\" anywhere. A Linux server's file may hold "\" in its name.
PathStyle StyleOf(const QString& recorded);
bool IsWindowsPath(const QString& recorded);
// The file name of a recorded path: a Windows path loses everything up to its last "\", "/" or
// ":", any other path (a server on Linux) everything up to its last "/" only, so that
// "/var/opt/mssql/data/a:b_log.ldf" keeps "a:b_log.ldf".
QString RecordedFileName(const QString& recorded);
// Whether a path is absolute in that style: "/…" on Linux; "X:\…", "X:/…" or "\\server\…" on
// Windows.
bool IsAbsolute(const QString& path, PathStyle style);

// The path an attach-list entry is attached from: the directory shown, the separator (even when
// the directory already ends with one, as at a root) and the entry's name.
QString EntryPath(const QString& directory, const QString& entry);

// Where the log file is expected when the primary file has moved: beside the data file (the local
// entry path `DbName`), under the file name the primary file records (`logName`, a server path).
QString GetFilePath(const QString& DbName, const QString& logName);

}  // namespace quillane::engine
