// inspect, the dry run and the attach run never disagree, and the server agrees with them: every
// row of the generated table goes through all three with quillane-attach, the attach through the
// real client stack (unixODBC, FreeTDS, a Kerberos ticket from the test KDC) to the loopback test
// server, and what the judge refused is sent to the server by hand to hear its own answer.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <iostream>
#include <set>

#include "db/odbc/connection_mapping.h"
#include "engine/server_connection.h"
#include "inspect_table.h"
#include "kdc_env.h"
#include "support/expected_statements.h"
#include "support/qt_printers.h"
#include "test_server.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Root reads any file whatever its permission bits say. To see what a user who may not read a
// file sees, and what a server running as such a user answers, this process gives up the two
// capabilities that allow it (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): from its own sets and from
// the bounding set, so the test server and quillane-attach, started afterwards, lack them too.
// False when the process may not give them up.
bool ReadOnlyWhatPermissionsAllow() {
    if (::geteuid() != 0) {
        return true;
    }
    constexpr int kCaps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    for (const int cap : kCaps) {
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
            return false;
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0) {
        return false;
    }
    for (const int cap : kCaps) {
        const auto bit = ~(1u << (cap % 32));
        data[cap / 32].effective &= bit;
        data[cap / 32].permitted &= bit;
        data[cap / 32].inheritable &= bit;
    }
    return ::syscall(SYS_capset, &header, data.data()) == 0;
}

struct Diagnostic {
    int native;
    QString text;
    QString state;
};

SQLWCHAR* Wide(const QString& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<QChar*>(text.constData()));
}

// One session with the server through the ODBC driver manager, keeping every diagnostic record
// a statement brings (the native error is the server's message number).
class Session {
  public:
    explicit Session(const QString& connectionString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        const SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, Wide(connectionString), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        connected_ = SQL_SUCCEEDED(rc);
        if (!connected_) {
            for (const Diagnostic& d : Records(SQL_HANDLE_DBC, dbc_)) {
                error_ += d.text + u'\n';
            }
        }
    }
    ~Session() {
        if (connected_) {
            SQLDisconnect(dbc_);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    bool Connected() const { return connected_; }
    const QString& Error() const { return error_; }

    std::vector<Diagnostic> Execute(const QString& statement) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
        std::vector<Diagnostic> all;
        SQLRETURN rc = SQLExecDirectW(stmt, Wide(statement), SQL_NTS);
        while (rc != SQL_NO_DATA && rc != SQL_INVALID_HANDLE) {
            for (Diagnostic& d : Records(SQL_HANDLE_STMT, stmt)) {
                all.push_back(std::move(d));
            }
            if (rc == SQL_ERROR && all.empty()) {
                break;
            }
            rc = SQLMoreResults(stmt);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return all;
    }

  private:
    static std::vector<Diagnostic> Records(SQLSMALLINT type, SQLHANDLE handle) {
        std::vector<Diagnostic> records;
        for (SQLSMALLINT i = 1;; ++i) {
            std::array<SQLWCHAR, 6> state{};
            std::array<SQLWCHAR, 2048> text{};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state.data(), &native, text.data(),
                                              static_cast<SQLSMALLINT>(text.size()), &length))) {
                return records;
            }
            records.push_back(
                {static_cast<int>(native),
                 QString(reinterpret_cast<const QChar*>(text.data()),
                         std::min<qsizetype>(length, static_cast<qsizetype>(text.size()) - 1)),
                 QString(reinterpret_cast<const QChar*>(state.data()), 5)});
        }
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    QString error_;
};

using testsupport::AttachSql;

// Runs quillane-attach; one JSON object per entry on standard output.
QList<QJsonObject> Program(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QUILLANE_ATTACH_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    QList<QJsonObject> objects;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            objects << QJsonDocument::fromJson(line).object();
        }
    }
    EXPECT_EQ(objects.size(), 1) << arguments.join(u' ').toStdString() << "\n"
                                 << process.readAllStandardError().toStdString();
    return objects;
}

// The error numbers that say why: the errors, not the informational messages (state 01), without
// the follow-ups that only say the statement failed (1802 "CREATE DATABASE failed", 1813 "Could
// not open new database") unless 1813 is all there is; 5120 with the operating system error it
// quotes.
std::set<QString> Causes(const std::vector<Diagnostic>& diagnostics) {
    std::set<QString> causes;
    bool couldNotOpen = false;
    for (const Diagnostic& d : diagnostics) {
        if (d.state.startsWith(u"01"_s) || d.native == 0) {
            continue;
        }
        if (d.native == 1802 || d.native == 1813) {
            couldNotOpen = couldNotOpen || d.native == 1813;
            continue;
        }
        QString cause = QString::number(d.native);
        if (d.native == 5120) {
            const qsizetype at = d.text.indexOf(u"Operating system error "_s);
            cause += u'/' + d.text.mid(at + 23).section(u':', 0, 0);
        }
        causes.insert(cause);
    }
    if (causes.empty() && couldNotOpen) {
        causes.insert(u"1813"_s);
    }
    return causes;
}

// "5120/2", "948", or "" for none: an error object of inspect's, or a verdict.
QString Cause(const QJsonValue& error) {
    if (!error.isObject()) {
        return {};
    }
    QString cause = QString::number(error[u"number"_s].toInt());
    if (error[u"number"_s].toInt() == 5120) {
        cause += u'/' + QString::number(error[u"osError"_s].toInt());
    }
    return cause;
}

QString Expected(const inspecttable::Row& row) {
    if (row.error == 0) {
        return {};
    }
    return row.error == 5120 ? u"5120/"_s + QString::number(row.osError)
                             : QString::number(row.error);
}

// Every row of the table three ways, and the server's own answer: inspect, the dry run and a real
// attach (all through the real client stack to the test server, which poses as SQL Server 2019)
// give the same verdict and the same error number, and the statement they would have sent gets
// that error from the server.
TEST(ThreeWays, InspectTheDryRunAndTheAttachAgreeWithEachOtherAndTheServer) {
    ASSERT_TRUE(testkdc::Ready()) << "the test KDC is not running: run through ctest, which "
                                     "starts the kdc fixture";
    testkdc::UseTicket();
    const bool asUser = ReadOnlyWhatPermissionsAllow();

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const inspecttable::Table table = inspecttable::MakeTable(QDir(temp.path()).canonicalPath());

    testsrv::TestServer server({.drives = table.drives});
    const QString address = u"127.0.0.1,"_s + QString::number(server.Port());
    Session session(quillane::db::odbc::ToOdbcConnection(
                        quillane::engine::ComposeConnectionText(u"sa"_s, address))
                        .text);
    ASSERT_TRUE(session.Connected()) << session.Error().toStdString();
    const QStringList release{u"--release"_s, u"2019"_s};

    std::set<QString> attachedHere;
    for (const inspecttable::Row& row : table.rows) {
        SCOPED_TRACE(row.label);
        if (row.unreadable && !asUser) {
            std::cout << "[ skipped  ] " << row.label
                      << ": running as root and cannot give up reading every file\n";
            continue;
        }
        const QString expected = Expected(row);
        const QJsonObject inspected = Program(QStringList{u"inspect"_s, u"--json"_s} + release +
                                              row.options + QStringList{row.argument})
                                          .value(0);
        const QJsonObject planned = Program(QStringList{u"--dry-run"_s, u"--json"_s} + release +
                                            row.options + QStringList{row.argument})
                                        .value(0);
        const QJsonObject attached = Program(QStringList{u"--json"_s, u"--server"_s, address} +
                                             row.options + QStringList{row.argument})
                                         .value(0);

        EXPECT_EQ(Cause(inspected[u"error"_s]), expected);
        EXPECT_EQ(inspected[u"ready"_s].toBool(), expected.isEmpty());
        EXPECT_EQ(Cause(planned[u"verdict"_s]), expected);
        EXPECT_EQ(planned[u"status"_s].toString(), expected.isEmpty() ? u"planned"_s : u"failed"_s);
        EXPECT_EQ(Cause(attached[u"verdict"_s]), expected);
        EXPECT_EQ(attached[u"error"_s][u"number"_s].toInt(), row.error);
        if (expected.isEmpty()) {
            EXPECT_EQ(attached[u"status"_s].toString(), u"attached"_s)
                << QJsonDocument(attached).toJson().toStdString();
            attachedHere.insert(inspected[u"databaseName"_s].toString());
            continue;
        }
        // Refused before anything was sent; the server answers the statement the same way.
        EXPECT_EQ(attached[u"status"_s].toString(), u"failed"_s);
        EXPECT_FALSE(attached[u"sent"_s].toBool());
        QString sql = inspected[u"statement"_s].toString();
        if (sql.isEmpty()) {
            sql = AttachSql(u"row_"_s + QString::fromStdString(row.label),
                            {inspected[u"file"_s].toString()});
        }
        const std::vector<Diagnostic> answer = session.Execute(sql);
        QStringList said;
        for (const Diagnostic& d : answer) {
            said << QString::number(d.native) + u' ' + d.text;
        }
        EXPECT_EQ(Causes(answer), std::set<QString>{expected}) << sql.toStdString() << "\n"
                                                               << said.join(u'\n').toStdString();
    }
    // Exactly the databases the three called ready were attached.
    std::set<QString> onServer;
    for (const auto& db : server.Databases()) {
        onServer.insert(QString::fromStdU16String(db.front()));
    }
    EXPECT_EQ(onServer, attachedHere);
}

}  // namespace
