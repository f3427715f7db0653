// The texts of SQL Server's messages.
//
// Where each comes from (number, severity and wording; the state where one was published):
// - Microsoft's lists of database engine errors (learn.microsoft.com, "Database engine events and
//   errors", the pages for 0-999, 1000-1999 and 5000-5999): the wording and severity of 948 (20),
//   950 (20), 1801, 1802, 1813 (16), 5111 (10), 5113 (10), 5120, 5170, 5171, 5172, 5173 (16).
// - States as SQL Server prints them in published transcripts: 948 state 1 and 1813 state 2
//   (Andrey Zavadskiy, "Implicit Database Upgrade and Internal Database Version Numbers", 2015;
//   a FOR ATTACH_REBUILD_LOG of Northwind on SQL Server 2019 in a public script: 5111, 5113 and
//   1813 state 2, in that order). No state was found published for 950 or 5113: state 1.
// - 950's text with version 539 as SQL Server 2012 answers an attach of a SQL Server 2000 file
//   (mysitepanel.net knowledge base a302); SQL Server 2016 and later answer 611/612 the same way.
// - The operating system's words inside 5120 are Windows' own (learn.microsoft.com, "System
//   Error Codes (0-499)": 2 ERROR_FILE_NOT_FOUND, 3 ERROR_PATH_NOT_FOUND, 5 ERROR_ACCESS_DENIED,
//   32 ERROR_SHARING_VIOLATION), as in ../notes/sqlserver-messages.md.
// - A file named twice in one CREATE DATABASE: no published text was found. The second naming
//   meets the file the first one holds open, so the server answers as it does for any file in use
//   (5120 with operating system error 32, then 1802), its present answer for a held file.
#include "messages.h"

#include "config.h"
#include "mdf/mdf.h"

namespace tdsserver {

void Put(Writer& w, const SqlMessage& m, std::int32_t line) {
    MessageToken(w, m.severity > 10, m.number, m.state, m.severity, m.text, line);
}

std::u16string Decimal(long long n) {
    return mdf::FromUtf8(std::to_string(n));
}

SqlMessage UnableToOpen(const std::u16string& path, int osError) {
    std::u16string why;
    switch (osError) {
        case 2:
            why = u"2(The system cannot find the file specified.)";
            break;
        case 3:
            why = u"3(The system cannot find the path specified.)";
            break;
        case 5:
            why = u"5(Access is denied.)";
            break;
        case 267:
            why = u"267(The directory name is invalid.)";
            break;
        default:
            why =
                u"32(The process cannot access the file because it is being used by another "
                u"process.)";
            break;
    }
    return {5120, 101, 16,
            u"Unable to open the physical file \"" + path + u"\". Operating system error " +
                Decimal(osError) + u": \"" + why + u"\"."};
}

SqlMessage NotPrimaryFile(const std::u16string& path) {
    return {5171, 1, 16, path + u" is not a primary database file."};
}

SqlMessage BadFileHeader(const std::u16string& path, std::u16string_view property) {
    return {5172, 15, 16,
            u"The header for file '" + path + u"' is not a valid database file header. The " +
                std::u16string(property) + u" property is incorrect."};
}

SqlMessage TooNew(const std::u16string& name, int version) {
    return {948, 1, 20,
            u"The database '" + name + u"' cannot be opened because it is version " +
                Decimal(version) + u". This server supports version " +
                Decimal(kServerDatabaseVersion) +
                u" and earlier. A downgrade path is not supported."};
}

SqlMessage TooOld(const std::u16string& name, int version) {
    return {950, 1, 20,
            u"Database '" + name + u"' cannot be upgraded because its non-release version (" +
                Decimal(version) +
                u") is not supported by this version of SQL Server. You cannot open a database "
                u"that is incompatible with this version of sqlservr.exe. You must re-create the "
                u"database."};
}

SqlMessage PrincipalNotFound(const std::u16string& login) {
    return {15151, 1, 16,
            u"Cannot find the principal '" + login +
                u"', because it does not exist or you do not have permission."};
}

SqlMessage DatabaseNotFound(const std::u16string& name) {
    return {15151, 1, 16,
            u"Cannot find the database '" + name +
                u"', because it does not exist or you do not have permission."};
}

SqlMessage AlreadyExists(const std::u16string& name) {
    return {1801, 3, 16,
            u"Database '" + name + u"' already exists. Choose a different database name."};
}

SqlMessage FilesNotCreated() {
    return {1802, 4, 16,
            u"CREATE DATABASE failed. Some file names listed could not be created. Check related "
            u"errors."};
}

SqlMessage CouldNotOpenNew(const std::u16string& name) {
    return {1813, 2, 16,
            u"Could not open new database '" + name + u"'. CREATE DATABASE is aborted."};
}

SqlMessage FilesDoNotMatch() {
    return {5173, 1, 16,
            u"One or more files do not match the primary file of the database. If you are "
            u"attempting to attach a database, retry the operation with the correct files. If "
            u"this is an existing database, the file may be corrupted and should be restored from "
            u"a backup."};
}

SqlMessage FileActivationFailure(const std::u16string& path) {
    return {5111, 1, 10,
            u"File activation failure. The physical file name \"" + path + u"\" may be incorrect."};
}

SqlMessage LogCannotBeRebuilt() {
    return {5113, 1, 10,
            u"The log cannot be rebuilt because there were open transactions/users when the "
            u"database was shutdown, no checkpoint occurred to the database, or the database was "
            u"read-only. This error could occur if the transaction log file was manually deleted "
            u"or lost due to a hardware or environment failure."};
}

SqlMessage NewLogFileCreated(const std::u16string& path) {
    return {5182, 1, 10, u"New log file '" + path + u"' was created."};
}

SqlMessage FileAlreadyExists(const std::u16string& path) {
    return {5170, 1, 16,
            u"Cannot create file '" + path +
                u"' because it already exists. Change the file path or the file name, and retry "
                u"the operation."};
}

SqlMessage CreateFileFailed(const std::u16string& path) {
    return {5123, 1, 16,
            u"CREATE FILE encountered operating system error 3(The system cannot find the path "
            u"specified.) while attempting to open or create the physical file '" +
                path + u"'."};
}

SqlMessage DbccDone() {
    return {2528, 1, 0,
            u"DBCC execution completed. If DBCC printed error messages, contact your system "
            u"administrator."};
}

SqlMessage DatabaseDoesNotExist(const std::u16string& name) {
    return {
        911, 1, 16,
        u"Database '" + name + u"' does not exist. Make sure that the name is entered correctly."};
}

SqlMessage CannotOpenRequestedDatabase(const std::u16string& name) {
    return {4060, 1, 11,
            u"Cannot open database \"" + name + u"\" requested by the login. The login failed."};
}

SqlMessage LoginFailed(const std::u16string& login) {
    return {18456, 1, 14, u"Login failed for user '" + login + u"'."};
}

SqlMessage UntrustedDomain() {
    return {18452, 1, 14,
            u"Login failed. The login is from an untrusted domain and cannot be used with "
            u"Integrated authentication."};
}

namespace {

LoginRefusal Refusal(const std::u16string& login, std::uint8_t state, std::u16string_view reason,
                     const std::u16string& client) {
    std::u16string log = u"Login failed for user '" + login + u"'.";
    if (!reason.empty())
        log += u" Reason: " + std::u16string(reason);
    return {LoginFailed(login), state, log + u" [CLIENT: " + client + u"]"};
}

}  // namespace

LoginRefusal UnknownLogin(const std::u16string& login, const std::u16string& client) {
    return Refusal(login, 5, u"Could not find a login matching the name provided.", client);
}

LoginRefusal WrongPassword(const std::u16string& login, const std::u16string& client) {
    return Refusal(login, 8, u"Password did not match that for the login provided.", client);
}

LoginRefusal EmptyPassword(const std::u16string& login, const std::u16string& client) {
    return Refusal(login, 122, u"", client);
}

LoginRefusal DatabaseNotOpened(const std::u16string& login, const std::u16string& database,
                               const std::u16string& client) {
    return Refusal(login, 38,
                   u"Failed to open the explicitly specified database '" + database + u"'.",
                   client);
}

LoginRefusal LoginRefused(const std::u16string& login, const std::u16string& client) {
    return Refusal(login, 1, u"", client);
}

LoginRefusal KerberosRefused() {
    return {UntrustedDomain(), 1, UntrustedDomain().text};
}

SqlMessage ChangedDatabase(const std::u16string& name, std::uint8_t state) {
    return {5701, state, 0, u"Changed database context to '" + name + u"'."};
}

SqlMessage ChangedLanguage() {
    return {5703, 1, 0, u"Changed language setting to us_english."};
}

}  // namespace tdsserver
