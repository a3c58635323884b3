// Every file a mailbox folder holds, found missing, empty, cut short, a
// folder, a FIFO, a link, a sparse copy, an older copy or another
// mailbox's copy, with the file system full and not, at the next start:
// the mailbox opens at once, nothing listed is lost, nothing deleted comes
// back unless its record was set aside, and a deletion frees space.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <set>

#include "MailDataFixture.h"
#include "common/FileSteps.h"
#include "common/UniqueFd.h"
#include "mailmodel/FolderListing.h"
#include "mailmodel/store/MailStore.h"
#include "support/ErrorLogCapture.h"

namespace quorvex {
namespace {

using testing::MailDataTest;

enum class Kind { kNone, kMissing, kEmpty, kCut, kFolder, kFifo, kLink, kSparse, kOlder, kOther };
// Rows beyond the matrix.
enum class Extra { kNone, kGrown, kAgain, kSparseThenFull, kRecordOfLaterMail, kHugeRecord, kBodyGoneBefore, kFolderLater };

struct Row {
    std::string file;  // "" for none
    Kind kind = Kind::kNone;
    bool full = false;
    Extra extra = Extra::kNone;
};

const char* const kFiles[] = {"mailinfo.dat", "mailinfo.uid", "mailinfo.del", "mailinfo.spare",
                              "mailinfo.spare.del", "4.eml", ".incoming-Ab12Cd"};
const char* const kKindNames[] = {"none", "missing", "empty", "cut", "folder", "fifo", "link", "sparse", "older", "other"};

std::string RowName(const Row& r) {
    static const char* const extras[] = {"", "grown", "again", "sparse-then-full", "record-of-later-mail", "huge-record",
                                         "body-gone-before", "folder-later"};
    return r.file + " " + kKindNames[static_cast<int>(r.kind)] + (r.full ? " full" : "") + " " +
           extras[static_cast<int>(r.extra)];
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    // A restart on a full disk with every file sound.
    rows.push_back({"", Kind::kNone, true});
    for (const char* file : kFiles)
        for (int k = static_cast<int>(Kind::kMissing); k <= static_cast<int>(Kind::kOther); ++k)
            for (const bool full : {false, true}) rows.push_back({file, static_cast<Kind>(k), full});
    rows.push_back({"", Kind::kNone, true, Extra::kGrown});
    rows.push_back({"", Kind::kNone, true, Extra::kAgain});
    rows.push_back({"mailinfo.spare", Kind::kSparse, false, Extra::kSparseThenFull});
    rows.push_back({"mailinfo.dat", Kind::kOlder, false, Extra::kRecordOfLaterMail});
    rows.push_back({"mailinfo.del", Kind::kNone, false, Extra::kHugeRecord});
    rows.push_back({"", Kind::kNone, true, Extra::kBodyGoneBefore});
    rows.push_back({"", Kind::kNone, true, Extra::kFolderLater});
    return rows;
}

// A full file system: no file can be made and none written but into the
// blocks already held, until a message file is removed (space freed, when
// `freed` is not null), after which the reserves may be taken again.
int FullDisk(fs::Step step, std::string_view path, bool* freed) {
    const std::string_view name = BaseName(path);
    if (step == fs::Step::kUnlink && name.ends_with(".eml") && freed) *freed = true;
    const bool reserve = name.starts_with("mailinfo.spare");
    if (step == fs::Step::kCreate) return reserve && freed && *freed ? 0 : ENOSPC;
    if (step == fs::Step::kWrite) return reserve ? 0 : ENOSPC;
    return 0;
}

// A copy as a sparse-aware copier makes it: runs of zero blocks left as holes.
void WriteSparse(const std::string& path, const std::string& bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(fd);
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        const std::string block = bytes.substr(at, 4096);
        if (block.find_first_not_of('\0') == std::string::npos) continue;
        ASSERT_EQ(::pwrite(fd.get(), block.data(), block.size(), static_cast<off_t>(at)), static_cast<ssize_t>(block.size()));
    }
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(bytes.size())), 0);
}

bool Logged(testing::ErrorLogCapture& log, const std::string& text) {
    for (const std::string& line : log.Texts())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class MailStoreFilesTest : public MailDataTest {
protected:
    // Five messages "m1".."m5", then "m2" deleted with its file stuck, so
    // that the record of removals names it, then `more` messages; by
    // another process, so that this one opens the mailbox as at its next
    // start. `older` receives the files as they were after three.
    void Fill(const std::string& account, const std::string& folder, std::map<std::string, std::string>& older,
              int more = 0) {
        const std::string saved = folder + ".older";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 1; i <= 5; ++i) {
                if (!AddMessageTextToMailbox(account, "m" + std::to_string(i), nullptr, 0, false, false)) ::_exit(1);
                if (i == 3) {
                    MakeFolders(saved);
                    for (const char* name : kFiles) WriteFile(JoinPath(saved, name), ReadFile(JoinPath(folder, name)));
                }
            }
            {
                fs::ScopedStepWatcher stuck([](fs::Step step, std::string_view path) {
                    return step == fs::Step::kUnlink && BaseName(path) == "2.eml" ? EIO : 0;
                });
                if (!Delete(account, 2)) ::_exit(2);
            }
            for (int i = 0; i < more; ++i)
                if (!AddMessageTextToMailbox(account, "more", nullptr, 0, false, false)) ::_exit(3);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (const char* name : kFiles) older[name] = ReadFile(JoinPath(saved, name));
    }
    static bool Delete(const std::string& account, std::int32_t number) {
        MailboxSnapshot s;
        if (!LoadMailboxIndexLocked(account, s)) return false;
        for (MailboxRecord& r : s.Records)
            if (r.FileNumber == number) r.Changes = kChangeDelete;
        return ApplyMailboxChanges(account, s);
    }
    // Puts the case in place of the file.
    void Spoil(const std::string& folder, const Row& row, const std::map<std::string, std::string>& older,
               const std::string& other) {
        const std::string path = JoinPath(folder, row.file);
        std::string bytes = ReadFile(path);
        const std::string theirs = ReadFile(JoinPath(other, row.file.ends_with(".eml") || row.file.starts_with(".") ? "4.eml" : row.file));
        if (row.kind != Kind::kNone) ::unlink(path.c_str());
        switch (row.kind) {
            case Kind::kNone: case Kind::kMissing: break;
            case Kind::kEmpty: WriteFile(path, ""); break;
            case Kind::kCut: WriteFile(path, bytes.substr(0, bytes.size() / 2)); break;
            case Kind::kFolder: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
            case Kind::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
            case Kind::kLink: ASSERT_EQ(::symlink(JoinPath(other, row.file).c_str(), path.c_str()), 0); break;
            case Kind::kSparse: WriteSparse(path, bytes.empty() ? "m0" : bytes); break;
            case Kind::kOlder: {
                const auto it = older.find(row.file);
                WriteFile(path, it != older.end() && !it->second.empty() ? it->second : "index 3 3\n1\n");
                break;
            }
            case Kind::kOther: WriteFile(path, theirs.empty() ? "m9" : theirs); break;
        }
        if (row.file.starts_with(".")) {
            // A staging name left long ago, which the first open sweeps.
            const timespec times[2] = {{1, 0}, {1, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
};

TEST_F(MailStoreFilesTest, EveryFileOfAMailboxFolderFoundSpoiledAtTheNextStart) {
    const std::string other = MakeAccount("other");
    std::map<std::string, std::string> unused;
    Fill("other", other, unused, 2);
    int n = 0;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(RowName(row));
        const std::string account = "r" + std::to_string(n++);
        const std::string folder = MakeAccount(account);
        std::map<std::string, std::string> older;
        Fill(account, folder, older, row.extra == Extra::kGrown ? 335 : 0);
        Spoil(folder, row, older, other);
        if (row.extra == Extra::kRecordOfLaterMail) WriteFile(JoinPath(folder, "mailinfo.del"), "4\n5\n");
        if (row.extra == Extra::kHugeRecord) WriteFile(JoinPath(folder, "mailinfo.del"), std::string(3 << 20, '7'));

        const bool reserve = row.file.starts_with("mailinfo.spare");
        const bool damaged_index = row.file == "mailinfo.dat" && (row.kind == Kind::kEmpty || row.kind == Kind::kCut);
        const bool record_gone = (row.file == "mailinfo.del" && row.kind != Kind::kSparse) ||
                                 (row.file == "mailinfo.dat" && row.kind != Kind::kSparse && !damaged_index);
        const bool no_reserve = reserve && row.kind != Kind::kOlder && row.kind != Kind::kOther &&
                                !(row.kind == Kind::kCut && row.file == "mailinfo.spare.del");
        const bool set_aside = (row.kind == Kind::kFolder || row.kind == Kind::kFifo || row.kind == Kind::kLink) &&
                               row.file.starts_with("mailinfo.");
        // Totals of a mailbox this process has not opened are read as they are.
        if (row.file.empty() && row.extra == Extra::kNone) {
            EXPECT_EQ(GetMailboxMessageCount(account), 4);
        }
        testing::ErrorLogCapture log(home_.path());
        bool freed = false;
        std::optional<fs::ScopedStepWatcher> full;
        // What the open frees, another writer takes at once.
        if (row.full) full.emplace([&](fs::Step step, std::string_view path) { return FullDisk(step, path, nullptr); });

        MailboxSnapshot s;
        auto opened = std::async(std::launch::async, [&] { return LoadMailboxIndexLocked(account, s); });
        if (opened.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ADD_FAILURE() << "the open hangs";
            for (const std::string& name : ListFolder(folder)) UniqueFd(::open(JoinPath(folder, name).c_str(), O_RDWR | O_NONBLOCK));
        }
        const bool opens = opened.get();
        EXPECT_EQ(opens, !damaged_index);
        if (!opens) continue;
        std::set<std::int32_t> listed;
        for (const MailboxRecord& r : s.Records) listed.insert(r.FileNumber);
        std::set<std::int32_t> expected{1, 3, 4, 5};
        if (row.extra == Extra::kGrown)
            for (std::int32_t i = 6; i <= 340; ++i) expected.insert(i);
        if (record_gone) expected.insert(2);
        if (row.file == "4.eml" && row.kind == Kind::kMissing) expected.erase(4);
        EXPECT_EQ(listed, expected);
        for (const std::int32_t number : {1, 3, 5})
            EXPECT_EQ(ReadFile(JoinPath(folder, std::to_string(number) + ".eml")), "m" + std::to_string(number));
        const bool record_set_aside = record_gone && !(row.file == "mailinfo.del" && row.kind == Kind::kMissing);
        EXPECT_EQ(set_aside || record_set_aside, Logged(log, "set aside as")) << row.file;

        full.reset();
        if (row.full || row.extra == Extra::kSparseThenFull)
            full.emplace([&](fs::Step step, std::string_view path) { return FullDisk(step, path, &freed); });
        if (row.extra == Extra::kBodyGoneBefore) ::unlink(JoinPath(folder, "1.eml").c_str());
        if (row.extra == Extra::kFolderLater) {
            ASSERT_EQ(::mkdir(JoinPath(folder, "mailinfo.del").c_str(), 0700), 0);
        }
        log.Clear();
        const bool deleted = Delete(account, 1);
        EXPECT_EQ(deleted, !(row.full && no_reserve));
        if (row.extra == Extra::kAgain) {
            EXPECT_TRUE(Delete(account, 3));
            EXPECT_TRUE(Delete(account, 4));
        }
        full.reset();
        if (deleted) {
            EXPECT_FALSE(FileExists(JoinPath(folder, "1.eml")));
            EXPECT_FALSE(Logged(log, "cannot remove the message file ")) << "a file already gone counts as removed";
            EXPECT_FALSE(FileExists(JoinPath(folder, "mailinfo.del")));
        }
        // The space for the next deletion is held again, in real blocks.
        ASSERT_TRUE(Delete(account, 5));
        struct stat st {};
        for (const char* name : {"mailinfo.spare", "mailinfo.spare.del"}) {
            ASSERT_EQ(::lstat(JoinPath(folder, name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
            EXPECT_GE(st.st_blocks * 512, st.st_size) << name;
            EXPECT_GT(st.st_size, 0) << name;
        }
    }
}

}  // namespace
}  // namespace quorvex
