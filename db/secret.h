#pragma once

#include <QByteArray>
#include <QString>

namespace quillane::db {

// Overwrites the characters of `text` in place, where no other string shares them, and empties
// it. Used on every buffer of ours that held a password, so that freed memory does not keep it.
void Wipe(QString& text);
void Wipe(QByteArray& bytes);

// A SQL login's password, held in one place for as long as sessions may have to be opened with it
// and overwritten when dropped. It never goes into a connection text: the ODBC driver puts it into
// the text it hands the driver manager and wipes that too (odbc_driver.h).
//
// Reads from several threads at once are safe; Clear() only once no session is being opened.
class Secret {
  public:
    explicit Secret(QString value) : value_(std::move(value)) {}
    ~Secret() { Clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const QString& Value() const { return value_; }
    void Clear() { Wipe(value_); }

  private:
    QString value_;
};

}  // namespace quillane::db
