// The start-up benchmark's baseline: a minimal Qt Widgets program that shows the names of the
// working directory's "*.mdf" files, sorted without regard to letter case, in a list, and ends
// once its window is up and idle, timed the same way as Quillane's start-up. Its list is told that
// every row is as high as the first, as any list of thousands of one-line names should be: without
// that, Qt lays out every name to size the rows, and the baseline would be slower than it needs.
#include <QApplication>
#include <QDir>
#include <QListWidget>

#include "exit_when_idle.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QListWidget list;
    list.setUniformItemSizes(true);
    list.addItems(QDir::current().entryList({QStringLiteral("*.mdf")}, QDir::Files,
                                            QDir::Name | QDir::IgnoreCase));
    list.resize(706, 528);
    list.show();
    quillane::bench::ExitWhenIdle(list);
    return app.exec();
}
