#pragma once

#include <QString>
#include <QStringList>

namespace quillane::ui {

// The families a font of the program asks for: `first`, then the faces tried in order for what it
// lacks. Where `first` is missing (Tahoma on Linux) DejaVu Sans, what fontconfig gives for it in a
// Latin locale, draws Latin text in every locale; Chinese takes a Simplified Chinese face (Noto
// Sans CJK SC, or Microsoft YaHei on Windows) rather than whatever the locale prefers, which under
// LANG=C is the Japanese face of Noto CJK, whose characters differ.
QStringList WithFallbackFaces(const QString& first);

}  // namespace quillane::ui
