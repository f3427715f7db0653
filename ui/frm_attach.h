#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "db/connection.h"
#include "db/query.h"
#include "engine/attach_run.h"
#include "log/message_sink.h"
#include "log/run_log.h"
#include "ui/run_thread.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShortcut;
class QTableView;
class QToolButton;

namespace quillane::db {
class Driver;
}

namespace quillane::ui {

class DirectoryList;
class QueryModel;
class RecordNavigator;

// The program's one window. It builds the controls, owns the connection, the two queries, the
// run log and the attach run, and wires each event to its handler; what the handlers do lives in
// the engine and in the browsing helpers.
//
// The attach run goes on a thread of its own (RunThread), one run at a time: the window keeps
// painting and answering, shows how far the run is in its title and can stop it between entries.
// While it runs, everything that would change what the run works with (the connection, the attach
// list's entries, the directory) is greyed, and the grid and the navigator leave the check query
// to the run.
class TfrmAttach : public QWidget {
    Q_OBJECT
  public:
    // Shows the open dialog with `filter` (a Qt name filter); the chosen file, or empty when the
    // user cancels.
    using OpenDialog = std::function<QString(const QString& filter)>;

    // Where the window meets the user outside its own controls. Empty members mean the real
    // thing: the modal message box and a file dialog.
    struct Seams {
        MessageSink showMessage;
        OpenDialog openDialog;
    };

    // The open dialog's one filter: shown as "*.mdf(数据库文件)", matching "*.mdf".
    static const QString kOpenFilter;
    // The path box's hover hint.
    static const QString kPathHint;
    // What Esc or closing the window asks during a run.
    static const QString kStopQuestion;
    // The window's title between runs.
    static const QString kTitle;

    // The day's log goes to Logs in `logFolder` (log::RunLogFolderAtStartUp decides it).
    TfrmAttach(std::unique_ptr<db::Driver> driver, QString logFolder, QWidget* parent = nullptr,
               Seams seams = {});
    ~TfrmAttach() override;

    // The handlers, one per event.
    void FormCreate();
    void SBAttachDbClick();
    void BtnConnectClick();
    void DriverChange();
    void DirChange();
    void OnDblClick();
    void Button1Click();
    void Button2Click();
    void EdtpathChange();

    db::Connection& Connection() { return AdoCnn; }
    db::Query& CheckQuery() { return ADOQAttach; }

    // From the press of the attach button until RunFinished.
    bool Running() const { return runThread_.Running(); }

    // The title during a run: "正在附加 3/40：库存" while the third of 40 entries, 库存.mdf, is
    // under way.
    static QString ProgressTitle(qsizetype index, qsizetype count, const QString& entry);

  signals:
    // A run has ended, with every entry handled or stopped; the controls answer again.
    void RunFinished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // During a run, closing asks whether to stop; the window closes once the run has stopped.
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void Wire();
    static void ShowNames(QListWidget* list, const QStringList& names);
    void SetDriverTo(const QString& directory);
    void QueryChanged();
    void FollowQuery();
    void FitGridColumns();
    // The message box as the engine and the log show it, on the window's thread: during a run the
    // grid catches up first (the run waits meanwhile), since the box lets the window repaint.
    void ShowMessage(const QString& text);

    // The attach run of `entries` from `directory` on the run's thread.
    void StartRun(const QStringList& entries, const QString& directory);
    void RunEnded();
    // Greys (or restores) every control that would change what a run works with.
    void ShowRunning(bool running);
    // Esc or a close during a run: asks "停止附加？"; on Yes no further entry starts. True for Yes.
    bool AskToStop();

    MessageSink showMessage_;
    OpenDialog openDialog_;

    db::Connection AdoCnn;
    db::Query ADOQAttach;
    db::Query ADOQAdd;
    // Before the log and the run, whose messages it carries to the window's thread.
    RunThread runThread_;
    log::RunLog runLog_;
    engine::AttachRun attachRun_;
    // Read by the run before each entry.
    std::atomic<bool> stop_{false};
    bool closeAfterRun_ = false;

    QComboBox* Driver = nullptr;
    DirectoryList* Dir = nullptr;
    QListWidget* FileListBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QListWidget* FileName = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EdtServer = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EdtUser = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EdtPass = nullptr;
    QPushButton* BtnConnect = nullptr;
    QToolButton* SBAttachDb = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edtpath = nullptr;
    RecordNavigator* DBNavigator1 = nullptr;
    QTableView* DBGrid1 = nullptr;
    QueryModel* gridModel_ = nullptr;
    QShortcut* stopKey_ = nullptr;
    // Where the keyboard focus was before a run greyed the controls, and where that left it.
    QPointer<QWidget> focusBeforeRun_;
    QPointer<QWidget> focusDuringRun_;
    // While a run walks the check query: the grid and the navigator do not follow it, and the grid
    // does not move it.
    bool gridHeld_ = false;
};

}  // namespace quillane::ui
