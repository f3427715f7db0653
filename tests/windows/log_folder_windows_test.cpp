// Where the run log goes on Windows: beside a portable copy that can write there, otherwise in
// %LOCALAPPDATA%\Quillane; a folder under Program Files always counts as not writable.
#include "log/log_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/qt_printers.h"

using quillane::log::LogFolderFacts;
using quillane::log::RunLogFolder;
using quillane::log::RunLogFolderAtStartUp;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(RunLogFolderWindowsTest, BesideAWritablePortableCopyElseInLocalAppData) {
    const QString localAppData = u"C:/Users/dba/AppData/Local"_s;
    const struct {
        const char* what;
        LogFolderFacts facts;
        QString folder;
    } cases[] = {
        {"the portable zip on the desktop",
         {u"C:/Users/dba/Desktop/quillane-1.0.0-win64"_s, true, false, localAppData},
         u"C:/Users/dba/Desktop/quillane-1.0.0-win64"_s},
        {"installed, an ordinary user",
         {u"C:/Program Files/Quillane"_s, false, true, localAppData},
         u"C:/Users/dba/AppData/Local/Quillane"_s},
        {"installed, an administrator who could write there",
         {u"C:/Program Files/Quillane"_s, true, true, localAppData},
         u"C:/Users/dba/AppData/Local/Quillane"_s},
        {"a read-only share",
         {u"//files/tools/quillane"_s, false, false, localAppData},
         u"C:/Users/dba/AppData/Local/Quillane"_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLogFolder(c.facts), c.folder) << c.what;
    }
}

// The start-up decision on this machine's disk. Under Wine every folder can be written, as
// Program Files can by an administrator: the rule, not the permissions, keeps the log out.
TEST(RunLogFolderWindowsTest, AProgramUnderProgramFilesLogsToLocalAppData) {
    const QString localAppData =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_FALSE(localAppData.isEmpty());
    const QString ours = localAppData + u"/Quillane"_s;
    const bool hadOurs = QDir(ours).exists();

    wchar_t programFiles[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH), 0u);
    QTemporaryDir installed(QDir::fromNativeSeparators(QString::fromWCharArray(programFiles)) +
                            u"/Quillane test XXXXXX"_s);
    ASSERT_TRUE(installed.isValid());

    EXPECT_EQ(QDir::cleanPath(RunLogFolderAtStartUp(QDir::toNativeSeparators(installed.path()))),
              QDir::cleanPath(ours));
    EXPECT_TRUE(QDir(ours).exists());
    EXPECT_TRUE(
        QDir(installed.path())
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    // A writable folder elsewhere keeps the log beside it.
    QTemporaryDir portable;
    ASSERT_TRUE(portable.isValid());
    EXPECT_EQ(QDir::cleanPath(RunLogFolderAtStartUp(portable.path())),
              QDir::cleanPath(portable.path()));

    if (!hadOurs) {
        QDir(ours).removeRecursively();
    }
}

}  // namespace
