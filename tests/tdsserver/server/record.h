// The transcript file (transcript.h has its format): batches and logins appended as they happen,
// one whole record per write, under one lock, so that sessions running at once never mix theirs.
#pragma once

#include <string>

#include "transcript.h"

namespace tdsserver {

// Numbers the batch and appends it; --exit-after ends the process here, with the batch already
// on record. Returns the batch's number.
long long RecordBatch(const std::string& login, const std::u16string& text);

void RecordLogin(const tdsfiles::LoginRecord& login);

}  // namespace tdsserver
