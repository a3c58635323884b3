// Account list, account record and the shared account operations: domain
// limits, reserved names, passwords, deletion and group clean-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "MailDataFixture.h"
#include "common/ErrorLog.h"
#include "common/Notices.h"
#include "common/PasswordDigest.h"
#include "mailmodel/account/AccountConfig.h"
#include "mailmodel/account/AccountFolders.h"
#include "mailmodel/account/EmailForward.h"
#include "mailmodel/provision/AccountProvision.h"
#include "mailmodel/store/MailStore.h"

namespace quorvex {
namespace {

using testing::MailDataTest;

// Keeps every notice it is given in `seen`, so a test can check which notices a save or delete
// raised and in what order; PostAndWait ignores its timeout, records the notice the same way and
// reports success.
class RecordingSink : public NoticeSink {
public:
    // The payload is copied into a std::string because the view may not outlive the call.
    void Post(NoticeId id, std::string_view payload) override { seen.push_back({id, std::string(payload)}); }
    bool PostAndWait(NoticeId id, std::string_view payload, std::chrono::milliseconds) override {
        Post(id, payload);
        return true;
    }
    std::vector<Notice> seen;
};

// Builds a default record that differs only in Volume, the quota in megabytes (Volume=5000 reads
// back as 5000 × 1024 × 1024 bytes below).
AccountRecord WithVolume(int volume) {
    AccountRecord record;
    record.Volume = volume;
    return record;
}

// Six entries are made, but only four are listed: "_hidden" is skipped for its leading underscore
// and "file-not-folder" because it is no folder. That leaves plain, Admin, big and free.
TEST_F(MailDataTest, AccountListReadsTheMailFolder) {
    MakeAccount("plain");
    MakeAccount("_hidden");
    MakeAccount("Admin");
    MakeAccount("big", "[System]\r\nVolume=5000\r\nPermission=-1\r\n");
    // The section is written in lower case and still read. Max=1 lifts the quota even with
    // Volume=1. The 90-character password reads back as 76 characters.
    MakeAccount("free", "[system]\r\nVolume=1\r\nMax=1\r\nDisabled=1\r\nIsGroup=1\r\nPassword=" + std::string(90, 'p') + "\r\n");
    WriteFile(JoinPath(home_.path(), "mail", "file-not-folder"), "x");
    // Load rebuilds the list from the mail folder, so the hand-made folders and the stray file are
    // seen.
    Accounts().Load();

    EXPECT_EQ(Accounts().GetCount(), 4);
    EXPECT_FALSE(Accounts().Exists("_hidden"));
    EXPECT_FALSE(Accounts().Exists("file-not-folder"));
    // Lookups ignore case. The default quota is 20 MB, which is 20971520 bytes.
    EXPECT_EQ(Accounts().GetQuotaBytes("PLAIN"), 20u * 1024 * 1024);
    // "Admin" has no Permission key, yet its name gives it level 1, found in any spelling.
    EXPECT_EQ(Accounts().GetPermission("admin"), 1);
    EXPECT_EQ(Accounts().GetPermission("plain"), 0);
    EXPECT_EQ(Accounts().GetPermission("big"), 0);  // a hand-edited negative level is no administrator
    EXPECT_EQ(Accounts().GetQuotaBytes("big"), 5000ull * 1024 * 1024);  // past 4 GiB, exact
    EXPECT_EQ(Accounts().GetQuotaBytes("free"), kNoQuotaLimit);
    EXPECT_TRUE(Accounts().IsDisabled("free"));
    EXPECT_EQ(Accounts().IsGroup("free"), 1);
    EXPECT_EQ(Accounts().GetPassword("free")->size(), 76u);
    EXPECT_FALSE(Accounts().IsDisabled("plain"));
    EXPECT_EQ(Accounts().GetPassword("plain"), "");
    // GetName takes an index from 0 to count − 1; with a count of 4, -1 and 4 are refused and 3 is
    // accepted.
    EXPECT_FALSE(Accounts().GetName(-1));
    EXPECT_FALSE(Accounts().GetName(4));
    EXPECT_TRUE(Accounts().GetName(3));
    // StoredName returns the spelling of the folder, not of the query.
    EXPECT_EQ(Accounts().StoredName("ADMIN"), "Admin");
    EXPECT_EQ(Accounts().GetQuotaBytes("nobody"), 0u);
}

// A number of the account file outside what its key takes is named in the
// error log and the key keeps its default: a typo never disables an
// account, makes it a group, lifts its quota or grants rights.
TEST_F(MailDataTest, AccountFileNumbersOutsideTheirRangeKeepTheDefault) {
    // Each row is one [System] line and what every lookup must then report; most rows keep all
    // defaults and name the refusal the log must hold.
    const struct {
        std::string line;
        bool disabled;
        int group;
        std::uint64_t quota_mb;  // 0: no limit
        int permission;
        const char* refused;  // what the error log says; null: nothing
    } rows[] = {
        {"Disabled=1", true, 0, 20, 0, nullptr},
        {"Volume= 30 ", false, 0, 30, 0, nullptr},
        {"Max=1", false, 0, 0, 0, nullptr},
        {"Permission=2", false, 0, 20, 2, nullptr},
        {"Disabled=12abc", false, 0, 20, 0, "Disabled the value \"12abc\", which is not a whole number: the key takes a whole number from 0 to 1."},
        {"Disabled=-1", false, 0, 20, 0, "Disabled the value \"-1\""},
        {"IsGroup=-1", false, 0, 20, 0, "IsGroup the value \"-1\", which is out of range: the key takes a whole number from 0 to 1."},
        {"Volume=2147483648", false, 0, 20, 0, "Volume the value \"2147483648\", which is out of range: the key takes a whole number from 0 to 2147483647. It keeps its default, 20."},
        {"Volume=", false, 0, 20, 0, "Volume the value \"\""},
        {"Volume=-1", false, 0, 20, 0, "Volume the value \"-1\", which is out of range: the key takes a whole number from 0"},
        {"Max=12abc", false, 0, 20, 0, "Max the value \"12abc\""},
        {"Permission=3", false, 0, 20, 0, "Permission the value \"3\", which is out of range: the key takes a whole number from 0 to 2."},
    };
    std::vector<std::string> logged;
    SetErrorLogAlertHook([&](std::string_view text) { logged.emplace_back(text); });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // Cleared for each row, so a message from one row is not counted against the next.
        logged.clear();
        // Every row reuses the name "typo", and the settings passed hold only that row's single
        // line.
        const std::string folder = MakeAccount("typo", "[System]\r\n" + row.line + "\r\n");
        EXPECT_EQ(Accounts().IsDisabled("typo"), row.disabled);
        EXPECT_EQ(Accounts().IsGroup("typo"), row.group);
        // A quota_mb of 0 maps to no limit; otherwise megabytes become bytes, e.g. 30 → 31457280.
        EXPECT_EQ(Accounts().GetQuotaBytes("typo"), row.quota_mb ? row.quota_mb * 1024 * 1024 : kNoQuotaLimit);
        EXPECT_EQ(Accounts().GetPermission("typo"), row.permission);
        AccountRecord record;
        // The record is loaded directly, to check that its raw fields agree with the list lookups
        // above.
        ASSERT_TRUE(LoadAccount("typo", record));
        EXPECT_EQ(record.Disabled != 0, row.disabled);
        EXPECT_EQ(record.Max != 0, row.quota_mb == 0);
        // A refused value logs exactly one message and an accepted one logs none.
        ASSERT_EQ(logged.size(), row.refused ? 1u : 0u);
        if (row.refused) {
            // A find result of 0 checks that the message begins with the settings path and
            // section.
            EXPECT_EQ(logged[0].find("The settings file " + JoinPath(folder, "maillist.ini") + " gives [System] "), 0u)
                << logged[0];
            // A substring match lets a row give only the start of the refusal text.
            EXPECT_NE(logged[0].find(row.refused), std::string::npos) << logged[0];
        }
    }
    SetErrorLogAlertHook(nullptr);

    // What the program writes reads back as it was meant.
    AccountRecord record;
    // All three values are out of range; the checks below show they are written as 1, 1 and 2.
    record.Disabled = 5;
    record.IsGroup = -3;
    record.Permission = 9;
    ASSERT_TRUE(SaveAccount("typo", record));
    // The raw file is searched for each line with its leading \n and trailing \r, so that only a
    // whole line matches.
    const std::string written = ReadFile(JoinPath(home_.path(), "mail", "typo", "maillist.ini"));
    for (const char* line : {"\nDisabled=1\r", "\nIsGroup=1\r", "\nPermission=2\r"})
        EXPECT_NE(written.find(line), std::string::npos) << written;
    // The list reflects the save without another Load.
    EXPECT_TRUE(Accounts().IsDisabled("typo"));
    EXPECT_EQ(Accounts().GetPermission("typo"), 2);
}

TEST_F(MailDataTest, AccountPathsHaveALengthLimit) {
    // Program folder + name may add up to 260 characters.
    const std::string deep = JoinPath(home_.path(), std::string(220 - home_.path().size(), 'd'));
    SetProgramFolder(deep);
    // `room` is the name length that exactly fills the limit; one more character must fail.
    const std::size_t room = kMaxAccountPathLength - deep.size();
    EXPECT_TRUE(GetAccountFolderPath(std::string(room, 'a')));
    EXPECT_FALSE(GetAccountFolderPath(std::string(room + 1, 'a')));
    // The settings path adds "/mail/", "/" and "maillist.ini", 19 characters in all, so the name's
    // room shrinks by 19.
    const std::size_t settings_room = kMaxAccountPathLength - (deep.size() + std::string("/mail//maillist.ini").size());
    EXPECT_TRUE(GetAccountSettingsPath(std::string(settings_room, 's')));
    EXPECT_FALSE(GetAccountSettingsPath(std::string(settings_room + 1, 's')));
}

TEST_F(MailDataTest, SaveCreatesAnAccountWithWelcomeMail) {
    RecordingSink notices;
    AccountRecord record;
    record.UserName = "Alice Example";
    ASSERT_TRUE(SaveAccount("alice", record, &notices));
    const std::string ini = ReadFile(JoinPath(home_.path(), "mail", "alice", "maillist.ini"));
    const auto keys = IniDocument::Parse(ini).KeyNames("System");
    // All ten keys are written in this fixed order, even those left at their defaults.
    EXPECT_EQ(keys, (std::vector<std::string>{"Password", "UserName", "Comment", "TimeStamp", "InterMail", "Volume",
                                              "Max", "Disabled", "IsGroup", "Permission"}));
    EXPECT_TRUE(Accounts().Exists("alice"));
    // The welcome message is delivered as message 1, with Welcome.inbox as its text.
    EXPECT_EQ(GetMailboxMessageCount("alice"), 1);
    const std::string welcome = ReadFile(home_.File("Welcome.inbox"));
    EXPECT_NE(welcome.find("\r\nTo: newuser@example.test\r\n"), std::string::npos) << welcome;
    EXPECT_EQ(welcome.rfind("Received: from WelcomeEmail ", 0), 0u) << welcome;
    EXPECT_NE(welcome.find("\r\nFrom: admin@example.test\r\n"), std::string::npos) << welcome;
    EXPECT_NE(welcome.find("\r\nSubject: Welcome to QuorvexServer\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(JoinPath(home_.path(), "mail", "alice", "1.eml")).size(), welcome.size());
    EXPECT_TRUE(CheckAccountPassword("alice", ""));        // empty password stored as its digest
    // The stored digest itself is also accepted as the password.
    EXPECT_TRUE(CheckAccountPassword("alice", HashAccountPassword("", 1)));
    EXPECT_FALSE(CheckAccountPassword("alice", "guess"));
    EXPECT_EQ(GetAccountUserName("ALICE"), "Alice Example");
    ASSERT_EQ(notices.seen.size(), 1u);
    EXPECT_EQ(notices.seen[0].id, NoticeId::WM_NEW_ACCOUNT);

    AccountRecord loaded;
    ASSERT_TRUE(LoadAccount("alice", loaded));
    EXPECT_EQ(loaded.TimeStamp.size(), 19u);
    loaded.Comment = "changed";
    // A second save of an existing account is an update: it raises WM_UPDATE_ACCOUNT and sends no
    // second welcome mail, so the count stays 1.
    ASSERT_TRUE(SaveAccount("alice", loaded, &notices));
    EXPECT_EQ(notices.seen.back().id, NoticeId::WM_UPDATE_ACCOUNT);
    EXPECT_EQ(GetMailboxMessageCount("alice"), 1);
    // Only TimeStamp changes; the Comment saved before is kept.
    ASSERT_TRUE(WriteAccountTimeStamp("alice", "2026/01/02 03:04:05"));
    ASSERT_TRUE(LoadAccount("alice", loaded));
    EXPECT_EQ(loaded.Comment, "changed");
    EXPECT_EQ(loaded.TimeStamp, "2026/01/02 03:04:05");
    // A value holding CR LF is refused, so it cannot add a Password line to the file.
    EXPECT_FALSE(WriteAccountTimeStamp("alice", "x\r\nPassword=y"));
}

TEST_F(MailDataTest, SaveRefusals) {
    RecordingSink notices;
    // A folder that is not listed still counts as taken.
    MakeFolders(JoinPath(home_.path(), "mail", "stray"));  // a folder that is not listed
    AccountRecord injected;
    // The CR LF here would start a new Password line if it were written.
    injected.Comment = "line\r\nPassword=x";
    const struct {
        const char* what;
        std::string name;
        AccountRecord record;
    } cases[] = {
        {"reserved underscore", "_x", AccountRecord{}},
        {"reserved All", "all", AccountRecord{}},
        {"folder already exists", "stray", AccountRecord{}},
        {"name with a slash", "a/b", AccountRecord{}},
        {"parent folder", "..", AccountRecord{}},
        {"empty name", "", AccountRecord{}},
        {"domain not local", "x@elsewhere.test", AccountRecord{}},
        {"CR LF in a value", "carol", injected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(SaveAccount(c.name, c.record, &notices));
    }
    // No refusal raises any notice.
    EXPECT_TRUE(notices.seen.empty());
    EXPECT_FALSE(FileExists(JoinPath(home_.path(), "mail", "stray", "maillist.ini")));
    EXPECT_FALSE(FolderExists(JoinPath(home_.path(), "mail", "carol")));
    // The refused names leave no folder behind, checked where they would have pointed.
    EXPECT_FALSE(FolderExists(JoinPath(home_.path(), "b")));
}

TEST_F(MailDataTest, DomainLimitsOnAccountsAndSpace) {
    // Multi-domain mode: small.test allows 3 accounts with unlimited space (-1), and space.test
    // unlimited accounts within 100 MB.
    UseConfig("[System]\r\nDominame=example.test\r\nDomainNameType=1\r\n"
              "[DomainName]\r\nCount=2\r\nDN1=small.test\r\nDNAccount1=3\r\nDNSpace1=-1\r\n"
              "DN2=space.test\r\nDNAccount2=-1\r\nDNSpace2=100\r\n");
    RecordingSink notices;
    for (const char* name : {"a@small.test", "b@small.test", "c@small.test"})
        ASSERT_TRUE(SaveAccount(name, WithVolume(1), &notices)) << name;
    // A fourth account in small.test goes past its limit of 3.
    EXPECT_FALSE(SaveAccount("d@small.test", WithVolume(1), &notices));
    EXPECT_EQ(CountDomainAccounts("SMALL.test"), 3);
    EXPECT_EQ(AccountExists("plain"), AccountPresence::kMissing);            // no "@" in multi-domain mode
    EXPECT_EQ(AccountExists("a@unknown.test"), AccountPresence::kMissing);
    EXPECT_EQ(AccountExists("A@Small.Test"), AccountPresence::kListed);
    EXPECT_TRUE(IsAccountInDomain("a@small.test", "small.test"));
    EXPECT_FALSE(IsAccountInDomain("a@small.test", "space.test"));

    // 80 MB is taken; 80 + 21 = 101 is past the limit, and a Volume of -1 is refused too; 80 + 20
    // = 100 fits.
    ASSERT_TRUE(SaveAccount("x@space.test", WithVolume(80), &notices));
    EXPECT_FALSE(SaveAccount("y@space.test", WithVolume(21), &notices));
    EXPECT_FALSE(SaveAccount("y@space.test", WithVolume(-1), &notices));
    ASSERT_TRUE(SaveAccount("y@space.test", WithVolume(20), &notices));  // exactly at the limit
    // 100 MB is 104857600 bytes.
    EXPECT_EQ(GetDomainAllocatedSpace("space.test"), 100ll * 1024 * 1024);
    // An update is tested against the space less the account's own quota.
    AccountRecord x;
    ASSERT_TRUE(LoadAccount("x@space.test", x));
    // For the update, the used 100 less x's own 80, plus 80, is 100 and passes; with 81 it is 101
    // and fails.
    x.Volume = 80;
    EXPECT_TRUE(SaveAccount("x@space.test", x, &notices));
    x.Volume = 81;
    EXPECT_FALSE(SaveAccount("x@space.test", x, &notices));
}

TEST_F(MailDataTest, SingleDomainModeAndReservedNames) {
    MakeAccount("bob");
    EXPECT_EQ(AccountExists("_bob"), AccountPresence::kReserved);
    EXPECT_EQ(AccountExists("ALL"), AccountPresence::kReserved);
    // In this mode a name with a domain is not looked up as "bob".
    EXPECT_EQ(AccountExists("bob@example.test"), AccountPresence::kMissing);
    EXPECT_EQ(AccountExists("BOB"), AccountPresence::kListed);
    // The domain is compared without regard to case.
    EXPECT_TRUE(IsAccountInDomain("bob", "EXAMPLE.test"));
    EXPECT_FALSE(IsAccountInDomain("bob", "other.test"));
    EXPECT_FALSE(CheckAccountPassword("bob", ""));  // nothing stored: nothing accepted
}

TEST_F(MailDataTest, DeleteRemovesFolderEntryAndGroupMemberships) {
    RecordingSink notices;
    ASSERT_TRUE(SaveAccount("dave", AccountRecord{}, &notices));
    for (const char* group : {"team", "club"}) {
        AccountRecord record;
        record.IsGroup = 1;
        ASSERT_TRUE(SaveAccount(group, record, &notices));
    }
    const CEmailGroup groups;
    // The count of 4 is passed explicitly. "DAVE" and "dave" are both members, and the delete
    // removes one entry per group.
    ASSERT_TRUE(groups.SaveMembers("team", {"erin", "DAVE", "dave", "frank"}, 4));
    ASSERT_TRUE(groups.SaveMembers("club", {"erin"}, 1));
    // The web-mail files of the account, in any spelling, and of another account beside them (a link of
    // its name leads to one); the compose root as QuorvexCOM.ini names it, the work root by default.
    WriteFile(home_.File("QuorvexCOM.ini"), "[system]\r\nWebWorkPath=" + home_.File("compose") + "\r\n");
    const std::string work = "/0123456789abcdef0123456789abcdef";
    for (const auto& [file, bytes] : std::initializer_list<std::pair<std::string, const char*>>{
             {"maildata/dave" + work + "/secret.txt", "old owner's"}, {"maildata/dave" + work + "/.owner", "dave"},
             {"maildata/DAVE" + work + "/secret.txt", "old owner's"}, {"maildata/DAVE" + work + "/.owner", "Dave"},
             {"maildata/dave2" + work + "/secret.txt", "old owner's"}, {"compose/dave2/4567/secret.txt", "old owner's"},
             {"compose/Dave/0123abcd/attach/secret.txt", "old owner's"}, {"compose/Dave/0123abcd.eml", "unsent"},
             {"compose/DAVE/notes.txt", "no file of the component's"}}) {
        MakeFolders(std::string(DirName(home_.File(file))));
        WriteFile(home_.File(file), bytes);
    }
    ASSERT_EQ(::symlink(home_.File("compose/dave2").c_str(), home_.File("compose/dAVE").c_str()), 0);
    EXPECT_FALSE(DeleteAccount("nobody", &notices));
    // The name is matched without regard to case.
    ASSERT_TRUE(DeleteAccount("Dave", &notices));
    EXPECT_EQ(notices.seen.back().id, NoticeId::WM_DELETE_ACCOUNT);
    EXPECT_FALSE(Accounts().Exists("dave"));
    EXPECT_FALSE(FolderExists(JoinPath(home_.path(), "mail", "dave")));
    for (const char* gone : {"maildata/dave", "maildata/DAVE", "compose/Dave"})
        EXPECT_FALSE(FolderExists(home_.File(gone))) << gone;
    EXPECT_TRUE(FolderExists(home_.File("maildata/dave2" + work)) && FolderExists(home_.File("compose/dave2/4567")));
    // compose/DAVE, holding only notes.txt, is left in place.
    EXPECT_TRUE(FileExists(home_.File("compose/DAVE/notes.txt")));
    std::vector<std::string> members;
    int count = 0;
    ASSERT_TRUE(groups.LoadMembers("team", members, count));
    EXPECT_EQ(members, (std::vector<std::string>{"erin", "dave", "frank"}));  // once per group
    ASSERT_TRUE(groups.LoadMembers("club", members, count));
    // club never listed dave, so its single member stays.
    EXPECT_EQ(count, 1);
}

TEST_F(MailDataTest, ConcurrentCreationOfOneNameMakesOneAccount) {
    NullNoticeSink quiet;
    std::vector<std::thread> threads;
    // Atomic because all eight threads add to it at once.
    std::atomic<int> saved{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { saved += SaveAccount("race", AccountRecord{}, &quiet) ? 1 : 0; });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(saved, 8);  // one creation, seven updates
    EXPECT_EQ(Accounts().GetCount(), 1);
    EXPECT_EQ(GetMailboxMessageCount("race"), 1);
}

TEST_F(MailDataTest, StoreModesNeverOverwriteNorRecreate) {
    NullNoticeSink quiet;
    AccountRecord first;
    first.Password = "first";
    ASSERT_EQ(StoreAccount("taken", first, AccountStoreMode::kCreateOnly, &quiet), AccountStoreResult::kStored);
    // For kCreateOnly, a folder that is not listed counts as an existing account.
    MakeFolders(JoinPath(home_.path(), "mail", "leftover"));  // a folder nobody lists
    AccountRecord second;
    second.Password = "second";
    const struct {
        const char* name;
        AccountStoreMode mode;
        AccountStoreResult expected;
    } cases[] = {
        {"TAKEN", AccountStoreMode::kCreateOnly, AccountStoreResult::kExists},
        {"leftover", AccountStoreMode::kCreateOnly, AccountStoreResult::kExists},
        {"gone", AccountStoreMode::kUpdateOnly, AccountStoreResult::kMissing},
        {"_hidden", AccountStoreMode::kCreateOnly, AccountStoreResult::kRefusedName},
        {"a..b", AccountStoreMode::kCreateOnly, AccountStoreResult::kRefusedName},  // not a new name
        {"x@elsewhere.test", AccountStoreMode::kCreateOnly, AccountStoreResult::kUnknownDomain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StoreAccount(c.name, second, c.mode, &quiet), c.expected);
    }
    // None of the refused stores touched "taken"; its password is still "first".
    EXPECT_EQ(Accounts().GetPassword("taken"), "first");
    EXPECT_FALSE(Accounts().Exists("gone"));
    EXPECT_FALSE(FolderExists(JoinPath(home_.path(), "mail", "a..b")));
    // kUpdateOnly on an existing account overwrites it.
    EXPECT_EQ(StoreAccount("taken", second, AccountStoreMode::kUpdateOnly, &quiet), AccountStoreResult::kStored);
    EXPECT_EQ(Accounts().GetPassword("taken"), "second");
}

}  // namespace
}  // namespace quorvex
