/*
 * Tests the start-up checks a program folder must pass before the server runs. Each check runs
 * against files built in a fresh TempFolder or against stat records filled in by hand. Problems
 * come back as readable lines, so most cases look for a fragment rather than the whole line, which
 * leaves paths and owners free to vary. The folder checks cover existence, file type, write
 * permission for other users and, under root, who owns or could swap each folder on the path.
 * Smaller helpers are covered too: the note on port changes, one warning naming files others can
 * read, and where a folder's log line goes.
 */
#include "app/StartupChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/ProgramMessages.h"
#include "common/Paths.h"
#include "support/TempFolder.h"

namespace quorvex::app {
namespace {

using testing::TempFolder;

TEST(StartupChecksTest, AFolderWithItsSettingsFileMayStart) {
    TempFolder folder;
    const std::string config = folder.File("config.ini");
    // The settings file uses CRLF line ends; an empty problem list means the folder may start.
    std::ofstream(config) << "[System]\r\nDominame=example.test\r\n";
    EXPECT_TRUE(CheckProgramFolder(folder.path(), config).empty());
}

// Each step expects exactly one problem, so the folder itself, which stays in place throughout,
// must add none of its own.
TEST(StartupChecksTest, TheFolderAndItsSettingsFileMustBeThere) {
    TempFolder folder;
    const std::string config = folder.File("config.ini");
    auto problems = CheckProgramFolder(folder.path(), config);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(config + " does not exist"), std::string::npos) << problems[0];

    // MakeFolders on the file's path leaves a folder named config.ini, which exists but cannot be
    // opened as a file.
    MakeFolders(config);  // a folder where the file should be
    problems = CheckProgramFolder(folder.path(), config);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("cannot be read (it is a folder, not a file)"), std::string::npos) << problems[0];

    // A link to /dev/null passes an existence check and reads as empty, so only a check of the
    // file type catches it; the problem names the link as given, not its target.
    const std::string device = folder.File("device.ini");  // reads as empty, takes every write
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    problems = CheckProgramFolder(folder.path(), device);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(device + " cannot be read (it is a device"), std::string::npos) << problems[0];

    // config.ini is still a folder here, yet only one line comes back: when the program folder is
    // missing, that is the whole report.
    problems = CheckProgramFolder(folder.File("missing"), config);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("does not exist"), std::string::npos) << problems[0];
}

// A folder another user than its owner and root may write to is refused
// with its name, owner and mode; root may work in a service user's folder.
TEST(StartupChecksTest, AFolderOthersMayWriteToIsRefused) {
    // Each mode carries the folder type bits 040000; the refusal prints the permission bits,
    // sticky bit included, as four octal digits, so 041777 reads as mode 1777, and owner 0 is
    // written as root.
    const struct {
        unsigned mode;
        uid_t owner;
        const char* expected;  // a part of the refusal; null: none
    } rows[] = {
        {040755, 0, nullptr},
        {040775, 4242, "/p (owner 4242, mode 0775) can be written by other users than its owner and root"},
        {040757, 0, "(owner root, mode 0757) can be written"},
        {041777, 0, "(owner root, mode 1777) can be written"},
    };
    for (const auto& row : rows) {
        // A zeroed record with only mode and owner set lets the rule be judged with no file on
        // disk.
        struct stat st {};
        st.st_mode = row.mode;
        st.st_uid = row.owner;
        const std::string problem = UnsafeFolderProblem("/p", st);
        if (row.expected == nullptr) {
            EXPECT_EQ(problem, "") << std::oct << row.mode;
        } else {
            EXPECT_NE(problem.find(row.expected), std::string::npos) << problem;
        }
    }
    TempFolder folder;
    const std::string config = folder.File("config.ini");
    std::ofstream(config) << "[System]\r\n";
    // Group write on the real folder is enough for a refusal, which CheckProgramFolder opens with
    // the words "The program folder".
    ASSERT_EQ(::chmod(folder.path().c_str(), 0770), 0);
    const auto problems = CheckProgramFolder(folder.path(), config);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("The program folder " + folder.path() + " (owner "), std::string::npos) << problems[0];
}

// Root serves only a folder that root alone can change, on its path as
// given and on the one its links lead to; any other user serves his own.
TEST(StartupChecksTest, RootRefusesAFolderAnotherUserOwnsOrCanSwap) {
    // chown to another user needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr uid_t kNobody = 65534;
    TempFolder base;
    // Both the path as given and the path its links lead to are checked. open/link is refused for
    // the group-writable folder it sits in, though its target root/q passes. link sits in the
    // root-owned base yet leads into nobody's folder. A root-owned sticky folder open to all
    // refuses nothing below it, unlike mode 1777 on the program folder itself.
    const struct {
        const char* name;
        const char* folder;  // below the test's root-owned folder
        uid_t runner;
        std::string expected;  // a part of the refusal; empty: none
    } rows[] = {
        {"root's own folder", "root/q", 0, ""},
        {"another user's folder", "other/q", 0, "other/q is owned by the user nobody, not by root"},
        {"another user running on his folder", "other/q", kNobody, ""},
        {"root's folder in another user's folder", "other/mine", 0, "other (owner nobody, mode 0755), which another"},
        {"root's folder in a folder its group can write", "open/q", 0, "open (owner root, mode 0775), which another"},
        {"a link there to root's folder", "open/link", 0, "open/link is inside " + base.File("open") + " (owner root"},
        {"root's folder in an open sticky folder", "sticky/q", 0, ""},
        {"a link of root's into another user's folder", "link", 0, "/link is inside " + base.File("other") + " (owner nobody"},
    };
    // MakeFolders also makes missing parents, which stay root's; each listed folder then gets its
    // mode and owner, parents before children.
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
    } folders[] = {{"root/q", 0700, 0},  {"other", 0755, kNobody}, {"other/q", 0700, kNobody}, {"other/mine", 0700, 0},
                   {"open", 0775, 0},    {"open/q", 0700, 0},      {"sticky", 01777, 0},       {"sticky/q", 0700, 0}};
    for (const auto& f : folders) {
        const std::string path = base.File(f.name);
        ASSERT_TRUE(MakeFolders(path) && ::chmod(path.c_str(), f.mode) == 0 && ::chown(path.c_str(), f.owner, f.owner) == 0);
    }
    ASSERT_TRUE(::symlink(base.File("other/mine").c_str(), base.File("link").c_str()) == 0 &&
                ::symlink(base.File("root/q").c_str(), base.File("open/link").c_str()) == 0);
    for (const auto& row : rows) {
        // The runner is passed in, so the check can be asked as nobody while the test runs as
        // root.
        const std::string problem = ForeignFolderProblem(base.File(row.folder), row.runner);
        EXPECT_TRUE(row.expected.empty() ? problem.empty() : problem.find(row.expected) != std::string::npos)
            << row.name << ": " << problem;
    }
}

TEST(StartupChecksTest, APortChangeIsTakenAtTheNextStart) {
    // ListenerPorts holds the SMTP, POP3 and account server ports in that order, as the notes
    // show; only changed ports are named, each with the port in use. All zeros in use means
    // nothing listens yet, so no note is due.
    const struct {
        ListenerPorts in_use, configured;
        std::string note;
    } rows[] = {
        {{25, 110, 8011}, {25, 110, 8011}, ""},
        {{25, 110, 8011}, {2525, 110, 8011}, "The new ports take effect at the next start: SMTP 2525 (in use: 25)."},
        {{25, 110, 8011}, {25, 1100, 8012},
         "The new ports take effect at the next start: POP3 1100 (in use: 110), account server 8012 (in use: 8011)."},
        {{0, 0, 0}, {2525, 1100, 8012}, ""},  // nothing listens yet
    };
    for (const auto& row : rows) EXPECT_EQ(PortChangeNote(row.in_use, row.configured), row.note);
}

TEST(StartupChecksTest, OneWarningNamesTheFilesOthersCanRead) {
    TempFolder folder;
    std::vector<std::string> accounts;
    for (const char* name : {"a.ini", "b.ini", "c.ini", "d.ini"}) accounts.push_back(folder.File(name));
    const std::string config = folder.File("config.ini");
    // Only the others' read bit counts, so 0640 gives no warning; with five readable files the
    // warning names three and counts the other two.
    const struct {
        const char* name;
        unsigned config_mode;
        int readable_accounts;  // the first n of the four
        const char* expected;   // a part of the line; null: no warning
    } cases[] = {
        {"all private", 0600, 0, nullptr},
        {"group only", 0640, 0, nullptr},
        {"config.ini", 0644, 0, "other users can read /config.ini ("},
        {"an account", 0600, 1, "other users can read /a.ini ("},
        {"three named, the rest counted", 0604, 4, "read /config.ini, /a.ini, /b.ini and 2 more ("},
    };
    for (const auto& c : cases) {
        // Every case rewrites all five files and sets every mode again, so no mode from an earlier
        // case carries over.
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            std::ofstream(accounts[i]) << "[System]\r\n";
            ::chmod(accounts[i].c_str(), static_cast<int>(i) < c.readable_accounts ? 0644 : 0600);
        }
        std::ofstream(config) << "[System]\r\n";
        ::chmod(config.c_str(), c.config_mode);
        const auto warning = ReadableByOthersWarning(config, accounts);
        if (c.expected == nullptr) {
            EXPECT_FALSE(warning) << c.name;
            continue;
        }
        ASSERT_TRUE(warning) << c.name;
        std::string text = *warning;
        // Every copy of the temporary folder's path is cut out, so the fragments can start at the
        // file name.
        for (std::size_t at; (at = text.find(folder.path())) != std::string::npos;) text.erase(at, folder.path().size());
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.name;
    }
}

// A line for a folder whose settings are not loaded goes to the log folder
// its config.ini names (the default one without the file), and only when
// that folder is there.
TEST(StartupChecksTest, AFolderLogLineGoesToTheConfiguredLogFolderOnlyWhenItExists) {
    TempFolder folder;
    // The relative FilePath is taken inside the program folder, as the lambda reads
    // folder/elsewhere.
    std::ofstream(folder.File("config.ini")) << "[System]\r\nDominame=example.test\r\n[Log]\r\nFilePath=elsewhere\r\n";
    const auto logged = [&](const std::string& log_folder) {
        std::string text;
        // Every file in the log folder is read and joined, so nothing depends on the log file's
        // name.
        for (const auto& file : std::filesystem::directory_iterator(folder.File(log_folder))) {
            std::ifstream in(file.path());
            text.append(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    };
    // The named folder does not exist yet, so this line is dropped and the folder is not made for
    // it.
    WriteFolderLog(folder.path(), "first");
    EXPECT_FALSE(FolderExists(folder.File("elsewhere")));
    ASSERT_TRUE(MakeFolders(folder.File("elsewhere")));
    WriteFolderLog(folder.path(), "second");
    const std::string text = logged("elsewhere");
    EXPECT_TRUE(text.ends_with("] second\r\n") && text.find("first") == std::string::npos) << text;
    // Without config.ini the default folder named log is used.
    std::filesystem::remove(folder.File("config.ini"));
    ASSERT_TRUE(MakeFolders(folder.File("log")));
    WriteFolderLog(folder.path(), "third");
    EXPECT_TRUE(logged("log").ends_with("] third\r\n")) << logged("log");
}

}  // namespace
}  // namespace quorvex::app
