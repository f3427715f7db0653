#pragma once

// Ends a program once its window is up and idle: the first time the event loop is about to wait
// for something to do after the window was first exposed (which paints it). The start-up benchmark
// times a process from exec to that moment, the same way for Quillane and for its baseline.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

namespace quillane::bench {

inline void ExitWhenIdle(QWidget& window) {
    class Watch : public QObject {
      public:
        explicit Watch(QObject* parent) : QObject(parent) {}
        bool exposed = false;

      protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
                exposed = true;
            }
            return false;
        }
    };
    auto* watch = new Watch(&window);
    window.windowHandle()->installEventFilter(watch);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     watch, [watch] {
                         if (watch->exposed) {
                             QCoreApplication::exit(0);
                         }
                     });
}

}  // namespace quillane::bench
