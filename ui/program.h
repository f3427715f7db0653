#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace quillane::db {
class Driver;
}

namespace quillane::ui {

// The program from start to end, as main() runs it: the application object, Qt's own texts in the
// window's language, the log folder, the Silver style and the window over the driver `makeDriver`
// gives, until the window is closed. Returns the exit status. `shown`, when given, is told once
// the window is shown (the start-up benchmark ends the program when it is idle).
int RunProgram(int& argc, char** argv,
               const std::function<std::unique_ptr<db::Driver>()>& makeDriver,
               const std::function<void(QWidget& window)>& shown = {});

}  // namespace quillane::ui
