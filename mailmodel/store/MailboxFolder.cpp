// The files of a mailbox folder: names, the listing of committed bodies
// no index lists, the sweep of staging names, the last UID kept.
#include "mailmodel/store/MailboxFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/AtomicFile.h"
#include "common/ErrorLog.h"
#include "common/FileSteps.h"
#include "common/NumberedSpool.h"
#include "common/ProfileFile.h"
#include "common/UniqueFd.h"
#include "mailmodel/FolderListing.h"

namespace quorvex::store {

namespace {

// A staging body younger than this is left alone even when nobody holds
// it: its writer may not have taken its lock yet.
constexpr std::time_t kStaleStagingAge = 60;
// The last UID file holds ten digits and a line end; more is not ours.
constexpr std::size_t kLastUidFileMax = 64;

// A staging body nobody holds any more.
bool IsDeadStaging(const std::string& path, std::time_t now) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes the open fail on a
    // link. Only a regular file reached directly can be judged dead.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Age counts from the last modification, so a body modified 30 seconds ago is kept even when
    // nobody has it locked.
    if (now - st.st_mtim.tv_sec < kStaleStagingAge) return false;
    // Getting the lock means no writer holds one. The lock is released when fd closes on return,
    // just before the caller unlinks the file.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;  // else its writer still lives
}

using Body = FolderBodies::Body;

}  // namespace

bool BodyMayExist(const std::string& folder, std::int32_t number) {
    struct stat st {};
    // lstat makes a link at the name count as present. Any error but ENOENT, such as EACCES, also
    // leaves the body possibly present.
    return ::lstat(BodyPath(folder, number).c_str(), &st) == 0 || errno != ENOENT;
}

const FolderBodies::Body* FolderBodies::Find(std::int32_t number) const {
    // The binary search relies on regular being sorted by number, which ScanFolderBodies does
    // before returning.
    const auto it = std::lower_bound(regular.begin(), regular.end(), number,
                                     [](const Body& b, std::int32_t n) { return b.number < n; });
    return it != regular.end() && it->number == number ? &*it : nullptr;
}

// Named matches any numbered entry, regular file or not, whereas Find matches only regular files.
bool FolderBodies::Named(std::int32_t number) const { return std::binary_search(names.begin(), names.end(), number); }

std::optional<FolderBodies> ScanFolderBodies(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    FolderBodies found;
    // readdir order is arbitrary, so both lists are sorted after the loop. "." and ".." give no
    // number. highest covers every numbered name, links and folders included.
    while (const dirent* entry = ::readdir(dir)) {
        const auto number = BodyNumberOf(entry->d_name);
        if (!number) continue;
        found.names.push_back(*number);
        found.highest = std::max(found.highest, *number);
        struct stat st {};
        // An entry that lstat fails on, or that is not a regular file, stays in names but gets no
        // size in regular.
        if (::lstat(JoinPath(folder, entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            found.regular.push_back({*number, st.st_size});
    }
    ::closedir(dir);
    std::sort(found.names.begin(), found.names.end());
    std::sort(found.regular.begin(), found.regular.end(), [](const Body& a, const Body& b) { return a.number < b.number; });
    return found;
}

std::optional<std::int32_t> NumberAfterTaken(const std::string& folder, const MailboxIndexFile& index,
                                             std::int32_t tried, std::int32_t floor) {
    const auto found = ScanFolderBodies(folder);
    if (!found) return std::nullopt;
    // In the usual case the result is one past the larger of the highest file and tried: highest
    // file 41 and tried 45 give 46, without looking at the index.
    const std::int32_t highest = std::max(found->highest, tried);
    if (highest < INT32_MAX) return highest + 1;
    // At the end of the range, files and every index record, free ones included, are merged and
    // walked upward from floor. With floor 5 and taken {3, 6, 7, 9}, candidate goes 5, 6, 7, then
    // 9 breaks, giving 8. A number equal to or below candidate, duplicates included, is skipped.
    std::vector<std::int32_t> taken = found->names;
    for (const MailboxRecord& r : index.slots) taken.push_back(r.FileNumber);
    std::sort(taken.begin(), taken.end());
    std::int32_t candidate = std::max(floor, 0);
    for (const std::int32_t n : taken) {
        if (n <= candidate) continue;
        if (n > candidate + 1) break;
        candidate = n;
    }
    // candidate reaching INT32_MAX means every number above floor is taken.
    if (candidate == INT32_MAX) return std::nullopt;
    return candidate + 1;
}

std::string FreeAsidePath(const std::string& path) {
    const std::string first = path + ".damaged";
    struct stat st {};
    if (::lstat(first.c_str(), &st) != 0) return first;
    // The loop has no bound: it ends at the first name that lstat fails on, for whatever reason.
    for (int n = 2;; ++n) {
        std::string aside = first + "." + std::to_string(n);
        if (::lstat(aside.c_str(), &st) != 0) return aside;
    }
}

bool SetAside(const std::string& path, const std::string& why) {
    const std::string aside = FreeAsidePath(path);
    if (!fs::Rename(path, aside)) {
        QUORVEX_ERROR_LOG("cannot set aside " + path + " (" + why + "): " + std::strerror(errno));
        return false;
    }
    QUORVEX_ERROR_LOG(path + " is " + why + ": set aside as " + aside);
    return true;
}

FolderFileRead ReadFolderFile(const std::string& folder, std::string_view name, std::size_t max_bytes,
                              std::string& out, struct stat* status) {
    out.clear();
    const std::string path = JoinPath(folder, name);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    std::string why;
    if (!fd) {
        if (errno == ENOENT) return FolderFileRead::kMissing;
        // These two errors mean something other than a plain file is at the name, so it is set
        // aside rather than reported unreadable.
        if (errno != ELOOP && errno != ENXIO) return FolderFileRead::kUnreadable;
        why = errno == ELOOP ? "a link" : "not a regular file";
    } else if (::fstat(fd.get(), &st) != 0) {
        return FolderFileRead::kUnreadable;
    } else if (!S_ISREG(st.st_mode)) {
        // A FIFO opens without blocking under O_NONBLOCK, so it is caught here by its mode.
        why = S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a FIFO" : "not a regular file";
    } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        why = "too big (" + std::to_string(st.st_size) + " bytes)";
    }
    if (!why.empty()) {
        // The descriptor is closed before the file is renamed aside.
        fd.reset();
        if (!SetAside(path, why)) {
            // errno is replaced after the failed rename, which SetAside has already logged, so a
            // kUnreadable result still carries an errno.
            errno = EINVAL;
            return FolderFileRead::kUnreadable;
        }
        // A file just set aside reads as missing, so the caller goes on as if none had been there.
        return FolderFileRead::kMissing;
    }
    // Read up to one byte past the limit: a file that grew meanwhile is
    // refused rather than read without end.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FolderFileRead::kUnreadable;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // The check runs after each append: with max_bytes 64 and a 100-byte file, the first read
        // appends 100 bytes and the result is EFBIG.
        if (out.size() > max_bytes) {
            errno = EFBIG;
            return FolderFileRead::kUnreadable;
        }
    }
    // status is the fstat taken at open. Its size can differ from out.size() if the file changed
    // during the read.
    if (status != nullptr) *status = st;
    return FolderFileRead::kRead;
}

std::optional<std::int32_t> BodyNumberOf(std::string_view name) {
    return NumberedName{"", ".eml"}.NumberOf(name);
}

bool HoldsOldFormatMessages(const std::string& folder) {
    return ProfileFile(JoinPath(folder, "maillist.ini")).Load()->HasSection("List");
}

BodiesListed ListUnlistedBodies(const std::string& folder, MailboxIndexFile& index) {
    // An unreadable folder scans as empty. Nothing new is listed and no body is skipped.
    return ListUnlistedBodies(folder, index, ScanFolderBodies(folder).value_or(FolderBodies{}), {});
}

BodiesListed ListUnlistedBodies(const std::string& folder, MailboxIndexFile& index, const FolderBodies& found,
                                const std::vector<std::int32_t>& skipped) {
    BodiesListed result;
    // While old-format messages wait, every body is passed over, since the upgrade still has to
    // move those files in.
    const bool old_format = HoldsOldFormatMessages(folder);
    std::vector<std::int32_t> listed;
    for (const MailboxRecord& r : index.slots)
        if (!r.IsFree()) listed.push_back(r.FileNumber);
    std::sort(listed.begin(), listed.end());

    MailboxIndexHeader& header = index.header;
    // The last body number is raised over every numbered name, listed or not, so later numbering
    // starts past all of them.
    header.SetLastFileNumber(std::max(header.LastFileNumber(), found.highest));
    std::vector<Body> bodies;
    for (const Body& body : found.regular) {
        if (old_format || std::binary_search(listed.begin(), listed.end(), body.number) ||
            std::binary_search(skipped.begin(), skipped.end(), body.number)) {
            continue;
        }
        bodies.push_back(body);
    }

    // free_slot only moves forward, because no slot is freed inside this loop. Each body takes the
    // lowest free slot still left.
    std::size_t free_slot = 0;
    for (const Body& body : bodies) {
        while (free_slot < index.slots.size() && !index.slots[free_slot].IsFree()) ++free_slot;
        // There is room while a free slot remains or the slot vector can still grow below
        // kMaxMailboxRecords.
        const bool room = free_slot < index.slots.size() || index.slots.size() < static_cast<std::size_t>(kMaxMailboxRecords);
        // The sum is taken in 64 bits: a folder 0 total of 2,147,000,000 plus a 1,000,000-byte
        // body exceeds kMaxFolderBytes and is counted unlisted. A later, smaller body can still
        // fit. Once LastUid is INT32_MAX, every remaining body is unlisted.
        if (!room || header.TotalBytes(0) + body.size > kMaxFolderBytes || header.LastUid() == INT32_MAX) {
            ++result.unlisted;
            continue;
        }
        if (free_slot == index.slots.size()) index.slots.emplace_back();
        MailboxRecord& r = index.slots[free_slot];
        // The record is reset so that nothing of the free record (Marks, Folder, Reserved) carries
        // over.
        r = MailboxRecord{};
        r.Slot = static_cast<std::int32_t>(free_slot);
        // Position is folder 0's count before the increment, which puts the body at the end of
        // that folder.
        r.Position = header.MessageCount(0);
        r.FileNumber = body.number;
        r.Uid = static_cast<std::uint32_t>(header.LastUid()) + 1;
        r.Size = static_cast<std::int32_t>(body.size);
        header.SetLastUid(static_cast<std::int32_t>(r.Uid));
        header.SetMessageCount(0, header.MessageCount(0) + 1);
        header.SetTotalBytes(0, static_cast<std::int32_t>(header.TotalBytes(0) + body.size));
        ++result.listed;
    }
    // The record count follows the vector, which may have grown through emplace_back.
    header.SetRecordCount(static_cast<std::int32_t>(index.slots.size()));
    return result;
}

void SweepStagingNames(const std::string& folder) {
    std::vector<std::string> temporaries;
    // Temporary names are each kept file's name plus the atomic-file infix, matched below by
    // prefix.
    for (const std::string_view file : {kMailboxIndexFile, kLastUidFile, kPendingRemovalsFile, kSpareFile, kRecordSpareFile})
        temporaries.push_back(std::string(file) + std::string(kAtomicTempInfix));
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const std::string& name : ListFolder(folder)) {
        const std::string path = JoinPath(folder, name);
        // Staging bodies are removed only when dead, but temporary copies are removed whatever
        // their age.
        const bool leftover = name.starts_with(kStagingPrefix)
                                  ? IsDeadStaging(path, now)
                                  : std::any_of(temporaries.begin(), temporaries.end(),
                                                [&](const std::string& t) { return name.starts_with(t); });
        // A failed unlink is neither counted nor logged on its own.
        if (leftover && fs::Unlink(path)) ++removed;
    }
    if (removed > 0) {
        QUORVEX_ERROR_LOG("leftover files of interrupted stores and commits removed from " + folder + ": " +
                          std::to_string(removed));
    }
}

std::uint32_t ReadLastUid(const std::string& folder) {
    std::string text;
    const FolderFileRead read = ReadFolderFile(folder, kLastUidFile, kLastUidFileMax, text);
    if (read != FolderFileRead::kRead) {
        // A missing file gives 0 silently, while an unreadable one is logged first.
        if (read == FolderFileRead::kUnreadable) QUORVEX_ERROR_LOG("cannot read the last UID kept in " + folder);
        return 0;
    }
    std::uint64_t uid = 0;
    std::size_t digits = 0;
    // At most ten leading digits are read and anything after them is ignored. "4294967295" has ten
    // digits but exceeds INT32_MAX, so it counts as damaged.
    while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9') {
        uid = uid * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        ++digits;
    }
    // PlausibleLastUid also rejects any value within 2^24 of INT32_MAX.
    if (digits == 0 || uid > INT32_MAX || !PlausibleLastUid(static_cast<std::uint32_t>(uid))) {
        QUORVEX_ERROR_LOG("damaged last UID file in " + folder);
        return 0;
    }
    return static_cast<std::uint32_t>(uid);
}

bool WriteLastUid(const std::string& folder, std::uint32_t uid) {
    PreparedFile file;
    // Install runs only after Write succeeds, so a failed write never replaces the kept file.
    if (file.Write(LastUidPath(folder), std::to_string(uid) + "\n") && file.Install()) return true;
    QUORVEX_ERROR_LOG("cannot keep the last UID in " + folder);
    return false;
}

}  // namespace quorvex::store
