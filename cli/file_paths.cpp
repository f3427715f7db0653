#include "cli/file_paths.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "engine/file_names.h"

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;

QString AbsolutePath(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QStringList PrimaryFilesIn(const QString& directory, QString& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    QStringList names;
    fs::directory_iterator it(engine::ToFsPath(directory), code);
    for (const fs::directory_iterator end; !code && it != end; it.increment(code)) {
        const QString name = engine::FromFsPath(it->path().filename());
        if (engine::MatchesFileMask(name)) {
            names << name;
        }
    }
    if (code) {
        error = u"无法读取目录“%1”：%2"_s.arg(QDir::toNativeSeparators(directory),
                                              QString::fromLocal8Bit(code.message()));
        return {};
    }
    engine::SortNames(names);
    const QString base = AbsolutePath(directory);
    QStringList paths;
    for (const QString& name : names) {
        paths << AbsolutePath(base + u'/' + name);
    }
    return paths;
}

QStringList PrimaryFilesOf(const QStringList& targets, QStringList& problems) {
    QStringList files;
    for (const QString& target : targets) {
        if (!QFileInfo(target).isDir()) {
            files << AbsolutePath(target);
            continue;
        }
        QString error;
        const QStringList found = PrimaryFilesIn(target, error);
        if (!error.isEmpty()) {
            problems << error;
        } else if (found.isEmpty()) {
            problems << u"目录“"_s + QDir::toNativeSeparators(target) + u"”中没有 *.mdf 文件。"_s;
        }
        files << found;
    }
    return files;
}

}  // namespace quillane::cli
