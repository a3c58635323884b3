// Every file of a mailbox folder found spoiled at the next start, with the
// file system full and not: the mailbox opens at once, nothing listed is lost,
// nothing deleted comes back unless its record was set aside, and a deletion
// frees space.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

enum class Kind { kNone, kMissing, kEmpty, kCut, kFolder, kFifo, kLink, kSparse, kOlder, kOther, kHardLink };
const char* const kKindNames[] = {"", "missing", "empty", "cut", "folder", "fifo", "link", "sparse", "older", "other",
                                  "hard link to another mailbox's index"};
const char* const kFiles[] = {"mailinfo.dat", "mailinfo.uid", "mailinfo.del", "mailinfo.spare",
                              "mailinfo.spare.del", "4.eml", ".incoming-Ab12Cd"};

struct Row {
    std::string file;  // "" for none
    Kind kind = Kind::kNone;
    bool full = false;
    std::string extra;  // a case beyond the matrix
};

std::vector<Row> Rows() {
    std::vector<Row> rows{{"", Kind::kNone, true, "restart"}, {"", Kind::kNone, true, "grown"},
                          {"", Kind::kNone, true, "again"}, {"", Kind::kNone, true, "body-gone-before"},
                          {"", Kind::kNone, true, "folder-later"}, {"mailinfo.spare", Kind::kSparse, false, "then-full"},
                          {"mailinfo.dat", Kind::kOlder, false, "record-of-later-mail"},
                          {"mailinfo.del", Kind::kNone, false, "huge-record"}, {"mailinfo.del", Kind::kNone, false, "bad-line"},
                          {"", Kind::kNone, false, "link-later"}, {"mailinfo.dat", Kind::kFolder, false, "aside-refused"},
                          {"", Kind::kNone, false, "stray-body"}};
    for (const char* file : kFiles)
        for (int k = 1; k <= static_cast<int>(Kind::kHardLink); ++k)
            for (const bool full : {false, true}) rows.push_back({file, static_cast<Kind>(k), full, ""});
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
    return step == fs::Step::kWrite && !reserve ? ENOSPC : 0;
}

class MailStoreFilesTest : public MailDataTest {
protected:
    // Runs `work` in another process, as at an earlier start of the server.
    static void InChild(const std::function<bool()>& work) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(work() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Five messages "m1".."m5", then "m2" deleted with its file stuck, so
    // that the record of removals names it, then `more` messages; by
    // another process, so that this one opens the mailbox as at its next
    // start. `older` receives the files as they were after three.
    void Fill(const std::string& account, const std::string& folder, std::map<std::string, std::string>& older,
              int more = 0) {
        const std::string saved = folder + ".older";
        InChild([&] {
            for (int i = 1; i <= 5; ++i) {
                if (!AddMessageTextToMailbox(account, "m" + std::to_string(i), nullptr, 0, false, false)) return false;
                if (i == 3) {
                    MakeFolders(saved);
                    for (const char* name : kFiles) WriteFile(JoinPath(saved, name), ReadFile(JoinPath(folder, name)));
                }
            }
            {
                fs::ScopedStepWatcher stuck([](fs::Step step, std::string_view path) {
                    return step == fs::Step::kUnlink && BaseName(path) == "2.eml" ? EIO : 0;
                });
                if (!Delete(account, 2)) return false;
            }
            for (int i = 0; i < more; ++i)
                if (!AddMessageTextToMailbox(account, "more", nullptr, 0, false, false)) return false;
            return true;
        });
        for (const char* name : kFiles) older[name] = ReadFile(JoinPath(saved, name));
    }
    static bool Delete(const std::string& account, std::int32_t number) {
        MailboxSnapshot s;
        if (!LoadMailboxIndexLocked(account, s)) return false;
        for (MailboxRecord& r : s.Records)
            if (r.FileNumber == number) r.Changes = kChangeDelete;
        return ApplyMailboxChanges(account, s);
    }
    // Puts the case in place of the file; a sparse-aware copy of a
    // reserve (all zeros) is a hole, of anything else the same bytes.
    void Spoil(const std::string& folder, const Row& row, std::map<std::string, std::string>& older,
               const std::string& other) {
        const std::string path = JoinPath(folder, row.file);
        const std::string bytes = ReadFile(path);
        const std::string theirs = ReadFile(JoinPath(other, row.file.starts_with("mailinfo.") ? row.file : "4.eml"));
        if (row.kind != Kind::kNone) ::unlink(path.c_str());
        switch (row.kind) {
            case Kind::kNone: case Kind::kMissing: break;
            case Kind::kEmpty: WriteFile(path, ""); break;
            case Kind::kCut: WriteFile(path, bytes.substr(0, bytes.size() / 2)); break;
            case Kind::kFolder: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
            case Kind::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
            case Kind::kLink: ASSERT_EQ(::symlink(JoinPath(other, row.file).c_str(), path.c_str()), 0); break;
            case Kind::kSparse:
                WriteFile(path, bytes.find_first_not_of('\0') == std::string::npos ? "" : bytes);
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size())), 0);
                break;
            case Kind::kOlder: WriteFile(path, older[row.file].empty() ? "index 3 3\n1\n" : older[row.file]); break;
            case Kind::kOther: WriteFile(path, theirs.empty() ? "m9" : theirs); break;
            case Kind::kHardLink: ASSERT_EQ(::link(JoinPath(other, "mailinfo.dat").c_str(), path.c_str()), 0); break;
        }
        const timespec long_ago[2] = {{1, 0}, {1, 0}};  // a staging name the first open sweeps
        ::utimensat(AT_FDCWD, path.c_str(), long_ago, AT_SYMLINK_NOFOLLOW);
    }
};

TEST_F(MailStoreFilesTest, EveryFileOfAMailboxFolderFoundSpoiledAtTheNextStart) {
    const std::string other = MakeAccount("other");
    std::map<std::string, std::string> unused;
    Fill("other", other, unused, 2);
    const std::string other_index = ReadFile(JoinPath(other, "mailinfo.dat"));
    const auto logged = [](testing::ErrorLogCapture& log, const std::string& text) {
        return std::ranges::any_of(log.Texts(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    int n = 0;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.file + " " + kKindNames[static_cast<int>(row.kind)] + (row.full ? " full " : " ") + row.extra);
        const std::string account = "r" + std::to_string(n++);
        const std::string folder = MakeAccount(account);
        std::map<std::string, std::string> older;
        Fill(account, folder, older, row.extra == "grown" ? 335 : 0);
        MailboxSnapshot s;
        if (row.extra == "then-full" && LoadMailboxIndexLocked(account, s))  // a backup put back while the server runs
            WriteFile(JoinPath(folder, "mailinfo.dat"), ReadFile(JoinPath(folder, "mailinfo.dat")));
        Spoil(folder, row, older, other);
        if (row.extra == "stray-body") InChild([&] {  // an earlier run lists a stray body while 2.eml is still stuck
            WriteFile(JoinPath(folder, "6.eml"), "m6");
            fs::ScopedStepWatcher stuck(
                [](fs::Step step, std::string_view path) { return step == fs::Step::kUnlink && BaseName(path) == "2.eml" ? EIO : 0; });
            return LoadMailboxIndexLocked(account, s);
        });
        const std::string record = JoinPath(folder, "mailinfo.del");
        if (row.extra == "record-of-later-mail") WriteFile(record, "4\n5\n");
        if (row.extra == "huge-record") WriteFile(record, std::string(3 << 20, '7'));
        if (row.extra == "bad-line") WriteFile(record, ReadFile(record) + "x\n");
        const bool mine = row.kind != Kind::kOlder && row.kind != Kind::kOther;
        const bool damaged_index = row.file == "mailinfo.dat" && (row.kind == Kind::kEmpty || row.kind == Kind::kCut ||
                                                                  row.extra == "aside-refused");
        // The record of removals is set aside (or gone): the deleted message 2 comes back.
        // (A rebuild honours it beside the index it was written for, cut or not.)
        const bool record_gone = (row.file == "mailinfo.del" || row.file == "mailinfo.dat") && row.kind != Kind::kSparse &&
                                 !(row.file == "mailinfo.dat" && row.kind == Kind::kCut);
        const bool no_reserve = row.file.starts_with("mailinfo.spare") && mine &&
                                !(row.kind == Kind::kCut && row.file == "mailinfo.spare.del");
        const bool set_aside = (row.kind >= Kind::kFolder && row.kind <= Kind::kLink && row.file.starts_with("mailinfo.")) ||
                               (record_gone && !(row.file == "mailinfo.del" && row.kind == Kind::kMissing)) ||
                               (row.file == "mailinfo.uid" && row.kind == Kind::kHardLink);  // too big
        // Totals of a mailbox this process has not opened are read as they are.
        EXPECT_TRUE(row.extra != "restart" || GetMailboxMessageCount(account) == 4);
        testing::ErrorLogCapture log(home_.path());
        bool freed = false;
        // What the open frees, another writer takes at once.
        std::optional<fs::ScopedStepWatcher> full;
        if (row.full) full.emplace([&](fs::Step step, std::string_view path) { return FullDisk(step, path, nullptr); });
        if (row.extra == "aside-refused")  // what cannot be set aside is not built over
            full.emplace(
                [](fs::Step step, std::string_view path) { return step == fs::Step::kRename && path.ends_with(".damaged") ? EPERM : 0; });
        auto opened = std::async(std::launch::async, [&] { return LoadMailboxIndexLocked(account, s); });
        if (opened.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ADD_FAILURE() << "the open hangs";
            for (const std::string& name : ListFolder(folder)) UniqueFd(::open(JoinPath(folder, name).c_str(), O_RDWR | O_NONBLOCK));
        }
        ASSERT_EQ(opened.get(), !damaged_index);
        if (damaged_index) {  // refused until the rebuild; a cut one's by an earlier run, whose record holds now
            full.reset();
            if (row.kind == Kind::kCut) InChild([&] { return RestoreBackupMails(account); });
            ASSERT_TRUE((row.kind == Kind::kCut || RestoreBackupMails(account)) && LoadMailboxIndexLocked(account, s));
        }
        std::set<std::int32_t> listed, expected{1, 3, 4, 5};
        for (const MailboxRecord& r : s.Records) listed.insert(r.FileNumber);
        for (std::int32_t i = 6; row.extra == "grown" && i <= 340; ++i) expected.insert(i);
        if (record_gone) expected.insert(2);
        if (row.extra == "stray-body") expected.insert(6);
        if (row.file == "4.eml" && row.kind == Kind::kMissing) expected.erase(4);
        EXPECT_EQ(listed, expected);
        for (const std::int32_t i : {1, 3, 5}) EXPECT_EQ(ReadFile(JoinPath(folder, std::to_string(i) + ".eml")), "m" + std::to_string(i));
        EXPECT_EQ(set_aside, logged(log, "set aside as"));

        full.reset();
        if (row.full || row.extra == "then-full")
            full.emplace([&](fs::Step step, std::string_view path) { return FullDisk(step, path, &freed); });
        if (row.extra == "body-gone-before") ::unlink(JoinPath(folder, "1.eml").c_str());
        ASSERT_TRUE(row.extra != "folder-later" || ::mkdir(record.c_str(), 0700) == 0);
        const std::string spare = JoinPath(folder, "mailinfo.spare");
        ASSERT_TRUE(row.extra != "link-later" ||
                    (::unlink(spare.c_str()) == 0 && ::symlink(JoinPath(other, "mailinfo.dat").c_str(), spare.c_str()) == 0));
        log.Clear();
        const bool deleted = Delete(account, 1);
        EXPECT_EQ(deleted, !(row.full && no_reserve));
        EXPECT_TRUE(row.extra != "again" || (Delete(account, 3) && Delete(account, 4)));
        full.reset();
        EXPECT_EQ(FileExists(JoinPath(folder, "1.eml")), !deleted);
        EXPECT_FALSE(deleted && logged(log, "cannot remove the message file ")) << "a file already gone counts as removed";
        EXPECT_FALSE(deleted && FileExists(record));
        EXPECT_EQ(ReadFile(JoinPath(other, "mailinfo.dat")), other_index);
        EXPECT_EQ(FileExists(JoinPath(folder, "2.eml")), record_gone) << "a deleted message kept or back";
        // The space for the next deletion is held again, in real blocks.
        ASSERT_TRUE(Delete(account, 5));
        for (const char* name : {"mailinfo.spare", "mailinfo.spare.del"}) {
            struct stat st {};
            ASSERT_EQ(::lstat(JoinPath(folder, name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_size > 0 && st.st_blocks * 512 >= st.st_size) << name;
        }
    }
}

}  // namespace
}  // namespace quorvex
