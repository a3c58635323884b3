// Numbered files of a spool folder ("mail17.dat", "17.ini", "17.eml"): the
// one place that tells a number from a name, takes a number that no file
// of the folder has, and keeps track of the files one step made so that a
// failed step removes those and nothing else. Every create and rename goes
// through fs:: and never replaces an existing name.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// One family of numbered names: prefix, a decimal number from 1 without
// leading zeros and at most INT_MAX, suffix.
struct NumberedName {
    std::string_view prefix;
    std::string_view suffix;

    std::string Name(int number) const;
    // The number of `name` in this family; nothing for any other name.
    std::optional<int> NumberOf(std::string_view name) const;
};

// Removes the regular files of `folder` named in one of the families;
// gives how many went. Links, folders and other names stay.
int RemoveNumberedFiles(const std::string& folder, std::initializer_list<NumberedName> names);

// The numbers the names of `folder` carry in family `name`, in order.
std::vector<int> NumbersInFolder(const std::string& folder, const NumberedName& name);

// The numbers of one spool folder, shared by several name families (an
// item's record, its body, their staging names): a number taken is past
// every number any of them had when the folder was first read, past
// every number taken since, and no name of it exists when it is handed
// out. The folder is read once; after that the highest number is kept in
// memory. A counter file may give a hint to start higher; it never makes
// a number that a file has.
class NumberedSpool {
public:
    // `hint`, when set, gives a number to start from (a counter file); a
    // value out of range is ignored.
    NumberedSpool(std::string folder, std::vector<NumberedName> names, std::function<int()> hint = {});

    const std::string& folder() const { return folder_; }
    std::string Path(const NumberedName& name, int number) const;

    // A fresh number, or -1 when the folder cannot be read or no number
    // is left. Safe from any number of threads.
    int Take();
    // The next Take reads the folder again (start-up, after recovery).
    void Reread();

private:
    bool Free(int number) const;

    const std::string folder_;
    const std::vector<NumberedName> names_;
    const std::function<int()> hint_;
    std::mutex lock_;
    bool read_ = false;  // guarded by lock_
    int highest_ = 0;    // guarded by lock_
};

// The files one step of a spool made. Unless the step ends with Keep,
// every one of them is removed when this object goes: never a file the
// step did not make itself.
class OwnFiles {
public:
    OwnFiles() = default;
    ~OwnFiles();
    OwnFiles(const OwnFiles&) = delete;
    OwnFiles& operator=(const OwnFiles&) = delete;

    // Makes `path`, which must not exist, fills it through `fill` (given
    // the descriptor), flushes and closes it. False when any of that
    // fails; a file made is removed again.
    bool Create(const std::string& path, const std::function<bool(int fd)>& fill, mode_t mode = 0600);
    // The same with `bytes` as the content.
    bool Write(const std::string& path, std::string_view bytes, mode_t mode = 0600);
    // Renames file `from` (made by this step, or one the caller hands over
    // with Adopt) to `to`, never over an existing name; `to` is this
    // step's file then.
    bool Publish(const std::string& from, const std::string& to);
    // Takes over a file that an earlier step made and kept.
    void Adopt(const std::string& path) { paths_.push_back(path); }
    // Every file made stays.
    void Keep() { paths_.clear(); }
    // Every file made goes now, as when the step is dropped.
    void RemoveAll();

private:
    std::vector<std::string> paths_;
};

}  // namespace quorvex
