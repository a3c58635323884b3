// The logic behind the account sheet, the group dialog and the welcome
// message editor, on a temporary program folder: which names a new account
// may take and with which message, what saving the Basic Info page keeps,
// the group's two lists and what saving a group keeps, and reading the
// welcome message back.
#include <gtest/gtest.h>

#include "common/AccountName.h"
#include "common/PasswordDigest.h"
#include "gui/logic/LogFiles.h"
#include "gui/logic/account/AccountNameCheck.h"
#include "gui/logic/account/BasicInfoForm.h"
#include "gui/logic/account/GroupEditModel.h"
#include "gui/logic/account/WelcomeFile.h"
#include "gui/support/AccountTexts.h"
#include "mailmodel/MailDataFixture.h"
#include "mailmodel/account/EmailForward.h"
#include "mailmodel/provision/AccountProvision.h"

namespace quorvex::gui {
namespace {

// Adds nothing to MailDataTest; it gives the TEST_F cases below a fixture name, and they use its
// MakeAccount, UseConfig, Settings, Accounts and home_ members.
class AccountToolsLogic : public quorvex::testing::MailDataTest {};

// Each case runs once under a single-domain config and once under a multi-domain config, chosen by
// the multi flag. Because "bob" exists, "BOB" is refused as existing, so the existence check
// ignores letter case. "All", "aLL" and "_x" get the same refusal although no such accounts are
// made here.
TEST_F(AccountToolsLogic, NewAccountNamesAndTheirMessages) {
    MakeAccount("bob");
    // The longest name the check accepts; the next case adds one character and gets
    // kTextNameTooLong.
    const std::string longest(kMaxAccountNameLength, 'n');
    struct Case {
        bool multi;
        std::string name;
        std::string_view message;  // empty: accepted
    };
    const Case cases[] = {
        {false, "alice", {}},
        {false, "a.b-c_d", {}},
        {false, longest, {}},
        {false, longest + "n", kTextNameTooLong},
        {false, "a b", kTextNameCharacters},
        {false, "a\"b", kTextNameCharacters},
        {false, "a`b", kTextNameCharacters},
        {false, "x@y", kTextNameCharacters},  // no domain part in single-domain mode
        {false, "..", kTextNameCharacters},
        {false, ".x", kTextNameCharacters},
        {false, "a\tb", kTextNameCharacters},
        {false, "caf\xc3\xa9", kTextNameCharacters},
        {false, "", kTextNameEmpty},
        {false, "All", kTextNameExists},
        {false, "aLL", kTextNameExists},
        {false, "_x", kTextNameExists},
        {false, "BOB", kTextNameExists},
        {true, "carol", kTextNameNeedsDomain},
        {true, "carol@nowhere.test", kTextDomainMissing},
        {true, "@multi.test", kTextNameEmpty},
        {true, "carol@Multi.Test", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfig(c.multi ? "[System]\r\nDominame=example.test\r\nDomainNameType=1\r\n"
                            "[DomainName]\r\nCount=1\r\nDN1=multi.test\r\n"
                          : "[System]\r\nDominame=example.test\r\n");
        EXPECT_EQ(CheckNewAccountName(c.name, *Settings(), Accounts()), c.message);
        // A name refused for an account must also be refused when it is saved as a new group, here
        // with no comment and no members. The group's message must not speak of a "user account".
        if (!c.message.empty()) {  // the same refusal, said of a group
            const std::string_view group = SaveGroup({c.name, "", false}, true, {}, *Settings(), Accounts()).message;
            EXPECT_EQ(group.find("user account"), group.npos) << group;
        }
    }
}

// The stored digest is never put into the form. It is written back unchanged unless password_typed
// is set, in which case the typed text is stored so that CheckAccountPassword accepts it.
TEST_F(AccountToolsLogic, BasicInfoKeepsTheStoredPasswordUnlessOneIsTyped) {
    AccountRecord stored;
    stored.Password = "$stored-digest$";
    stored.InterMail = "alice@elsewhere.test";
    ASSERT_TRUE(SaveAccount("alice", stored));
    AccountRecord record;
    ASSERT_TRUE(LoadAccount("alice", record));
    BasicInfoFields fields = FieldsFromRecord("alice", record);
    EXPECT_EQ(fields.password, "");  // the digest is never shown
    // The CR LF is dropped and the two lines are joined, so the comment cannot add a Permission
    // line to the stored record; Permission stays 0.
    fields.comment = "desk\r\nPermission=2";
    // The false argument saves over an existing account rather than making a new one, and the
    // fields not on the page, such as InterMail, are kept.
    ASSERT_TRUE(SaveBasicInfo(fields, false, record, *Settings(), Accounts()).saved);
    AccountRecord again;
    ASSERT_TRUE(LoadAccount("alice", again));
    EXPECT_EQ(again.Password, "$stored-digest$");
    EXPECT_EQ(again.Comment, "deskPermission=2");  // one line: no key added
    EXPECT_EQ(again.Permission, 0);
    EXPECT_EQ(again.InterMail, "alice@elsewhere.test");

    fields.password = "new secret";
    fields.password_typed = true;
    ASSERT_TRUE(SaveBasicInfo(fields, false, record, *Settings(), Accounts()).saved);
    EXPECT_TRUE(CheckAccountPassword("alice", "new secret"));
}

// The page's name check passes first, then another writer makes "race". Saving as new must then
// fail on the name field and leave the other writer's password as it was.
TEST_F(AccountToolsLogic, BasicInfoNeverTakesOverAnAccountMadeMeanwhile) {
    AccountRecord page_record;
    BasicInfoFields fields = FieldsFromRecord("", page_record);
    fields.name = "race";
    fields.password = "mine";
    fields.password_typed = true;
    ASSERT_TRUE(CheckNewAccountName(fields.name, *Settings(), Accounts()).empty());  // the page's hand-over check
    AccountRecord other;  // made over the account server in the meantime
    other.Password = HashAccountPassword("theirs", 1);
    ASSERT_TRUE(SaveAccount("race", other));
    const BasicInfoSave result = SaveBasicInfo(fields, true, page_record, *Settings(), Accounts());
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.message, kTextNameExists);
    EXPECT_EQ(result.field, BasicInfoField::kName);
    EXPECT_TRUE(CheckAccountPassword("race", "theirs"));
    // Only an account the sheet made is logged as made, once.
    fields.name = "fresh";
    // Saved once as new and once as an edit. The log must end with a single creation line, because
    // an edit is not logged as a creation.
    ASSERT_TRUE(SaveBasicInfo(fields, true, page_record, *Settings(), Accounts()).saved);
    ASSERT_TRUE(SaveBasicInfo(fields, false, page_record, *Settings(), Accounts()).saved);
    const std::string log = ReadFile(LogFilePath(LogKind::kSystem, home_.File("log"), std::time(nullptr)));
    EXPECT_TRUE(log.ends_with("] Account fresh created by the administrator\r\n")) << log;
    // ends_with already shows one "created"; equal first and last positions show there is no
    // second.
    EXPECT_EQ(log.find("created"), log.rfind("created")) << log;
    // An account deleted while its sheet is open is not made again.
    ASSERT_TRUE(DeleteAccount("race"));
    fields.name = "race";
    EXPECT_EQ(SaveBasicInfo(fields, false, page_record, *Settings(), Accounts()).message, kTextAccountGone);
    EXPECT_FALSE(Accounts().Exists("race"));
}

TEST(BasicInfoForm, AStoreRefusalNamesTheFieldToCorrect) {
    // Name-related store refusals point at the name field, a space limit points at the mailbox
    // size, and the rest point at no field.
    const std::pair<AccountStoreResult, BasicInfoField> cases[] = {
        {AccountStoreResult::kExists, BasicInfoField::kName},
        {AccountStoreResult::kRefusedName, BasicInfoField::kName},
        {AccountStoreResult::kUnknownDomain, BasicInfoField::kName},
        {AccountStoreResult::kSpaceLimit, BasicInfoField::kMailboxSize},
        {AccountStoreResult::kMissing, BasicInfoField::kNone},
        {AccountStoreResult::kAccountLimit, BasicInfoField::kNone},
        {AccountStoreResult::kWriteFailed, BasicInfoField::kNone},
    };
    // The cast prints the failing enum as a number in the failure message.
    for (const auto& [result, field] : cases) EXPECT_EQ(RefusedField(result), field) << static_cast<int>(result);
}

TEST(GroupEditModel, ListsMovesAndTheMemberLimit) {
    GroupEditModel model;
    // "Team" is left out of others as the group itself and "Bob" as the member "BOB", both
    // ignoring case. "dora" is listed as a member although it is not among the accounts given.
    model.Load({"zed", "Team", "amy", "Bob", "carl"}, "team", {"BOB", "dora"});
    EXPECT_EQ(model.others(), (std::vector<std::string>{"amy", "carl", "zed"}));  // not the group, not a member
    EXPECT_EQ(model.members(), (std::vector<std::string>{"BOB", "dora"}));
    // Indices refer to others (amy=0, carl=1, zed=2). {2, 0, 0, 7} adds zed and amy once each and
    // skips 7, which is out of range. The members stay sorted without regard to case: amy, BOB,
    // dora, zed.
    EXPECT_TRUE(model.Add({2, 0, 0, 7}));
    EXPECT_EQ(model.others(), (std::vector<std::string>{"carl"}));
    EXPECT_EQ(model.members(), (std::vector<std::string>{"amy", "BOB", "dora", "zed"}));
    // Index 1 of the members is BOB, which returns to others ahead of carl.
    model.Remove({1});
    EXPECT_EQ(model.others(), (std::vector<std::string>{"BOB", "carl"}));
    model.RemoveAll();
    EXPECT_TRUE(model.members().empty());

    std::vector<std::string> many;
    for (int i = 0; i < 130; ++i) many.push_back("user" + std::to_string(1000 + i));
    model.Load(many, "team", {});
    // Of the 130 names, AddAll takes the first 128 and returns false because two could not be
    // added.
    EXPECT_FALSE(model.AddAll());  // only 128 fit; the last two stay
    EXPECT_EQ(model.members().size(), 128u);
    EXPECT_EQ(model.others(), (std::vector<std::string>{"user1128", "user1129"}));
}

// A second save of the group, not as new and with no members, changes only the comment and the
// disabled flag. Volume, InterMail and TimeStamp, though changed by another writer meanwhile, are
// kept, and the member list becomes empty.
TEST_F(AccountToolsLogic, SavingAGroupKeepsWhatTheDialogDoesNotShow) {
    MakeAccount("amy");
    ASSERT_TRUE(SaveGroup({"team", "first", false}, true, {"amy"}, *Settings(), Accounts()).saved);
    AccountRecord created;
    ASSERT_TRUE(LoadAccount("team", created));
    EXPECT_EQ(created.IsGroup, 1);
    EXPECT_EQ(created.UserName, "Mail Group");
    // Changed elsewhere since: size and contact address.
    created.Volume = 77;
    created.InterMail = "team@elsewhere.test";
    ASSERT_TRUE(SaveAccount("team", created));

    ASSERT_TRUE(SaveGroup({"team", "second", true}, false, {}, *Settings(), Accounts()).saved);
    AccountRecord edited;
    ASSERT_TRUE(LoadAccount("team", edited));
    EXPECT_EQ(edited.Comment, "second");
    EXPECT_EQ(edited.Disabled, 1);
    EXPECT_EQ(edited.Volume, 77);
    EXPECT_EQ(edited.InterMail, "team@elsewhere.test");
    EXPECT_EQ(edited.TimeStamp, created.TimeStamp);
    std::vector<std::string> members;
    int count = -1;
    CEmailGroup().LoadMembers("team", members, count);
    EXPECT_EQ(count, 0);

    // A name made meanwhile, missing from the window's list, is refused by the store.
    const GroupSave taken = SaveGroup({"team", "", false}, true, {}, *Settings(), AccountList());
    EXPECT_EQ(taken.message, kTextGroupNameExists);
    EXPECT_TRUE(taken.name_refused);
    // Editing a group that does not exist returns kTextAccountGone and makes no mail folder for
    // it.
    EXPECT_EQ(SaveGroup({"ghost", "", false}, false, {"amy"}, *Settings(), Accounts()).message, kTextAccountGone);
    EXPECT_FALSE(FolderExists(JoinPath(home_.path(), "mail", "ghost")));
}

TEST(WelcomeFile, ReadsTheFieldsBack) {
    struct Case {
        const char* what;
        std::string file;
        WelcomeMail expected;
    };
    const Case cases[] = {
        {"stored form", "Received: x\r\nFrom: a@x\r\nTo: b@x\r\nSubject: Hi\r\nX-Mailer: Q\r\n\r\nline 1\r\n..dot\r\n",
         {"a@x", "b@x", "Hi", "line 1\r\n.dot"}},
        {"header names in any case", "from: a\r\nTO: b\r\nsubject: s\r\n\r\nbody", {"a", "b", "s", "body"}},
        {"a body ending with a line end keeps the others", "Subject: s\r\n\r\ntext\r\n\r\n", {"", "", "s", "text\r\n"}},
        {"LF lines lose no character", "From: a\nSubject: s\n\nb\n", {"a", "", "s", "b"}},
        {"no empty line: no body", "From: a\r\nSubject: s\r\n", {"a", "", "s", ""}},
        {"short lines", "From: \r\nTo:\r\n\r\n", {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WelcomeMail mail = ParseWelcomeFile(c.file);
        EXPECT_EQ(mail.sender, c.expected.sender);
        EXPECT_EQ(mail.recipient, c.expected.recipient);
        EXPECT_EQ(mail.subject, c.expected.subject);
        EXPECT_EQ(mail.body, c.expected.body);
    }
}

TEST_F(AccountToolsLogic, WelcomeMessageRoundTripAndLimits) {
    const std::string path = home_.File("Welcome.inbox");
    // With no file present, a blank message is offered with a default recipient.
    const WelcomeMail missing = LoadWelcomeForEditing(path);
    EXPECT_EQ(missing.recipient, "newuser@example.test");

    // UTF-8 subject and body and a leading dot in the body must come back byte for byte after a
    // save and a load.
    const WelcomeMail mail{"admin@example.test", "newuser@example.test", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
                           ".leading dot\r\nK\xC3\xB6ln\r\n"};
    ASSERT_EQ(SaveWelcome(path, mail), WelcomeSave::kSaved);
    const WelcomeMail back = LoadWelcomeForEditing(path);
    EXPECT_EQ(back.sender, mail.sender);
    EXPECT_EQ(back.recipient, mail.recipient);
    EXPECT_EQ(back.subject, mail.subject);
    EXPECT_EQ(back.body, mail.body);

    WelcomeMail injected = mail;
    // The CR LF is removed, so the Bcc text stays inside the Subject line instead of becoming a
    // header.
    injected.subject = "Hello\r\nBcc: everyone@example.test";
    ASSERT_EQ(SaveWelcome(path, injected), WelcomeSave::kSaved);
    EXPECT_EQ(LoadWelcomeForEditing(path).subject, "HelloBcc: everyone@example.test");

    const std::string before = ReadFile(path);
    WelcomeMail huge = mail;
    // A 70000-byte body is refused as kTooLong and the file keeps its earlier bytes. A path in a
    // missing folder gives kFailed.
    huge.body = std::string(70000, 'x');
    EXPECT_EQ(SaveWelcome(path, huge), WelcomeSave::kTooLong);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(SaveWelcome(home_.File("no/such/folder/Welcome.inbox"), mail), WelcomeSave::kFailed);
}

}  // namespace
}  // namespace quorvex::gui
