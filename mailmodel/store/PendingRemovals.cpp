// The record of bodies still to remove.
#include "mailmodel/store/PendingRemovals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/AtomicFile.h"
#include "common/ErrorLog.h"
#include "common/FileSteps.h"
#include "common/Paths.h"
#include "mailmodel/store/MailboxFolder.h"

namespace quorvex::store {

namespace {

// No record of ours is longer: a line for every body number a mailbox
// could have left to remove many times over.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

std::string RemovalsPath(const std::string& folder) { return JoinPath(folder, kPendingRemovalsFile); }

// The head line ties a record to one index, e.g. identity {120, 45} gives "index 120 45".
std::string HeadLine(const IndexIdentity& index) {
    return "index " + std::to_string(index.last_uid) + " " + std::to_string(index.last_file_number);
}

}  // namespace

IndexIdentity IdentityOf(const MailboxIndexHeader& header) { return {header.LastUid(), header.LastFileNumber()}; }

std::vector<std::int32_t> ReadPendingRemovals(const std::string& folder, const IndexIdentity* index) {
    std::string text;
    const FolderFileRead read = ReadFolderFile(folder, kPendingRemovalsFile, kMaxRecordBytes, text);
    // Any result other than kRead yields no numbers; only kUnreadable is logged, with errno from
    // the failed read.
    if (read != FolderFileRead::kRead) {
        if (read == FolderFileRead::kUnreadable)
            QUORVEX_ERROR_LOG("cannot read the message files still to remove in " + folder + ": " + std::strerror(errno));
        return {};
    }
    // With no line end the whole text is the head, and the number loop below does not run.
    std::size_t start = text.find('\n');
    if (start == std::string::npos) start = text.size();
    const std::string head = text.substr(0, start);
    // A null `index` or a head written for another index sets the whole record aside rather than
    // removing bodies that may be live mail.
    if (!index || head != HeadLine(*index)) {
        SetAside(RemovalsPath(folder), "a record of message files to remove written for another index (" + head + ")");
        return {};
    }
    std::vector<std::int32_t> numbers;
    for (++start; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Each line must pass the same check as a body file name, so "17" is read as "17.eml"; one
        // bad line sets the whole record aside.
        const auto number = BodyNumberOf(text.substr(start, end - start) + ".eml");
        if (!number) {
            SetAside(RemovalsPath(folder), "a damaged record of message files to remove");
            return {};
        }
        numbers.push_back(*number);
        start = end + 1;
    }
    // Sorted with each number once, so callers can binary-search the result.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// This is the format ReadPendingRemovals reads back: {3, 9} for {120, 45} gives "index 120
// 45\n3\n9\n".
std::string PendingRemovalsText(const std::vector<std::int32_t>& numbers, const IndexIdentity& index) {
    std::string text = HeadLine(index) + "\n";
    for (const std::int32_t n : numbers) text.append(std::to_string(n)).append("\n");
    return text;
}

std::vector<std::int32_t> RemoveBodies(const std::string& folder, const std::vector<std::int32_t>& numbers) {
    std::vector<std::int32_t> left;
    for (const std::int32_t n : numbers) {
        const std::string path = BodyPath(folder, n);
        // A body already gone (ENOENT) counts as removed, so repeating a removal leaves nothing
        // pending.
        if (fs::Unlink(path) || errno == ENOENT) continue;
        QUORVEX_ERROR_LOG("cannot remove the message file " + path + " of a deleted message: " + std::strerror(errno));
        left.push_back(n);
    }
    // One folder flush covers all the unlinks and happens even when some failed, so the removals
    // that succeeded are durable.
    if (!numbers.empty()) fs::SyncFolder(folder);
    return left;
}

void KeepPendingRemovals(const std::string& folder, const std::vector<std::int32_t>& left, const IndexIdentity& index) {
    const std::string path = RemovalsPath(folder);
    // A non-empty rest replaces the record atomically; an empty one deletes it.
    if (!left.empty()) {
        AtomicWriteFile(path, PendingRemovalsText(left, index));  // else the older record, a superset, stays
        return;
    }
    fs::Unlink(path);
}

}  // namespace quorvex::store
