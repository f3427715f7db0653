#include "db/secret.h"

#include <cstddef>

namespace quillane::db {
namespace {

// Through a volatile pointer, so that the stores are not dropped as dead before the free.
template <typename Char>
void Overwrite(Char* data, qsizetype size) {
    volatile Char* p = data;
    for (qsizetype i = 0; i < size; ++i) {
        p[i] = Char{};
    }
}

}  // namespace

void Wipe(QString& text) {
    // data() on a shared string would make a copy of its own and overwrite that; a shared buffer
    // is somebody else's to wipe.
    if (text.isDetached()) {
        Overwrite(reinterpret_cast<char16_t*>(text.data()), text.size());
    }
    text.clear();
}

void Wipe(QByteArray& bytes) {
    if (bytes.isDetached()) {
        Overwrite(bytes.data(), bytes.size());
    }
    bytes.clear();
}

}  // namespace quillane::db
