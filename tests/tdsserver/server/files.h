// Opening database files the way SQL Server does before it reads them: a file an attached
// database holds is in use, a missing or unreadable one is an operating system error, and one
// that is not what it should be gets the server's words for why. Files are opened with the service
// account's rights when the server was given one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "mdf/mdf.h"
#include "token.h"

namespace tdsserver {

// A path as the client wrote it, for the file system; and resolved (.., symlinks) where it can
// be, so that two spellings of one file compare equal. A path on a drive given with --drive is
// looked up name by name without regard to letter case, as Windows looks it up.
std::filesystem::path ToPath(const std::u16string& path);
std::filesystem::path Canonical(const std::u16string& path);

// The operating system error SQL Server quotes in 5120 for a file the reader could not open
// (2 missing, 3 a directory on the way missing, 5 denied or not a regular file); 0 when it opened.
int OsError(mdf::ReadStatus status);

// What the reader says of a file, read with the service account's rights (--service-account).
mdf::ReadResult<mdf::PrimaryFile> ReadPrimary(const std::u16string& path);
mdf::ReadResult<mdf::FileHeader> ReadHeader(const std::u16string& path);

// Refuses to start when --service-account cannot be honoured (it needs root). False and a log
// line when it cannot.
bool CanActAsServiceAccount();

// Reports why the file cannot serve as a primary file (5120, 5171, 5172) and returns nothing, or
// returns what it records.
std::optional<mdf::PrimaryFile> OpenPrimary(Writer& w, const std::u16string& path,
                                            std::int32_t line);

}  // namespace tdsserver
