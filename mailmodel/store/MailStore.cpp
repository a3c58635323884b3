// Loading and committing a mailbox's index, its totals, paths and names.
#include "mailmodel/store/MailStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/AsciiCase.h"
#include "common/AtomicFile.h"
#include "common/ByteScramble.h"
#include "common/ErrorLog.h"
#include "common/FileSteps.h"
#include "common/UniqueFd.h"
#include "mailmodel/AppServices.h"
#include "mailmodel/account/AccountFolders.h"
#include "mailmodel/store/MailboxCache.h"
#include "mailmodel/store/MailboxChanges.h"
#include "mailmodel/store/StagedBody.h"

namespace quorvex {

using namespace store;

namespace {

// Starts from an empty snapshot and copies each folder's count and byte total from the header. It
// keeps only used records, sorted by CompareMailboxRecords, and clears every Changes field, so a
// fresh snapshot shows no pending change for ApplyMailboxChanges.
void FillSnapshot(const MailboxIndexFile& index, MailboxSnapshot& out) {
    out = MailboxSnapshot{};
    for (int k = 0; k < kMailboxFolderCount; ++k) {
        out.Counts[k] = index.header.MessageCount(k);
        out.Totals[k] = index.header.TotalBytes(k);
    }
    out.Records.reserve(index.slots.size());
    for (const MailboxRecord& r : index.slots)
        if (!r.IsFree()) out.Records.push_back(r);
    std::sort(out.Records.begin(), out.Records.end(),
              [](const MailboxRecord& a, const MailboxRecord& b) { return CompareMailboxRecords(a, b) < 0; });
    for (MailboxRecord& r : out.Records) r.Changes = 0;
}

// The caller holds the mailbox's lock.
bool LoadFromFolder(Mailbox& box, const std::string& folder, MailboxSnapshot& out) {
    // The caller must hold box.lock; false when CurrentIndex cannot provide the index.
    const MailboxIndexFile* index = CurrentIndex(box, folder);
    if (!index) return false;
    FillSnapshot(*index, out);
    return true;
}

// Slot numbers of folder k's used records, in position order.
std::vector<std::size_t> FolderSlots(const MailboxIndexFile& index, int folder) {
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < index.slots.size(); ++i)
        if (!index.slots[i].IsFree() && index.slots[i].Folder == folder) slots.push_back(i);
    std::sort(slots.begin(), slots.end(),
              [&](std::size_t a, std::size_t b) { return index.slots[a].Position < index.slots[b].Position; });
    return slots;
}

}  // namespace

// The same mutex LoadMailboxIndexLocked and ApplyMailboxChanges lock. LoadMailboxIndex takes no
// lock, so its caller should hold this one.
std::mutex& MailStoreLock(std::string_view account) { return MailboxOf(account).lock; }

bool LoadMailboxIndex(std::string_view account, MailboxSnapshot& out) {
    const auto folder = GetAccountFolderPath(account);
    return folder && LoadFromFolder(MailboxOf(account), *folder, out);
}

bool LoadMailboxIndexLocked(std::string_view account, MailboxSnapshot& out) {
    const auto folder = GetAccountFolderPath(account);
    if (!folder) return false;
    Mailbox& box = MailboxOf(account);
    std::lock_guard guard(box.lock);
    return LoadFromFolder(box, *folder, out);
}

bool ApplyMailboxChanges(std::string_view account, const MailboxSnapshot& snapshot) {
    const auto account_folder = GetAccountFolderPath(account);
    if (!account_folder) return false;
    // Only folders 0 and 1 are counted. Negative counts are refused, as are records too few for
    // the counts: Counts {3, 2} with four records is rejected.
    const auto snapshot_count = static_cast<std::size_t>(std::max(0, snapshot.Counts[0])) +
                                static_cast<std::size_t>(std::max(0, snapshot.Counts[1]));
    if (snapshot.Counts[0] < 0 || snapshot.Counts[1] < 0 || snapshot_count > snapshot.Records.size()) return false;

    Mailbox& box = MailboxOf(account);
    std::lock_guard guard(box.lock);
    const MailboxIndexFile* current = CurrentIndex(box, *account_folder);
    if (!current) return false;
    // Changed on a copy: the cached index stays as on disk until the new
    // one is written.
    auto updated = std::make_unique<MailboxIndexFile>(*current);
    MailboxIndexFile& index = *updated;

    // One list of used slot numbers per folder, each in position order.
    std::array<std::vector<std::size_t>, kMailboxFolderCount> folders{FolderSlots(index, 0), FolderSlots(index, 1)};
    // Each change goes to its message's record wherever it now stands.
    std::vector<std::uint16_t> pending;
    // pending is filled per slot with that record's change bits. On false nothing has been written
    // and the cached index is untouched.
    if (!MatchMailboxChanges(snapshot, index, *account_folder, pending)) return false;

    std::array<std::int64_t, kMailboxFolderCount> bytes{};
    std::array<std::int32_t, kMailboxFolderCount> counts{};
    // Byte totals start from the sizes of used records, not from the header's totals.
    for (int k = 0; k < kMailboxFolderCount; ++k)
        for (std::size_t slot : folders[k]) bytes[k] += index.slots[slot].Size;

    // Close the gaps: unchanged and re-marked records keep their order.
    for (int k = 0; k < kMailboxFolderCount; ++k) {
        // Unchanged and marks-only records are renumbered from 0 upward. Positions 0, 1, 2 with 1
        // deleted leave the old 2 at position 1. Changes is cleared for re-marked records and for
        // any record whose position moved.
        for (std::size_t slot : folders[k]) {
            if (pending[slot] != 0 && pending[slot] != kChangeMarks) continue;
            MailboxRecord& r = index.slots[slot];
            if (pending[slot] == kChangeMarks || r.Position != counts[k]) r.Changes = 0;
            r.Position = counts[k]++;
        }
    }
    // Moved messages go to the end of their target folder; deleted ones
    // free their slot (which keeps its other values).
    std::vector<std::int32_t> deleted_files;
    for (int k = 0; k < kMailboxFolderCount; ++k) {
        for (std::size_t slot : folders[k]) {
            MailboxRecord& r = index.slots[slot];
            if (pending[slot] & kChangeMove) {
                const int t = r.MoveTarget;
                // Moves are placed after every kept record of the target folder. If folder 1 keeps
                // two records, the first message moved into it gets position 2. Source folder 0 is
                // walked before folder 1.
                r.Position = counts[t]++;
                r.Folder = static_cast<std::uint16_t>(t);
                r.Changes = 0;
                bytes[k] -= r.Size;
                bytes[t] += r.Size;
            } else if (pending[slot] == kChangeDelete) {
                r.Position = -1;
                r.Changes = kChangeDelete;
                bytes[k] -= r.Size;
                deleted_files.push_back(r.FileNumber);
            }
        }
    }
    for (int k = 0; k < kMailboxFolderCount; ++k) {
        // Checked before anything is written; returning here leaves the disk and cache as they
        // were, since all edits were made on the copy.
        if (bytes[k] > kMaxFolderBytes) {
            QUORVEX_ERROR_LOG("commit refused: folder total would overflow in " + *account_folder);
            return false;
        }
        index.header.SetMessageCount(k, counts[k]);
        index.header.SetTotalBytes(k, static_cast<std::int32_t>(bytes[k]));
    }
    return WriteAndRemove(box, *account_folder, std::move(updated), deleted_files);
}

std::optional<MailboxTotals> ReadMailboxTotals(std::string_view account) {
    const auto folder = GetAccountFolderPath(account);
    if (!folder) return std::nullopt;
    Mailbox& box = MailboxOf(account);
    // Answers from the committed totals without taking box.lock when they are current for this
    // folder.
    if (const auto committed = CommittedIfCurrent(box, *folder)) return MailboxTotals{committed->messages, committed->bytes};
    std::lock_guard guard(box.lock);
    // A mailbox nobody works on now is read without taking a cache place
    // from those the servers use (the account list reads every mailbox).
    MailboxIndexFile cold;
    const MailboxIndexFile* index = nullptr;
    // Without a cache the index file is read into a local copy. A missing file (ENOENT) falls
    // through to CurrentIndex, and any other read failure gives no totals.
    if (!box.has_cache) {
        struct stat st {};
        if (ReadIndexFile(*folder, cold, st)) {
            index = &cold;
        } else if (errno != ENOENT) {
            return std::nullopt;  // damaged (logged) or unreadable
        }
    }
    if (!index) index = CurrentIndex(box, *folder);
    if (!index) return std::nullopt;
    MailboxTotals totals;
    for (int k = 0; k < kMailboxFolderCount; ++k) {
        totals.messages += index->header.MessageCount(k);
        totals.bytes += index->header.TotalBytes(k);
    }
    return totals;
}

// An unreadable mailbox reads as 0 bytes, the same as an empty one.
std::int64_t GetMailboxTotalSize(std::string_view account) {
    const auto totals = ReadMailboxTotals(account);
    return totals ? totals->bytes : 0;
}

// An unreadable mailbox reads as 0 messages, the same as an empty one.
int GetMailboxMessageCount(std::string_view account) {
    const auto totals = ReadMailboxTotals(account);
    return totals ? totals->messages : 0;
}

std::optional<std::string> GetMailFilePath(std::string_view account, std::int32_t file_number) {
    const auto folder = GetAccountFolderPath(account);
    if (!folder) return std::nullopt;
    return BodyPath(*folder, file_number);
}

std::string FormatMailUid(std::string_view account, std::uint32_t uid) {
    std::string text(account);
    // Account "sales", domain "example.com" and uid 42 give "sales.example.com.quorvexserver.42".
    text.append(".").append(GetDomainName()).append(".quorvexserver.").append(std::to_string(uid));
    return text;
}

// Reads the digits after the last dot. The example above gives 42, and text with no dot or no
// leading digits gives 0.
std::uint32_t ParseUidNumber(std::string_view uid_text) {
    const auto dot = uid_text.rfind('.');
    if (dot == std::string_view::npos) return 0;
    const std::string rest(uid_text.substr(dot + 1));
    return static_cast<std::uint32_t>(std::strtoll(rest.c_str(), nullptr, 10));
}

// The key is the sum of lowercased bytes modulo 256, so "Sales" and "sales" share a key; "ab"
// gives 97 + 98 = 195.
std::uint8_t MailStoreKey(std::string_view account) {
    unsigned sum = 0;
    for (const char c : account) {
        sum += static_cast<unsigned char>(AsciiLower(c));
    }
    return static_cast<std::uint8_t>(sum & 0xFF);
}

// The destination is created or truncated with mode 0600. True only when the copy, the sync and
// the close all succeed, with the sync done before the close.
bool ScrambleCopyFile(const std::string& source, const std::string& destination, std::uint8_t key) {
    UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out) return false;
    return ScrambleCopyInto(source, out.get(), key, destination) && fs::Sync(out.get(), destination) &&
           fs::Close(out, destination);
}

}  // namespace quorvex
