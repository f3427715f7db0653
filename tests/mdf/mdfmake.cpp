// quillane-mdfmake: makes primary data files and log files for tests, and shows what a file
// records. Names and paths are taken and printed as UTF-8.
//
//   quillane-mdfmake primary OUT.mdf --name NAME --data PATH --log PATH [--data PATH ...]
//                    [--log PATH ...] [--torn] [--version N] [--binding HEX32]
//                    [--not-clean] [--read-only] [--filestream PATH ...] [--file-status N=PATH]
//   quillane-mdfmake log OUT.ldf (--binding-of PRIMARY.mdf | --binding HEX32) [--file-id N]
//   quillane-mdfmake show FILE

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "mdf_fixture.h"

namespace {

// Command-line front end to the fixture writer and reader: main takes the subcommand from argv[1]
// and the target file from argv[2], and passes the rest to MakePrimary, MakeLog or Show.
// MakePrimary turns options into a FixtureSpec, assigning file ids and logical names itself before
// WritePrimaryFile runs; MakeLog writes a log whose binding id comes either from hex or from an
// existing primary file; Show prints a primary file's contents, or only the header of a file that
// is not primary. Bad arguments print usage and exit 2, exceptions thrown by parsing or writing
// exit 1 with their message, and success exits 0.
int Usage() {
    std::cerr << "usage:\n"
                 "  quillane-mdfmake primary OUT.mdf --name NAME --data PATH --log PATH\n"
                 "      [--data PATH ...] [--log PATH ...] [--torn] [--version N]\n"
                 "      [--create-version N] [--collation N] [--dbid N] [--binding HEX32]\n"
                 "      [--not-clean] [--read-only] [--filestream PATH ...]\n"
                 "      [--file-status STATUS=PATH ...]\n"
                 "  quillane-mdfmake log OUT.ldf (--binding-of PRIMARY.mdf | --binding HEX32)"
                 " [--file-id N]\n"
                 "  quillane-mdfmake show FILE\n";
    return 2;
}

// "E:\dir\db1_log.ldf" -> "db1_log", the logical name SQL Server gives a file by default.
std::u16string LogicalNameOf(const std::u16string& path) {
    const auto slash = path.find_last_of(u"\\/");
    std::u16string base = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const auto dot = base.find_last_of(u'.');
    // The last dot is cut, so "db1.x.mdf" gives "db1.x"; a name whose only dot comes first, such
    // as ".ldf", is kept whole.
    return dot == std::u16string::npos || dot == 0 ? base : base.substr(0, dot);
}

int MakePrimary(const std::string& out, const std::vector<std::string>& args) {
    mdf::FixtureSpec fixture;
    std::vector<std::u16string> data, logs;
    // FILESTREAM containers (folders), and rows of a raw status: after the data files and logs.
    std::vector<std::pair<std::int32_t, std::u16string>> others;
    // Flag options without values are handled first; every other option consumes the next argument
    // as its value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--torn") {
            fixture.tornPageProtection = true;
            continue;
        }
        // A database copied from under a running server, or left by a crash: its log cannot be
        // rebuilt.
        if (a == "--not-clean") {
            fixture.status &= ~mdf::kStatusCleanlyShutDown;
            continue;
        }
        if (a == "--read-only") {
            fixture.status |= mdf::kStatusReadOnly;
            continue;
        }
        // An option that needs a value but comes last is a usage error.
        if (i + 1 >= args.size()) {
            return Usage();
        }
        const std::string& v = args[++i];
        if (a == "--name") {
            fixture.databaseName = mdf::FromUtf8(v);
        } else if (a == "--data") {
            data.push_back(mdf::FromUtf8(v));
        } else if (a == "--log") {
            logs.push_back(mdf::FromUtf8(v));
        } else if (a == "--filestream") {
            others.emplace_back(mdf::kFileStatusFilestream, mdf::FromUtf8(v));
        } else if (a == "--file-status") {
            const auto eq = v.find('=');
            if (eq == std::string::npos) {
                return Usage();
            }
            // Base 0 lets the status be written in decimal, 0x hex or leading-zero octal; a
            // non-number throws, which main reports with exit 1.
            others.emplace_back(static_cast<std::int32_t>(std::stol(v.substr(0, eq), nullptr, 0)),
                                mdf::FromUtf8(v.substr(eq + 1)));
        } else if (a == "--version") {
            fixture.version = static_cast<std::int16_t>(std::stoi(v));
        } else if (a == "--create-version") {
            fixture.createVersion = static_cast<std::int16_t>(std::stoi(v));
        } else if (a == "--collation") {
            fixture.collationId = static_cast<std::uint32_t>(std::stoul(v));
        } else if (a == "--dbid") {
            fixture.databaseId = static_cast<std::int16_t>(std::stoi(v));
        } else if (a == "--binding") {
            if (!mdf::ParseBindingId(v, fixture.bindingId)) {
                std::cerr << "--binding takes 32 hex digits\n";
                return 2;
            }
        } else {
            return Usage();
        }
    }
    // A name, at least one data file and at least one log are required.
    if (fixture.databaseName.empty() || data.empty() || logs.empty()) {
        return Usage();
    }
    // Ids as SQL Server hands them out: 1 the primary file, 2 the first log, then the rest.
    std::int16_t next = 3;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // With --data a.mdf --data b.ndf --log a.ldf --log c.ldf --filestream fs, the list is a
        // (1), a.ldf (2), b.ndf (3), c.ldf (4), fs (5).
        const std::int16_t id = i == 0 ? 1 : next++;
        fixture.files.push_back({2, id, LogicalNameOf(data[i]), data[i]});
        if (i == 0) {
            fixture.files.push_back({0x100042, 2, LogicalNameOf(logs[0]), logs[0]});
        }
    }
    for (std::size_t i = 1; i < logs.size(); ++i) {
        fixture.files.push_back({0x100042, next++, LogicalNameOf(logs[i]), logs[i]});
    }
    for (const auto& [status, path] : others) {
        fixture.files.push_back({status, next++, LogicalNameOf(path), path});
    }
    // Spec limits are checked there and throw std::invalid_argument, which main reports.
    mdf::WritePrimaryFile(out, fixture);
    return 0;
}

int MakeLog(const std::string& out, const std::vector<std::string>& args) {
    std::string of;
    mdf::BindingId binding{};
    bool haveBinding = false;
    std::int16_t fileId = 2;
    // Options are read in pairs, and a later --binding replaces an earlier one.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--binding-of") {
            of = args[i + 1];
        } else if (args[i] == "--binding") {
            haveBinding = mdf::ParseBindingId(args[i + 1], binding);
            if (!haveBinding) {
                std::cerr << "--binding takes 32 hex digits\n";
                return 2;
            }
        } else if (args[i] == "--file-id") {
            fileId = static_cast<std::int16_t>(std::stoi(args[i + 1]));
        } else {
            return Usage();
        }
    }
    // An odd argument count, or both or neither binding source, is a usage error; exactly one of
    // --binding-of and --binding must be given.
    if (args.size() % 2 != 0 || of.empty() == !haveBinding) {
        return Usage();
    }
    if (!of.empty()) {
        mdf::WriteMatchingLogFile(of, out, fileId);
    } else {
        mdf::WriteLogFile(out, binding, fileId);
    }
    return 0;
}

int Show(const std::string& path) {
    const auto primary = mdf::ReadPrimaryFile(path);
    if (primary) {
        const mdf::PrimaryFile& p = primary.value;
        std::cout << "database name: " << mdf::ToUtf8(p.databaseName) << "\n"
                  << "version:       " << p.version << " (created at " << p.createVersion << ")\n"
                  << "database id:   " << p.databaseId << "\n"
                  << "collation id:  " << p.collationId << "\n"
                  << "binding id:    " << mdf::BindingIdGuid(p.bindingId) << " (hex "
                  << mdf::BindingIdHex(p.bindingId) << ")\n"
                  << "files:\n";
        for (const mdf::FileEntry& f : p.files) {
            char status[16];
            std::snprintf(status, sizeof status, "0x%x", static_cast<unsigned>(f.status));
            std::cout << "  " << f.fileId << "  " << status << "  " << mdf::ToUtf8(f.logicalName)
                      << "  " << mdf::ToUtf8(f.physicalName) << "\n";
        }
        return 0;
    }
    // Only a file rejected as not primary falls back to its header; any other error, or a header
    // that also fails to read, is reported with the primary read's status and exits 1.
    if (primary.status == mdf::ReadStatus::NotPrimary) {
        // Not a primary file; a log or secondary file still has a header worth showing.
        const auto header = mdf::ReadFileHeader(path);
        if (header) {
            std::cout << "not a primary data file (" << primary.detail << ")\n"
                      << "file id:       " << header.value.fileId << "\n"
                      << "binding id:    " << mdf::BindingIdGuid(header.value.bindingId) << " (hex "
                      << mdf::BindingIdHex(header.value.bindingId) << ")\n";
            return 0;
        }
    }
    std::cerr << path << ": " << mdf::ToString(primary.status) << ": " << primary.detail << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Every command needs at least a subcommand and a file.
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::string file = argv[2];
    const std::vector<std::string> args(argv + 3, argv + argc);
    try {
        if (command == "primary") {
            return MakePrimary(file, args);
        }
        if (command == "log") {
            return MakeLog(file, args);
        }
        // show takes no further arguments; with extra arguments or an unknown command, control
        // falls through to Usage.
        if (command == "show" && args.empty()) {
            return Show(file);
        }
    } catch (const std::exception& e) {
        std::cerr << "quillane-mdfmake: " << e.what() << "\n";
        return 1;
    }
    return Usage();
}
