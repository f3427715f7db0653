#include "ui/fonts.h"

namespace quillane::ui {

QStringList WithFallbackFaces(const QString& first) {
    return {first, QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Microsoft YaHei")};
}

}  // namespace quillane::ui
