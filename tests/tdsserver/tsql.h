// The T-SQL subset the test server understands, compiled the way SQL Server compiles a batch:
// the whole batch is tokenised and parsed before any of it runs, so one syntax error anywhere
// means nothing runs.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tsql {

struct SyntaxError {
    std::int32_t number = 102;
    std::uint8_t state = 1;
    std::uint8_t severity = 15;
    std::u16string text;
    std::int32_t line = 1;
};

struct DbccCheckPrimaryFile {
    std::u16string path;
    int option = 0;
};

// A file of a FILEGROUP … CONTAINS FILESTREAM: a container (a folder), known by its logical name.
struct FilestreamContainer {
    std::u16string group;
    std::u16string name;
    std::u16string path;
};

struct CreateDatabaseForAttach {
    std::u16string name;
    std::vector<std::u16string> files;  // data files in order, then LOG ON files
    std::vector<FilestreamContainer> containers;
    bool rebuildLog = false;  // FOR ATTACH_REBUILD_LOG
    // WITH ENABLE_BROKER, NEW_BROKER or ERROR_BROKER_CONVERSATIONS after FOR ATTACH, as written
    // (upper case); empty without one. FOR ATTACH_REBUILD_LOG takes none.
    std::u16string broker;
};

// ALTER AUTHORIZATION ON DATABASE::name TO login.
struct AlterDatabaseOwner {
    std::u16string database;
    std::u16string login;
};

struct SelectDatabaseNames {};
// SELECT DB_ID(N'name'): the database's id, or NULL when there is none of that name.
struct SelectDatabaseId {
    std::u16string name;
};
struct SetOption {};
struct UseDatabase {
    std::u16string name;
};

using Statement = std::variant<DbccCheckPrimaryFile, CreateDatabaseForAttach, SelectDatabaseNames,
                               SelectDatabaseId, SetOption, UseDatabase, AlterDatabaseOwner>;

struct ParsedStatement {
    Statement statement;
    std::int32_t line = 1;
};

struct ParseResult {
    std::vector<ParsedStatement> statements;
    std::vector<SyntaxError> errors;  // non-empty: nothing of the batch may run
};

ParseResult ParseBatch(const std::u16string& batch);

}  // namespace tsql
