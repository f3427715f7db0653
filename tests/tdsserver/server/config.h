// How the test server was started (its command line) and what it says it is: the options every
// other room reads, the server's name and database version, and its stderr log.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tdsserver {

inline constexpr int kServerDatabaseVersion = 904;  // SQL Server 2019 writes and opens up to 904
// The oldest version SQL Server 2019 still upgrades as it attaches: 2008's (mdf/versions.cpp).
inline constexpr int kServerOldestVersion = 655;
inline constexpr char16_t kServerName[] = u"QUILLANE-TEST";
inline constexpr int kExitPortTaken = 2;  // exit status when --port is in use

struct Config {
    int port = 0;
    std::string keytab;
    std::map<std::string, std::string> sqlLogins;  // user -> password (may be empty)
    // Logins that exist on the server but do not log in here (--server-login): owners to be.
    std::vector<std::string> serverLogins;
    // Encryption (tls.h): offered in pre-login with a certificate and its key; with tlsRequired a
    // client that will not encrypt is turned away before its login.
    std::string tlsCert;
    std::string tlsKey;
    bool tlsRequired = false;
    std::string transcriptPath;
    std::string databasesPath;
    // SQL Server's default log directory: where FOR ATTACH rebuilds a log it cannot find.
    std::string logDir;
    // Fault injection (faults.h).
    int closeAfter = -1;
    int delayMs = 0;
    long long delayBatch = -1;  // with delayMs: only this batch (counted from 1) waits
    int statementDelayMs = 0;   // every statement of every batch waits this long before it runs
    int exitAfter = -1;
    bool refuseLogins = false;
    // Windows drives as a Windows client under Wine sees this machine: 'Z' -> "/" makes
    // "Z:\srv\a.mdf" the file /srv/a.mdf. Statements, messages and the databases file keep the
    // client's own spelling.
    std::map<char, std::string> drives;
    // Directories as a server in a container sees its volumes: "/var/opt/mssql/restore" ->
    // "/tmp/restore" makes "/var/opt/mssql/restore/a.mdf" the file /tmp/restore/a.mdf. The
    // client's spelling is kept everywhere else, as for drives.
    std::vector<std::pair<std::string, std::string>> volumes;
    // --service-account UID[:GID]: files are opened with that user's rights, as SQL Server opens
    // them with its service account's, not the rights of whoever started it. -1: the server's own.
    long serviceUid = -1;
    long serviceGid = -1;
    // --drop-after-attach: once an attach is carried out, the connection is dropped unanswered,
    // as a session that dies while CREATE DATABASE runs leaves the client not knowing.
    bool dropAfterAttach = false;
};

// Set once by ParseArgs before any session starts; read-only afterwards.
const Config& Options();
void ParseArgs(int argc, char** argv);

// One line on stderr, prefixed with the program's name.
void Log(const std::string& text);

}  // namespace tdsserver
