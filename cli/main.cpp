// quillane-attach: the command line beside the window.

#include <QCoreApplication>

#include "cli/standard_streams.h"
#include "cli/verbs.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        quillane::cli::StandardStreams streams;
        quillane::cli::Io io{streams.Out(), streams.Err(), streams.ErrIsTerminal()};
        // On Windows Qt builds the arguments from GetCommandLineW, as UTF-16, not from `argv`:
        // file names outside the ANSI code page arrive whole.
        status = quillane::cli::Run(QCoreApplication::arguments(), io);
    }
    return status;
}
