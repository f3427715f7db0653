#pragma once

// `quillane-attach [OPTIONS] FILE... | DIRECTORY...`: the window's attach without a window, every
// file judged first; with --dry-run, what would be sent.

#include <QStringList>

#include "cli/verbs.h"

namespace quillane::cli {

int AttachExec(const Verb& verb, const QStringList& arguments, Io& io);

}  // namespace quillane::cli
