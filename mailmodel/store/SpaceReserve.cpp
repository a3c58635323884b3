// The space held beside the index for deletions on a full file system.
#include "mailmodel/store/SpaceReserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/AtomicFile.h"
#include "common/FileSteps.h"
#include "common/Paths.h"
#include "common/UniqueFd.h"
#include "mailmodel/store/MailboxFolder.h"

namespace quorvex::store {

namespace {

// Reserves grow in steps of this many bytes.
constexpr std::int64_t kReserveStep = 16 * 1024;
// Blocks beyond the file's bytes: its last block and a folder block.
constexpr std::int64_t kReserveSlack = 2 * 4096;
// The longest line of the record of removals: ten digits and a line end.
constexpr std::int64_t kRemovalLineBytes = 11;

std::string ReservePath(const std::string& folder, ReserveKind kind) { return JoinPath(folder, ReserveName(kind)); }

// The bytes of a reserve that are backed by allocated blocks: none for a
// file with another name too (whatever it is, it is not written into).
std::int64_t AllocatedBytes(const struct stat& st) {
    if (st.st_nlink != 1) return 0;
    return std::min<std::int64_t>(st.st_size, static_cast<std::int64_t>(st.st_blocks) * 512);
}

}  // namespace

std::string_view ReserveName(ReserveKind kind) { return kind == ReserveKind::kIndex ? kSpareFile : kRecordSpareFile; }

std::int64_t ReserveBytesFor(ReserveKind kind, std::size_t slots) {
    const auto n = static_cast<std::int64_t>(slots);
    const std::int64_t need = kind == ReserveKind::kIndex
                                  ? static_cast<std::int64_t>(kIndexHeaderSize) + n * static_cast<std::int64_t>(kIndexRecordSize)
                                  : kPendingRemovalsHeadBytes + n * kRemovalLineBytes;
    return (need + kReserveSlack + kReserveStep - 1) / kReserveStep * kReserveStep;
}

std::int64_t HeldReserveBytes(const std::string& folder, ReserveKind kind) {
    const std::string path = ReservePath(folder, kind);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISREG(st.st_mode)) {
        SetAside(path, "not a regular file");
        return 0;
    }
    return AllocatedBytes(st);
}

bool TakeReserve(const std::string& folder, ReserveKind kind, std::int64_t bytes) {
    const std::string path = ReservePath(folder, kind);
    std::string temporary = path + std::string(kAtomicTempInfix) + "XXXXXX";
    UniqueFd fd = fs::CreateTemporary(temporary);
    if (!fd) return false;
    const int allocated = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes));
    if (allocated != 0) errno = allocated;
    if (allocated == 0 && fs::Sync(fd.get(), temporary) && fs::Close(fd, temporary) && fs::Rename(temporary, path))
        return true;
    const int error = errno;
    fd.reset();
    ::unlink(temporary.c_str());
    errno = error;
    return false;
}

bool WriteIntoReserve(const std::string& folder, ReserveKind kind, const std::string& target, std::string_view bytes,
                      struct stat* written) {
    const std::string path = ReservePath(folder, kind);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        AllocatedBytes(st) < static_cast<std::int64_t>(bytes.size())) {
        errno = ENOSPC;
        return false;
    }
    // The file it replaces keeps its owner and mode (a reserve is the
    // owner's alone).
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int kept = ::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fchmod(fd.get(), old.st_mode & 07777 & ~S_IWOTH) != 0) return false;
    }
    if (!fs::WriteAll(fd.get(), bytes, path) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
        !fs::Sync(fd.get(), path) || !fs::Close(fd, path) || !fs::Rename(path, target)) {
        return false;
    }
    if (written != nullptr && ::stat(target.c_str(), written) != 0) *written = {};
    fs::SyncFolder(folder);
    return true;
}

}  // namespace quorvex::store
