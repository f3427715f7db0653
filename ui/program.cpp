#include "ui/program.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <exception>

#include "db/db_error.h"
#include "db/driver.h"
#include "log/log_folder.h"
#include "ui/application.h"
#include "ui/frm_attach.h"
#include "ui/message_boxes.h"
#include "ui/qt_translation.h"
#include "ui/style.h"

namespace quillane::ui {

int RunProgram(int& argc, char** argv,
               const std::function<std::unique_ptr<db::Driver>()>& makeDriver,
               const std::function<void(QWidget& window)>& shown) {
    // Qt 6 scales by each monitor's density by itself (per monitor on Windows).
    Application app(argc, argv);
    // Qt's dialogs and buttons in the window's language; the log where this user can write it.
    QTranslator qtTexts;
    InstallQtTranslation(qtTexts, QLocale::system());
    const QString logFolder = log::RunLogFolderAtStartUp(QCoreApplication::applicationDirPath());
    ApplyStyle(QString::fromUtf16(kStyleName));
    try {
        TfrmAttach frmAttach(makeDriver(), logFolder);
        frmAttach.show();
        if (shown) {
            shown(frmAttach);
        }
        return app.exec();
    } catch (const std::exception& error) {
        // Only the window's own creation gets here (an unreadable working directory); errors
        // of its handlers are shown by the handlers or the application, and the window carries
        // on.
        ShowErrorBox(db::MessageOf(error));
        return 1;
    }
}

}  // namespace quillane::ui
