#pragma once

#include <QString>
#include <memory>

#include "db/driver.h"

namespace quillane::db {
class Secret;
}

namespace quillane::db::odbc {

// The real server session: the platform's SQL Server ODBC driver (FreeTDS through unixODBC on
// Linux), spoken to through the wide (UTF-16) calls so that paths and names in any script reach
// the server unchanged.
class OdbcDriver final : public Driver {
  public:
    // `password`: a SQL login's password kept out of the connection text (secret.h). It goes only
    // into the text handed to the driver manager, which is wiped as soon as the driver has it.
    explicit OdbcDriver(std::shared_ptr<const Secret> password = nullptr);
    ~OdbcDriver() override;
    OdbcDriver(const OdbcDriver&) = delete;
    OdbcDriver& operator=(const OdbcDriver&) = delete;

    // Never prompts. Throws DbError with the driver's own words when no session can be made, or,
    // when FreeTDS could not encrypt as the text asked, with what is wrong with the server's
    // certificate or its encryption (tls_probe.h).
    void Open(const QString& connectionText) override;
    void Close() noexcept override;
    // False as soon as the driver knows the server has dropped the session, so that the next
    // query opens a fresh one.
    bool IsOpen() const override;
    ResultSet Execute(const QString& statement) override;
    QString ServerVersion() const override;

  private:
    struct Session;
    std::shared_ptr<const Secret> password_;
    std::unique_ptr<Session> session_;
};

}  // namespace quillane::db::odbc
