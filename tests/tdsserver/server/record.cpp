// Appending to the transcript.
#include "record.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "config.h"
#include "faults.h"

namespace tdsserver {
namespace {

std::mutex g_transcriptMutex;  // guards the transcript file and the batch counter
// The counter is shared by all sessions and starts at 0, so the first batch is numbered 1.
long long g_batchCount = 0;

// Opens and closes the file for each record, and O_APPEND puts every write at the end. With no
// transcript path, or a failed open, the record is dropped.
void Append(const std::string& record) {
    const std::string& path = Options().transcriptPath;
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, record.data(), record.size());
        ::close(fd);
    }
}

}  // namespace

// Numbering and appending under one lock keeps the numbers in file order. ExitIfReached runs after
// the record is written.
long long RecordBatch(const std::string& login, const std::u16string& text) {
    std::lock_guard lock(g_transcriptMutex);
    const long long n = ++g_batchCount;
    Append(tdsfiles::FormatTranscriptRecord(n, login, text));
    ExitIfReached(n);
    return n;
}

void RecordLogin(const tdsfiles::LoginRecord& login) {
    std::lock_guard lock(g_transcriptMutex);
    Append(tdsfiles::FormatLoginRecord(login));
}

}  // namespace tdsserver
