// Quillane's own start-up, exactly as the program runs it (the real driver, Qt's translations, the
// log folder, the Silver style, the window in the working directory), ending once the window is
// up and idle. The start-up benchmark (window_bench) times it as a whole process.
#include <memory>

#include "db/odbc/odbc_driver.h"
#include "exit_when_idle.h"
#include "ui/program.h"

int main(int argc, char** argv) {
    return quillane::ui::RunProgram(
        argc, argv, [] { return std::make_unique<quillane::db::odbc::OdbcDriver>(); },
        [](QWidget& window) { quillane::bench::ExitWhenIdle(window); });
}
