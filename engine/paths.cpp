/*
 * Splits and classifies paths in two styles: this machine's, fixed when the program is built, and
 * a recorded server path's, guessed from its shape. Every function that splits a path cuts at the
 * index LastWhere finds, plus one. So a path with no character that ends a directory part (index
 * -1) gives an empty directory part and the whole path as its name.
 */
#include "engine/paths.h"

namespace quillane::engine {
namespace {

// Scans backwards and returns the last index that `ends` accepts, or -1 when none does.
qsizetype LastWhere(const QString& path, PathStyle style, bool (*ends)(QChar, PathStyle)) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (ends(path[i], style)) {
            return i;
        }
    }
    return -1;
}

bool IsDriveLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

PathStyle LocalStyle() {
#ifdef Q_OS_WIN
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

bool IsSeparator(QChar c, PathStyle style) {
    return c == u'/' || (style == PathStyle::Windows && c == u'\\');
}

bool EndsDirectoryPart(QChar c, PathStyle style) {
    return IsSeparator(c, style) || (style == PathStyle::Windows && c == u':');
}

// On Windows both paths have each "\" turned into "/" and are then compared without regard to
// case, so C:\Data\A.mdf and c:/data/a.MDF match.
bool SamePath(const QString& a, const QString& b, PathStyle style) {
    if (style == PathStyle::Posix) {
        return a == b;
    }
    QString x = a;
    QString y = b;
    x.replace(u'\\', u'/');
    y.replace(u'\\', u'/');
    return QString::compare(x, y, Qt::CaseInsensitive) == 0;
}

QChar PathSeparator() {
    return LocalStyle() == PathStyle::Windows ? u'\\' : u'/';
}

QString DirectoryPart(const QString& path) {
    return path.first(LastWhere(path, LocalStyle(), EndsDirectoryPart) + 1);
}

QString WithoutDirectory(const QString& path) {
    return path.sliced(LastWhere(path, LocalStyle(), EndsDirectoryPart) + 1);
}

// A leading "/" is checked first, so /srv/a\b.mdf stays Posix even though it holds a "\".
PathStyle StyleOf(const QString& recorded) {
    if (recorded.startsWith(u'/')) {
        return PathStyle::Posix;
    }
    const bool drive = recorded.size() >= 2 && recorded[1] == u':' && IsDriveLetter(recorded[0]);
    return drive || recorded.startsWith(u"\\\\") || recorded.contains(u'\\') ? PathStyle::Windows
                                                                             : PathStyle::Posix;
}

bool IsWindowsPath(const QString& recorded) {
    return StyleOf(recorded) == PathStyle::Windows;
}

QString RecordedFileName(const QString& recorded) {
    return recorded.sliced(LastWhere(recorded, StyleOf(recorded), EndsDirectoryPart) + 1);
}

bool IsAbsolute(const QString& path, PathStyle style) {
    if (style == PathStyle::Posix) {
        return path.startsWith(u'/');
    }
    // The separator after the colon is required: D:db.mdf is relative to drive D's current
    // directory, so it is not absolute.
    const bool drive = path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' &&
                       IsSeparator(path[2], style);
    return drive || path.startsWith(u"\\\\");
}

QString EntryPath(const QString& directory, const QString& entry) {
    return directory + PathSeparator() + WithoutDirectory(entry);
}

// The two halves follow different styles. On Linux, /srv/data/db1.mdf and D:\SQL\db1_log.ldf give
// /srv/data/db1_log.ldf.
QString GetFilePath(const QString& DbName, const QString& logName) {
    return DirectoryPart(DbName) + RecordedFileName(logName);
}

}  // namespace quillane::engine
