#include <memory>

#include "db/odbc/odbc_driver.h"
#include "ui/program.h"

int main(int argc, char** argv) {
    return quillane::ui::RunProgram(
        argc, argv, [] { return std::make_unique<quillane::db::odbc::OdbcDriver>(); });
}
