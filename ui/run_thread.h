#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "log/message_sink.h"

class QThread;

namespace quillane::ui {

// Runs one piece of work at a time (the attach run) on a thread of its own, so that the window
// keeps painting and answering while the server takes its time, and brings what the work has to
// say back to the window's thread. A message is shown there, and the work waits until the user
// has closed it, as a modal box makes its caller wait.
class RunThread : public QObject {
    Q_OBJECT
  public:
    explicit RunThread(QObject* parent = nullptr);
    // Waits for the work to end (see Abandon).
    ~RunThread() override;
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;

    // From the start of work until Finished.
    bool Running() const { return thread_ != nullptr; }

    // Starts `work` on a new thread. Does nothing while work is under way.
    void Start(std::function<void()> work);

    // `show` as the work may call it from its thread: it runs on this object's thread and the call
    // returns once it has. On this object's own thread it runs at once.
    MessageSink Shown(MessageSink show);

    // Runs `task` on this object's thread soon, without waiting for it.
    void Post(std::function<void()> task);

    // For a window going away while work runs: from now on messages return at once without being
    // shown (whatever the work logs is still logged), and this waits until the work has ended.
    void Abandon();

  signals:
    // On this object's thread, after the work has returned.
    void Finished();

  private:
    void Ended();

    // Where the run waits for a message to be closed. Shared with the messages under way, which
    // may outlive this object.
    struct Waits {
        std::mutex mutex;
        std::condition_variable changed;
        bool abandoned = false;  // guarded by mutex
    };

    QThread* thread_ = nullptr;
    std::shared_ptr<Waits> waits_;
};

}  // namespace quillane::ui
