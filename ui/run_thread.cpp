#include "ui/run_thread.h"

#include <QThread>
#include <exception>
#include <memory>

#include "db/db_error.h"
#include "ui/message_boxes.h"

namespace quillane::ui {

RunThread::RunThread(QObject* parent) : QObject(parent), waits_(std::make_shared<Waits>()) {}

RunThread::~RunThread() {
    Abandon();
}

void RunThread::Start(std::function<void()> work) {
    if (thread_ != nullptr) {
        return;
    }
    {
        const std::lock_guard lock(waits_->mutex);
        waits_->abandoned = false;
    }
    thread_ = QThread::create([this, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& error) {
            // The run reports its own failures entry by entry; anything else is shown as the
            // window shows an error that escapes a handler.
            Post([message = db::MessageOf(error)] { ShowErrorBox(message); });
        }
    });
    // Emitted on the run's thread, handled on this one.
    connect(thread_, &QThread::finished, this, &RunThread::Ended);
    thread_->start();
}

void RunThread::Ended() {
    if (thread_ == nullptr) {
        return;
    }
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    emit Finished();
}

void RunThread::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

MessageSink RunThread::Shown(MessageSink show) {
    return [this, show = std::move(show)](const QString& text) {
        if (QThread::currentThread() == thread()) {
            show(text);
            return;
        }
        // Shared with the task below, which may outlive this call (a window going away while
        // its box is open lets the run go on at once).
        const std::shared_ptr<Waits> waits = waits_;
        auto answered = std::make_shared<bool>(false);
        {
            const std::lock_guard lock(waits->mutex);
            if (waits->abandoned) {
                return;
            }
        }
        Post([show, text, waits, answered] {
            // However the box ends, the run goes on.
            struct Answer {
                Waits& waits;
                bool& answered;
                ~Answer() {
                    {
                        const std::lock_guard lock(waits.mutex);
                        answered = true;
                    }
                    waits.changed.notify_all();
                }
            } const answer{*waits, *answered};
            show(text);
        });
        std::unique_lock lock(waits->mutex);
        waits->changed.wait(lock, [&] { return *answered || waits->abandoned; });
    };
}

void RunThread::Abandon() {
    {
        const std::lock_guard lock(waits_->mutex);
        waits_->abandoned = true;
    }
    waits_->changed.notify_all();
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
}

}  // namespace quillane::ui
