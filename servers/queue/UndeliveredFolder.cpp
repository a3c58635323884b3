// Parking undeliverable messages and removing parked ones.
#include "servers/queue/UndeliveredFolder.h"

#include <unistd.h>

#include "common/ByteScramble.h"
#include "common/ErrorLog.h"
#include "common/FileSteps.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "servers/queue/QueueRecord.h"

namespace quorvex {

namespace {

constexpr int kFirstParkedNumber = 100;
constexpr NumberedName kParkedRecord{"", ".ini"};
constexpr NumberedName kParkedMessage{"undelivered", ".dat"};

// A name is accepted only when it is non-empty and has no '/', so a record's MailFile such as
// "../x" or "a/b" is never joined to the folder.
bool IsBareName(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

std::string CounterPath(const std::string& folder) { return JoinPath(folder, "index.ini"); }

}  // namespace

UndeliveredFolder::UndeliveredFolder(std::string folder)
    : folder_(std::move(folder)), numbers_(folder_, {kParkedRecord, kParkedMessage}, [this] {
          // The next number comes from index.ini's NextFileID, or 100 when none can be read.
          return ProfileFile(CounterPath(folder_)).GetInt("System", "NextFileID", kFirstParkedNumber);
      }) {}

std::string UndeliveredFolder::RecordPath(int n) const { return numbers_.Path(kParkedRecord, n); }

int UndeliveredFolder::MoveToUndelivered(const std::string& message_file,
                                         const std::optional<IniDocument>& queue_record) {
    MakeFolders(folder_);
    // A number of zero or less means none could be taken; the function returns before anything is
    // written.
    const int n = numbers_.Take();
    if (n <= 0) return -1;
    // The counter is only a hint for the next number: its failure parks nothing less.
    if (!ProfileFile(CounterPath(folder_)).WriteInt("System", "NextFileID", n + 1)) {
        QUORVEX_ERROR_LOG("cannot write the counter of " + folder_);
    }
    const std::string name = kParkedMessage.Name(n);
    const std::string parked_path = JoinPath(folder_, name);
    IniDocument parked;
    // The parked record always gets these six keys, each an empty string when no queue record was
    // given.
    for (const char* key : {"DestAddr", "ReplyAddr", "BeginTime", "EndTime", "Times", "LastResponse"}) {
        parked.Set(kQueueSection, key, queue_record ? RecordValue(*queue_record, key) : std::string());
    }
    // Only the bare name is stored; Find and DeleteUndelivered join it to folder_ again after
    // checking it with IsBareName.
    parked.Set(kQueueSection, "MailFile", name);
    OwnFiles own;
    // The message first, so a parked record always names a whole file.
    if (!own.Create(parked_path, [&](int fd) { return ScrambleCopyInto(message_file, fd, 0, parked_path); }) ||
        !own.Write(RecordPath(n), parked.Format())) {
        return -1;
    }
    // Keep is reached only after both the message and its record were written.
    own.Keep();
    // A failed flush is only logged: both files exist, so n is still returned.
    if (!fs::SyncFolder(folder_)) QUORVEX_ERROR_LOG("cannot flush " + folder_);
    return n;
}

std::optional<UndeliveredFolder::Parked> UndeliveredFolder::Find(int n) const {
    auto record = ReadQueueRecord(RecordPath(n));
    if (!record) return std::nullopt;
    const std::string name = RecordValue(*record, "MailFile");
    // A record whose MailFile is empty or holds a '/' counts as not parked.
    if (!IsBareName(name)) return std::nullopt;
    return Parked{std::move(*record), JoinPath(folder_, name)};
}

bool UndeliveredFolder::DeleteUndelivered(int n) {
    const std::string record_path = RecordPath(n);
    const auto record = ReadQueueRecord(record_path);
    const std::string name = record ? RecordValue(*record, "MailFile") : std::string();
    ::unlink(record_path.c_str());
    if (IsBareName(name)) ::unlink(JoinPath(folder_, name).c_str());
    return true;
}

}  // namespace quorvex
