#pragma once

#include <QString>
#include <QStringView>

namespace quillane::db {

// Removes leading and trailing characters whose code is 32 or lower: blanks and control
// characters alike. Every value read from a control or a result column is cleaned this way, and
// so is every value of a connection text; this is the one place the rule is kept.
QString Trim(QStringView text);

}  // namespace quillane::db
