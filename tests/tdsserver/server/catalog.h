// The server's catalog: the system databases, the databases attached so far and the files each
// holds open, shared by every session; and the databases file that mirrors it for tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tdsserver {

struct AttachedDatabase {
    std::u16string name;
    std::vector<std::u16string> files;             // as written in CREATE DATABASE
    std::vector<std::filesystem::path> canonical;  // the same files, resolved
    std::u16string owner;   // the login that attached it, until ALTER AUTHORIZATION says another
    std::u16string broker;  // the Service Broker option it was attached with, empty for none
};

// Database names compare as the server's collation, SQL_Latin1_General_CP1_CI_AS, compares them:
// without regard to letter case in any script ("база" is "БАЗА"), to width ("ＤＢ" is "DB") or to
// kana type (hiragana is katakana), but with regard to accents ("é" is not "e"). Sources: the
// collation's name spells its rules (_CI, _AS, and no _KS or _WS: kana- and width-insensitive;
// learn.microsoft.com, "Collation and Unicode support"), and error 1801 comes for a name equal
// under them.
bool SameName(const std::u16string& a, const std::u16string& b);

// DB_ID(name): the system databases 1 to 4, the attached ones 5 on, in the order attached.
std::optional<int> DatabaseId(const std::u16string& name);

const std::vector<std::u16string>& SystemDatabases();

// The database of that name, spelled as the catalog spells it, if there is one.
std::optional<std::u16string> FindDatabase(const std::u16string& name);

// The system databases, then the attached ones in the order they were attached.
std::vector<std::u16string> DatabaseNames();

// Whether an attached database holds this file (as SQL Server holds its files open).
bool IsHeld(const std::filesystem::path& canonical);

enum class AddResult { Added, NameTaken, FileHeld };
struct Added {
    AddResult result = AddResult::Added;
    std::size_t heldFile = 0;  // for FileHeld: which of db.files
};
// Gives the database (named as the collation compares) to `login`; false when there is no such
// database. Rewrites the options file.
bool SetOwner(const std::u16string& database, const std::u16string& login);

// Adds the database and rewrites the databases file, unless another client took the name or one
// of the files first.
Added AddDatabase(AttachedDatabase db);

}  // namespace tdsserver
