// The two files the test server leaves for tests to read.
//
// Transcript: one record per batch received and one per login answered, in arrival order:
//   "BATCH <n> BYTES <len> LOGIN <login>\n" <len bytes of UTF-8 text> "\n"
//   "LOGIN <session> AUTH <SQL|KERBEROS|NONE> ENCRYPTION <FULL|LOGIN|NONE> ERROR <number>
//    STATE <state> BYTES <len> USER <user>\n" <len bytes of UTF-8 text> "\n"   (one line)
// A batch's text is the batch exactly as sent; unpaired UTF-16 surrogates are kept as their
// 3-byte generalized UTF-8 form, so every batch reads back to the same UTF-16 it arrived as.
// A login's session is the server's number for the connection (its SPID); AUTH NONE is a
// connection turned away in pre-login, before it could log in; ENCRYPTION says what TLS covered
// (the whole session, the login packet alone, nothing); ERROR and STATE are 0 for a login that
// succeeded, otherwise the error and the state SQL Server's error log gives it (the client is
// told state 1 whatever the cause), and the text is the error log's line for it.
//
// Databases: one line per attached database, "name\tfile1\tfile2...\n", UTF-8, rewritten
// whole (write then rename) after every successful attach. The files are those the database
// holds: as the statement named them, then a log found where the primary file records it or
// rebuilt. A name or path may hold any character SQL Server allows, tab and line breaks included,
// so within a field a backslash, tab, CR and LF are written as \\, \t, \r and \n; nothing else
// is escaped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tdsfiles {

struct TranscriptRecord {
    long long number = 0;
    std::string login;
    std::u16string text;
};

struct LoginRecord {
    long long session = 0;
    std::string auth;        // "SQL", "KERBEROS" or "NONE"
    std::string encryption;  // "FULL", "LOGIN" or "NONE"
    int error = 0;
    int state = 0;
    std::string user;  // the SQL login or the Kerberos principal
    std::string log;   // the error log's line for a refusal; empty for a login that succeeded
};

std::string FormatTranscriptRecord(long long number, const std::string& login,
                                   std::u16string_view text);
std::string FormatLoginRecord(const LoginRecord& login);
// Read every complete record of their kind; a record cut short at the end of the file is left
// out.
std::vector<TranscriptRecord> ReadTranscript(const std::filesystem::path& file);
std::vector<LoginRecord> ReadLogins(const std::filesystem::path& file);

std::string FormatDatabases(const std::vector<std::vector<std::u16string>>& rows);
std::vector<std::vector<std::u16string>> ParseDatabases(std::string_view text);
std::vector<std::vector<std::u16string>> ReadDatabases(const std::filesystem::path& file);

}  // namespace tdsfiles
