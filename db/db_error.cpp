/*
 * Each DbError builds its joined text and UTF-8 copy once, so what() just hands out a stored
 * buffer. The free helpers take any std::exception and fall back to what() when it is not a
 * DbError.
 */
#include "db/db_error.h"

namespace quillane::db {

DbError::DbError(QString message, int serverError)
    : DbError(QStringList{std::move(message)}, serverError) {}

// Members start in declaration order, so messages_ is filled before message_ joins it: {"A", "B"}
// gives "A\r\nB".
DbError::DbError(QStringList messages, int serverError)
    : messages_(std::move(messages)),
      message_(messages_.join(QStringLiteral("\r\n"))),
      utf8_(message_.toUtf8()),
      serverError_(serverError) {}

QString MessageOf(const std::exception& error) {
    if (const auto* dbError = dynamic_cast<const DbError*>(&error)) {
        return dbError->Message();
    }
    return QString::fromUtf8(error.what());
}

QStringList MessagesOf(const std::exception& error) {
    if (const auto* dbError = dynamic_cast<const DbError*>(&error)) {
        return dbError->Messages();
    }
    return {QString::fromUtf8(error.what())};
}

int ServerErrorOf(const std::exception& error) {
    const auto* dbError = dynamic_cast<const DbError*>(&error);
    return dbError != nullptr ? dbError->ServerError() : 0;
}

}  // namespace quillane::db
