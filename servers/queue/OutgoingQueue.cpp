// Putting messages into the outgoing queue.
#include "servers/queue/OutgoingQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "common/AtomicFile.h"
#include "common/ByteScramble.h"
#include "common/ErrorLog.h"
#include "common/FileSteps.h"
#include "common/NumberedSpool.h"
#include "common/Paths.h"
#include "mailmodel/FolderListing.h"
#include "servers/address/QueueCounters.h"
#include "servers/logs/DailyLog.h"
#include "servers/queue/QueueItemRemoval.h"
#include "servers/queue/QueueRecord.h"

namespace quorvex {

namespace {

// A CR, LF or NUL in an address would break the record's one-value-per-line text, so such
// addresses are refused.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// lstat: a symbolic link never counts as a regular file.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names of one item: every one of them carries the item's number.
constexpr NumberedName kRecordName{"", ".ini"};
constexpr NumberedName kBodyName{"mail", ".dat"};
constexpr NumberedName kStagedBodyName{"staged_", ".dat"};
constexpr NumberedName kStagedRecordName{"staged_", ".ini"};

// Every record of a queue folder by id.
std::map<int, IniDocument> ListRecords(const std::string& folder) {
    std::map<int, IniDocument> records;
    for (const int id : NumbersInFolder(folder, kRecordName)) {
        if (auto record = ReadQueueRecord(JoinPath(folder, kRecordName.Name(id)))) records.emplace(id, std::move(*record));
    }
    return records;
}

// The record of a new item.
bool SetFreshRecord(IniDocument& record, std::string_view recipient, std::string_view sender) {
    return record.Set(kQueueSection, "DestAddr", recipient) && record.Set(kQueueSection, "ReplyAddr", sender) &&
           record.Set(kQueueSection, "Times", "0") && record.Set(kQueueSection, "BeginTime", LogTimeStamp(std::time(nullptr)));
}

// A record a retry replaced is the one it copied: same recipient, sender
// and first try. Another item that got the old number is never it.
bool SameItem(const IniDocument& retry, const IniDocument& replaced) {
    for (const char* key : {"DestAddr", "ReplyAddr", "BeginTime"}) {
        if (RecordValue(retry, key) != RecordValue(replaced, key)) return false;
    }
    return true;
}

}  // namespace

// Items live in "smtp" under the program folder. New numbers come from NextQueueId with the
// internet-send counter.
OutgoingQueue::OutgoingQueue(const std::string& program_folder)
    : folder_(JoinPath(program_folder, "smtp")),
      undelivered_(JoinPath(program_folder, "undelivered")),
      items_(folder_, {kRecordName, kBodyName, kStagedBodyName, kStagedRecordName},
             [folder = folder_] { return NextQueueId(folder, QUEUE_COUNTER_INTERNET_SEND); }) {}

std::string QueueMessageName(int id) { return kBodyName.Name(id); }

std::string OutgoingQueue::RecordPath(int id) const { return items_.Path(kRecordName, id); }
std::string OutgoingQueue::StagedPath(int staged) const { return items_.Path(kStagedBodyName, staged); }
std::string OutgoingQueue::StagedRecordPath(int staged) const { return items_.Path(kStagedRecordName, staged); }

// The lowest and highest pending ids, or an empty range when nothing is pending.
QueueScanRange OutgoingQueue::PendingRange() const {
    std::lock_guard guard(lock_);
    if (pending_.empty()) return {};
    return {*pending_.begin(), *pending_.rbegin()};
}

// With no record to copy, a fresh record is made from recipient and sender. With one, that record
// is copied, and kRetryOfKey names the item it retries when retry_of > 0. The result is the new id
// once published, else -1.
int OutgoingQueue::Enqueue(const std::string& message, std::string_view recipient, std::string_view sender,
                           const std::string* record_to_copy, int retry_of) {
    if (HasLineBreak(recipient) || HasLineBreak(sender)) return -1;
    int id = -1;
    if (record_to_copy == nullptr) {
        id = StageItem(message, recipient, sender);
    } else {
        auto record = ReadQueueRecord(*record_to_copy);
        if (!record || (retry_of > 0 && !record->Set(kQueueSection, kRetryOfKey, std::to_string(retry_of)))) return -1;
        id = StageRecord(message, std::move(*record));
    }
    return id > 0 && PublishItem(id) ? id : -1;
}

int OutgoingQueue::StageItem(const std::string& message, std::string_view recipient, std::string_view sender) {
    IniDocument record;
    if (HasLineBreak(recipient) || HasLineBreak(sender) || !SetFreshRecord(record, recipient, sender)) return -1;
    return StageRecord(message, std::move(record));
}

int OutgoingQueue::StageRecord(const std::string& message, IniDocument record) {
    MakeFolders(folder_);
    const int id = items_.Take();
    // A number of 0 or below means none could be taken.
    if (id <= 0) return -1;
    const std::string body = StagedPath(id);
    OwnFiles own;
    // The copy first: a record only ever names a complete copy.
    if (!record.Set(kQueueSection, "MailFile", QueueMessageName(id)) ||
        !own.Create(body, [&](int fd) { return ScrambleCopyInto(message, fd, 0, body); }) ||
        !own.Write(StagedRecordPath(id), record.Format())) {
        return -1;
    }
    own.Keep();
    return id;
}

// Under lock_, the body is renamed into place before the record, so a published record always has
// its body. The waiter is woken after the lock is released. A failed folder sync is logged, but
// the item still counts as queued.
bool OutgoingQueue::PublishItem(int staged) {
    if (staged <= 0) return false;
    OwnFiles own;
    own.Adopt(StagedPath(staged));
    own.Adopt(StagedRecordPath(staged));
    std::unique_lock guard(lock_);
    if (!own.Publish(StagedPath(staged), MessagePath(staged)) ||
        !own.Publish(StagedRecordPath(staged), RecordPath(staged))) {
        QUORVEX_ERROR_LOG("cannot put queue item " + std::to_string(staged) + " in place; it is not queued");
        return false;
    }
    own.Keep();
    pending_.insert(staged);
    guard.unlock();
    wakeup_.notify_one();
    if (!fs::SyncFolder(folder_)) QUORVEX_ERROR_LOG("cannot flush the queue folder " + folder_);
    return true;
}

// The staged record goes before the staged body.
void OutgoingQueue::DropStagedItem(int staged) const {
    if (staged <= 0) return;
    fs::Unlink(StagedRecordPath(staged));
    fs::Unlink(StagedPath(staged));
}

// The result counts the staged files and cut-short temporary files that were removed.
// items_.Reread runs after settling, so numbering sees the folder as it now is.
int OutgoingQueue::RemoveStagedItems() {
    // One listing: the numbers any name of an item carries, the records
    // among them, and the temporary files of record rewrites a stop cut short.
    std::set<int> numbers, records;
    std::vector<std::string> cut_short;
    for (const std::string& name : ListFolder(folder_)) {
        if (const auto id = kRecordName.NumberOf(name)) records.insert(*id);
        for (const NumberedName& family : {kRecordName, kBodyName, kStagedBodyName, kStagedRecordName}) {
            if (const auto id = family.NumberOf(name)) numbers.insert(*id);
        }
        const std::size_t infix = name.find(kAtomicTempInfix);
        // A temporary file counts only when the part of its name before the infix is itself a
        // record name.
        if (infix != std::string::npos && kRecordName.NumberOf(std::string_view(name).substr(0, infix))) {
            cut_short.push_back(name);
        }
    }
    int staged_removed = 0;
    for (const int id : numbers) SettleItem(id, records, staged_removed);
    for (const std::string& name : cut_short) {
        if (fs::Unlink(JoinPath(folder_, name))) ++staged_removed;
    }
    items_.Reread();
    return staged_removed;
}

void OutgoingQueue::SettleItem(int id, std::set<int>& records, int& staged_removed) {
    const std::string body = MessagePath(id);
    const std::string staged_record = StagedRecordPath(id);
    // Stopped inside its publish (between the renames, or the disk kept
    // the record's rename and lost the copy's): the publish is finished.
    bool finished = records.count(id) != 0 && !IsRegularFile(body) && IsRegularFile(StagedPath(id)) &&
                    fs::RenameNew(StagedPath(id), body);
    const bool has_body = IsRegularFile(body);
    // The body is in place with no record but a staged record: the record's rename is done now and
    // counted as present.
    if (has_body && records.count(id) == 0 && IsRegularFile(staged_record) &&
        fs::RenameNew(staged_record, RecordPath(id))) {
        records.insert(id);
        finished = true;
    }
    if (finished) QUORVEX_ERROR_LOG("queue item " + std::to_string(id) + " put in place after the previous stop");
    // Whatever staged files remain after that are deleted and counted.
    for (const std::string& staging : {StagedPath(id), staged_record}) {
        if (IsRegularFile(staging) && fs::Unlink(staging)) ++staged_removed;
    }
    // A body still without a record is moved aside rather than deleted.
    if (has_body && records.count(id) == 0) {
        MoveAside(id, body, "a copy without its record");
    } else if (!has_body && records.count(id) != 0) {
        // Its copy went first when it was removed: it was sent or ended.
        const auto record = ReadQueueRecord(RecordPath(id));
        // The record is removed only if its MailFile names this item's own body, so a record
        // pointing elsewhere stays.
        if (record && RecordValue(*record, "MailFile") == QueueMessageName(id) && fs::Unlink(RecordPath(id))) {
            records.erase(id);
            QUORVEX_ERROR_LOG("queue item " + std::to_string(id) + " had ended; its record is removed");
        }
    }
}

// The body goes before the record, which SettleItem relies on: a record left without its body is
// taken as an item that ended.
void OutgoingQueue::RemoveItem(int id, const std::string& message_path) const {
    if (!message_path.empty()) fs::Unlink(message_path);
    fs::Unlink(RecordPath(id));
}

// True when any readable record names a MailFile.
bool OutgoingQueue::HasQueuedMail() const {
    for (const auto& [id, record] : ListRecords(folder_)) {
        if (!RecordValue(record, "MailFile").empty()) return true;
    }
    return false;
}

// Two passes. The first removes each record that a retry replaced and that SameItem confirms. The
// second marks as pending every record with a MailFile whose file still exists; the FileExists
// check leaves out those just removed, which remain in the map.
void OutgoingQueue::RebuildScanRange() {
    const auto records = ListRecords(folder_);
    std::lock_guard guard(lock_);
    for (const auto& [id, record] : records) {
        if (RecordValue(record, "MailFile").empty()) continue;
        // A retry written just before a crash: the record it replaces goes.
        const int replaced = RecordInt(record, kRetryOfKey, 0);
        if (replaced > 0 && replaced != id && records.count(replaced) != 0 && SameItem(record, records.at(replaced))) {
            const std::string old_file = RecordValue(records.at(replaced), "MailFile");
            // The old body is deleted only when MailFile is a bare queue file name inside this
            // folder; otherwise only the record goes.
            RemoveItem(replaced, IsBareQueueFileName(old_file) ? JoinPath(folder_, old_file) : std::string());
        }
    }
    for (const auto& [id, record] : records) {
        if (!RecordValue(record, "MailFile").empty() && FileExists(RecordPath(id))) pending_.insert(id);
    }
}

}  // namespace quorvex
