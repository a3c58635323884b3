// Numbered spool files: names, fresh numbers, a step's own files.
#include "common/NumberedSpool.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "common/FileSteps.h"
#include "common/Paths.h"
#include "common/UniqueFd.h"

namespace quorvex {

namespace {

// A hint this high would leave too few numbers for the queue to run on:
// it is taken for a damaged counter.
constexpr int kHintLimit = INT_MAX / 2;

// Calls `seen` with every entry name of `folder`; false when it cannot be read.
template <typename Seen>
bool EachName(const std::string& folder, Seen&& seen) {
    // Entries come in directory order and include "." and "..", which NumberOf refuses.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) seen(std::string_view(entry->d_name));
    ::closedir(dir);
    return true;
}

}  // namespace

std::string NumberedName::Name(int number) const {
    std::string name(prefix);
    name += std::to_string(number);
    name += suffix;
    return name;
}

std::optional<int> NumberedName::NumberOf(std::string_view name) const {
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // A leading zero is refused so each number has one spelling, and 0 is never a number; ten
    // digits at most cannot overflow the long long, and the INT_MAX test below then drops values
    // an int cannot hold.
    if (digits.size() > 10 || digits.front() < '1' || digits.front() > '9') return std::nullopt;
    long long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
}

int RemoveNumberedFiles(const std::string& folder, std::initializer_list<NumberedName> names) {
    // Names are collected first and unlinked after the listing ends, so the folder is not changed
    // while readdir walks it; a folder that cannot be listed removes nothing and gives 0.
    std::vector<std::string> doomed;
    EachName(folder, [&](std::string_view name) {
        for (const NumberedName& family : names) {
            if (family.NumberOf(name)) {
                doomed.emplace_back(name);
                return;
            }
        }
    });
    int removed = 0;
    for (const std::string& name : doomed) {
        const std::string path = JoinPath(folder, name);
        struct stat st {};
        // Only regular files are removed and counted; a link or folder with a matching name stays.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && fs::Unlink(path)) ++removed;
    }
    return removed;
}

std::vector<int> NumbersInFolder(const std::string& folder, const NumberedName& name) {
    std::vector<int> numbers;
    EachName(folder, [&](std::string_view entry) {
        if (const auto n = name.NumberOf(entry)) numbers.push_back(*n);
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

NumberedSpool::NumberedSpool(std::string folder, std::vector<NumberedName> names, std::function<int()> hint)
    : folder_(std::move(folder)), names_(std::move(names)), hint_(std::move(hint)) {}

std::string NumberedSpool::Path(const NumberedName& name, int number) const {
    return JoinPath(folder_, name.Name(number));
}

// Any lstat error other than ENOENT counts as taken, so a doubtful number is skipped rather than
// reused; a number must be free in every family.
bool NumberedSpool::Free(int number) const {
    for (const NumberedName& name : names_) {
        struct stat st {};
        if (::lstat(Path(name, number).c_str(), &st) == 0 || errno != ENOENT) return false;
    }
    return true;
}

int NumberedSpool::Take() {
    std::lock_guard guard(lock_);
    // The folder is listed on the first Take and after Reread; a failed listing returns -1 and
    // leaves it unread, so the next call tries again.
    if (!read_) {
        int highest = 0;
        const bool listed = EachName(folder_, [&](std::string_view entry) {
            for (const NumberedName& name : names_) {
                if (const auto n = name.NumberOf(entry)) highest = std::max(highest, *n);
            }
        });
        if (!listed) return -1;
        highest_ = std::max(highest_, highest);
        read_ = true;
    }
    if (hint_) {
        const int hinted = hint_();
        // A hint of 500 with highest_ at 120 moves highest_ to 499, so 500 is tried next; a hint
        // of 0 or less, or at kHintLimit or above, is ignored, and highest_ never goes down.
        if (hinted > 0 && hinted < kHintLimit) highest_ = std::max(highest_, hinted - 1);
    }
    // A name made since the folder was read (another process, a file put
    // back) is passed over, never taken.
    while (highest_ < INT_MAX) {
        // The loop test keeps the increment from overflowing; once highest_ reaches INT_MAX, Take
        // gives -1.
        const int number = ++highest_;
        if (Free(number)) return number;
    }
    return -1;
}

void NumberedSpool::Reread() {
    std::lock_guard guard(lock_);
    read_ = false;
}

OwnFiles::~OwnFiles() { RemoveAll(); }

void OwnFiles::RemoveAll() {
    // Files go in the reverse order of their creation; failed unlinks are ignored and the list is
    // cleared anyway.
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) fs::Unlink(*it);
    paths_.clear();
}

bool OwnFiles::Create(const std::string& path, const std::function<bool(int fd)>& fill, mode_t mode) {
    UniqueFd fd = fs::CreateNew(path, mode);
    if (!fd) return false;
    // The path is recorded as soon as the file exists, so a failed fill, sync or close still
    // leaves it for RemoveAll and the destructor.
    paths_.push_back(path);
    return fill(fd.get()) && fs::Sync(fd.get(), path) && fs::Close(fd, path);
}

bool OwnFiles::Write(const std::string& path, std::string_view bytes, mode_t mode) {
    return Create(path, [&](int fd) { return fs::WriteAll(fd, bytes, path); }, mode);
}

bool OwnFiles::Publish(const std::string& from, const std::string& to) {
    const auto own = std::find(paths_.begin(), paths_.end(), from);
    // Only a path this object created can be published; the record then names `to`, so a later
    // RemoveAll removes the file under its new name.
    if (own == paths_.end() || !fs::RenameNew(from, to)) return false;
    *own = to;
    return true;
}

}  // namespace quorvex
