#include "log/log_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <shlobj.h>
#include <windows.h>

#include <QSettings>
#endif

namespace quillane::log {
namespace {

#ifdef Q_OS_WIN
constexpr char16_t kOwnFolder[] = u"Quillane";
// The installer's entry in Programs and Features (packaging/windows/quillane.nsi writes it).
constexpr char16_t kUninstallKey[] =
    u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillane";
#else
constexpr char16_t kOwnFolder[] = u"quillane";
#endif

// `path` cleaned, with "/" for either separator, for comparing as Windows does (on any platform, so
// that the rule is tested everywhere).
QString ComparablePath(QString path) {
    return QDir::cleanPath(path.replace(u'\\', u'/')).toCaseFolded();
}

// The one sure way to know whether a directory takes new files (permissions, ACLs, read-only
// mounts, a network share): make one. The probe is removed again at once.
bool CanCreateFilesIn(const QString& directory) {
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".quillane-probe-XXXXXX")));
    return probe.open();
}

#ifdef Q_OS_WIN
QString KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        folder = QFileInfo(QString::fromWCharArray(path)).canonicalFilePath();
    }
    CoTaskMemFree(path);
    return folder;
}

bool IsInstallDirectory(const QString& directory) {
    const QString installLocation =
        QSettings(QString::fromUtf16(kUninstallKey), QSettings::NativeFormat)
            .value(QStringLiteral("InstallLocation"))
            .toString();
    return IsWindowsInstallFolder(
        QFileInfo(directory).canonicalFilePath(),
        installLocation.isEmpty() ? QString() : QFileInfo(installLocation).canonicalFilePath(),
        {KnownFolder(FOLDERID_ProgramFiles), KnownFolder(FOLDERID_ProgramFilesX86)});
}
#else
bool IsInstallDirectory(const QString& directory) {
    const QString installed =
        QFileInfo(QStringLiteral(QUILLANE_INSTALL_BINDIR)).canonicalFilePath();
    return !installed.isEmpty() && QFileInfo(directory).canonicalFilePath() == installed;
}
#endif

QString ThisUsersStateHome() {
#ifdef Q_OS_WIN
    // %LOCALAPPDATA%, where Qt 6.7's GenericStateLocation points as well.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    // Qt 6.7 has GenericStateLocation for this; Debian 12's Qt 6.4 does not.
    return StateHome(qEnvironmentVariable("XDG_STATE_HOME"), QDir::homePath());
#endif
}

}  // namespace

QString RunLogFolder(const LogFolderFacts& facts) {
    if (facts.executableDirWritable && !facts.installed) {
        return facts.executableDir;
    }
    return QDir::cleanPath(facts.stateHome + u'/' + QString::fromUtf16(kOwnFolder));
}

bool IsWindowsInstallFolder(const QString& executableDir, const QString& installLocation,
                            const QStringList& programFilesFolders) {
    if (executableDir.isEmpty()) {
        return false;
    }
    const QString dir = ComparablePath(executableDir);
    if (!installLocation.isEmpty() && dir == ComparablePath(installLocation)) {
        return true;
    }
    for (const QString& folder : programFilesFolders) {
        if (folder.isEmpty()) {
            continue;
        }
        const QString root = ComparablePath(folder);
        if (dir == root || dir.startsWith(root.endsWith(u'/') ? root : root + u'/')) {
            return true;
        }
    }
    return false;
}

QString StateHome(const QString& xdgStateHome, const QString& home) {
    if (!xdgStateHome.isEmpty() && QDir::isAbsolutePath(xdgStateHome)) {
        return QDir::cleanPath(xdgStateHome);
    }
    return QDir::cleanPath(home + QStringLiteral("/.local/state"));
}

QString RunLogFolderAtStartUp(const QString& executableDir) {
    const LogFolderFacts facts{executableDir, CanCreateFilesIn(executableDir),
                               IsInstallDirectory(executableDir), ThisUsersStateHome()};
    const QString folder = RunLogFolder(facts);
    QDir().mkpath(folder);
    return folder;
}

}  // namespace quillane::log
