#pragma once

#include <QApplication>

namespace quillane::ui {

// The program's application object, carrying its icon. A failure that leaves an event handler (a
// directory that cannot be read, met by the tree's double-click or the path box's dialog) ends up
// here: it is shown in the error box and the window carries on with the next event. Slots that
// signals call show their failures themselves: an exception must not unwind through a signal.
class Application : public QApplication {
    Q_OBJECT
  public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quillane::ui
