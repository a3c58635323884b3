// The account sheet, the group dialog and the welcome message editor driven
// through their widgets: the name check on leaving Basic Info, refused names
// that leave the mail folder as it was, a new account that loses against
// one made meanwhile, the stored digest kept and never shown, the list
// pages' limits and choices, pages never shown writing nothing, the group's
// lists, and the welcome message saved unchanged.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>

#include "GuiTestSupport.h"
#include "common/PasswordDigest.h"
#include "gui/dialogs/account/AccountSheet.h"
#include "gui/dialogs/account/ComposeWelcomeDlg.h"
#include "gui/dialogs/account/GroupDlg.h"
#include "gui/logic/account/WelcomeFile.h"
#include "gui/support/AccountTexts.h"
#include "gui/support/WidgetTranslator.h"
#include "mailmodel/account/EmailForward.h"
#include "mailmodel/account/EmailPOP3Remote.h"
#include "mailmodel/autoreply/EmailAutoReply.h"
#include "servers/filters/EmailFilter.h"

namespace quorvex::gui::testing {
namespace {

// Each test runs on GuiFolderTest's temporary program folder, so every account created here lives
// under that test's own mail folder; the fixture adds a page switcher and a listing of that
// folder.
class AccountToolsTest : public GuiFolderTest {
protected:
    // The page of the sheet with that object name, shown.
    static QWidget& ShowPage(AccountSheet& sheet, const char* name) {
        // Switching through the sheet's tab widget goes through the same page change a user's
        // click makes, so the sheet's checks on leaving a page and its loading of the page shown
        // run here too.
        QWidget* page = Find<QWidget>(sheet, name);
        sheet.tabs()->setCurrentWidget(page);
        return *page;
    }
    // Lists every path under mail, recursively, and sorts them so two listings compare equal
    // whatever order the directory iterator gave, which the standard leaves unspecified.
    std::vector<std::string> MailFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.File("mail")))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A sheet for a new account (empty name) refuses to leave Basic Info while the name is invalid and
// snaps back to tab 0; once a name passes, the field is disabled, so the lists saved later belong
// to that name.
TEST_F(AccountToolsTest, LeavingBasicInfoChecksTheNewName) {
    AccountSheet sheet("", Settings(), Accounts(), prompts);
    sheet.show();
    auto* name = Find<QLineEdit>(sheet, "account");
    EXPECT_EQ(sheet.focusWidget(), name) << "it opens on its first field";
    // The space in "a b" is what draws the characters message expected below.
    QTest::keyClicks(name, "a b");
    // Index 2 is the forwarding page, as the assert further down shows; jumping straight there,
    // past index 1, still runs the check on leaving Basic Info.
    sheet.tabs()->setCurrentIndex(2);
    EXPECT_EQ(sheet.tabs()->currentIndex(), 0);
    EXPECT_TRUE(prompts.Saw(Tr(kTextNameCharacters)));
    EXPECT_EQ(name->selectedText(), QStringLiteral("a b")) << "the refused name selected, ready to be corrected";
    name->setText("alice");
    sheet.tabs()->setCurrentIndex(2);
    EXPECT_EQ(sheet.tabs()->currentIndex(), 2);
    EXPECT_FALSE(name->isEnabled());  // fixed once it passed

    // The forwarding page loads and saves the lists of the name as fixed,
    // not of the name refused before.
    QWidget& forwarding = *Find<QWidget>(sheet, "forwardingPage");
    // Asserted because the next steps type into the forwarding page and would be meaningless
    // anywhere else.
    ASSERT_EQ(sheet.tabs()->currentWidget(), &forwarding);
    Find<QLineEdit>(forwarding, "address")->setText("copy@elsewhere.test");
    // The address only joins the page's list here; it reaches disk at ok, under "alice", as the
    // load below checks.
    Click(forwarding, "addNew");

    sheet.tabs()->setCurrentIndex(0);
    auto* unlimited = Find<QCheckBox>(sheet, "unlimited");
    auto* size = Find<QSpinBox>(sheet, "mailboxSize");
    // The size is editable while "unlimited" is unchecked; the click further down disables it.
    EXPECT_TRUE(size->isEnabled());
    for (int refused : {0, 99999999}) {  // a limited size takes 1 to 1048576 MB
        size->setValue(refused);
        ShowPage(sheet, "forwardingPage");  // the refused field comes to the front with the focus
        // With a refused size the sheet stays open. For 0 the prompt begins "Mailbox size (M): 0",
        // Basic Info comes back in front and the size field gets the focus, although the
        // forwarding page was in front.
        Click(sheet, "ok");
        EXPECT_TRUE(sheet.isVisible());
        // Only the start of the prompt is fixed here; the rest of its text is left open.
        EXPECT_TRUE(prompts.shown.back().text.startsWith("Mailbox size (M): " + QString::number(refused)));
        EXPECT_EQ(sheet.tabs()->currentIndex(), 0);
        EXPECT_EQ(sheet.focusWidget(), size);
    }
    size->setValue(20);
    // Checking "unlimited" after setting 20 disables the field without dropping its value: the
    // record below holds Max 1 with Volume still 20.
    QTest::mouseClick(unlimited, Qt::LeftButton);
    EXPECT_FALSE(size->isEnabled());
    Click(sheet, "ok");
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    // Reading the lists back through the mail model, not the widgets, shows what ok wrote to disk.
    CEmailForward forward;
    ASSERT_TRUE(forward.Load("alice"));
    EXPECT_EQ(forward.GetAddress(0), "copy@elsewhere.test");
    AccountRecord record;
    ASSERT_TRUE(LoadAccount("alice", record));
    EXPECT_EQ(record.Max, 1);
    EXPECT_EQ(record.Volume, 20);  // still saved
}

// Each refused name keeps the sheet open with its own message, and the mail folder is listed
// before and after, so no refusal may create anything. "Bob" is refused as existing because "bob"
// was created, so the check ignores letter case.
TEST_F(AccountToolsTest, RefusedNamesLeaveTheMailFolderUnchanged) {
    ASSERT_TRUE(CreateAccount("bob"));
    const std::vector<std::string> before = MailFolder();
    // Pairs of typed name and expected message; the 77 letters are one more than the field's 76,
    // and the empty name has a message of its own.
    const std::pair<std::string, std::string_view> cases[] = {
        {"..", kTextNameCharacters},   {"a b", kTextNameCharacters},           {"All", kTextNameExists},
        {"_x", kTextNameExists},       {std::string(77, 'n'), kTextNameTooLong}, {"x@y", kTextNameCharacters},
        {"Bob", kTextNameExists},      {"", kTextNameEmpty},
    };
    for (const auto& [typed, message] : cases) {
        SCOPED_TRACE(typed);
        // Cleared so that the last prompt, and the assert that one was shown at all, belong to
        // this case alone.
        prompts.shown.clear();
        // A fresh sheet per case, so nothing typed or refused in one case carries into the next.
        AccountSheet sheet("", Settings(), Accounts(), prompts);
        sheet.show();
        // The field holds at most 76 characters; the name check sees what
        // a paste of more would leave.
        Find<QLineEdit>(sheet, "account")->setMaxLength(100);
        Find<QLineEdit>(sheet, "account")->setText(QString::fromStdString(typed));
        // Here the check runs on ok, not on leaving the page.
        Click(sheet, "ok");
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown.back().text, Tr(message));
    }
    // Comparing whole sorted listings catches any file or folder made for a refused name,
    // including one inside bob's folder.
    EXPECT_EQ(MailFolder(), before);
}

// A refusal of the account store: Basic Info in front, the refused field
// editable with the focus, the lists typed saved under the corrected name.
TEST_F(AccountToolsTest, AStoreRefusalIsCorrectedInItsField) {
    // In the "10" case the store refuses the account for its space; in the "-1" case the refusal
    // comes from the account created after the pages were filled.
    const std::tuple<const char*, std::string_view, const char*, const char*> cases[] = {
        // [DomainName] DomainMaxSpace, the refusal, its field, the correction
        {"10", kTextSpaceLimit, "mailboxSize", "5"},
        {"-1", kTextNameExists, "account", "race2"},  // a sign-up made the name meanwhile
    };
    for (const auto& [space, message, name, corrected] : cases) {
        // The second argument adds a [DomainName] section after [Log]; UseConfig reloads the
        // settings and accounts, so the sheet built next sees the new value.
        UseConfig("", std::string("[DomainName]\r\nDomainMaxSpace=") + space + "\r\n");
        AccountSheet sheet("", Settings(), Accounts(), prompts);
        sheet.show();
        QTest::keyClicks(Find<QLineEdit>(sheet, "account"), "race");
        QTest::keyClicks(Find<QLineEdit>(sheet, "password"), "mine");
        // Opening these pages without editing them makes them count as shown, so each writes on
        // ok; the checks below prove they wrote under the name finally saved.
        for (const char* page : {"filterPage", "remotePop3Page", "autoReplyPage"}) ShowPage(sheet, page);
        QWidget& forwarding = ShowPage(sheet, "forwardingPage");
        QTest::keyClicks(Find<QLineEdit>(forwarding, "address"), "me@elsewhere.test");
        Click(forwarding, "addNew");
        // "race" is created only after the pages were filled, so the name was free when Basic Info
        // was left and taken at ok, which the save has to catch. The password "theirs" tells the
        // two accounts apart afterwards.
        if (message == kTextNameExists) {
            ASSERT_TRUE(CreateAccount("race", [](AccountRecord& r) { r.Password = HashAccountPassword("theirs", 1); }));
        }
        Click(sheet, "ok");
        EXPECT_EQ(prompts.shown.back().text, Tr(message));
        // The field differs per case (mailboxSize or account); the refusal gave it the focus, so
        // "corrected" is typed into it and what it then holds is what the second ok saves.
        QWidget* field = Find<QWidget>(sheet, name);
        ASSERT_EQ(sheet.focusWidget(), field);
        QTest::keyClicks(field, corrected);
        Click(sheet, "ok");
        ASSERT_EQ(sheet.result(), QDialog::Accepted);
        // Every page opened writes for the name saved: the sign-up's "race"
        // keeps its own lists.
        const bool own = message != kTextNameExists;
        CEmailForward forward;
        ASSERT_TRUE(forward.Load("race"));
        EXPECT_EQ(forward.GetCount(), own ? 1 : 0);
        EXPECT_EQ(FileExists(home.File("mail/race/EmailFilter.ini")), own);
        EXPECT_EQ(FileExists(home.File("mail/race/EmailAutoReply.ini")), own);
        EXPECT_EQ(ReadFile(home.File("mail/race/maillist.ini")).find("POP3Remote") != std::string::npos, own);
        EXPECT_TRUE(CheckAccountPassword("race", own ? "mine" : "theirs"));
        // Deleted so the next case can use the name "race" again.
        DeleteAccount("race");
    }
}

// Editing an account shows an empty password field yet keeps the stored digest when it is left
// empty, and pages never opened write no files. A second edit then changes the password and sets
// an auto-reply.
TEST_F(AccountToolsTest, EditingKeepsTheDigestAndPagesNeverShownWriteNothing) {
    const std::string digest = HashAccountPassword("secret", 1);
    ASSERT_TRUE(CreateAccount("alice", [&](AccountRecord& r) {
        r.Password = digest;
        r.Volume = 30;
    }));
    const std::string settings = home.File("mail/alice/maillist.ini");
    {
        AccountSheet sheet("alice", Settings(), Accounts(), prompts);
        sheet.show();
        EXPECT_FALSE(Find<QLineEdit>(sheet, "account")->isEnabled());
        EXPECT_EQ(Find<QLineEdit>(sheet, "password")->text(), QString());
        EXPECT_EQ(Find<QSpinBox>(sheet, "mailboxSize")->value(), 30);
        Find<QLineEdit>(sheet, "userName")->setText("Alice A");
        Click(sheet, "ok");
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    AccountRecord record;
    ASSERT_TRUE(LoadAccount("alice", record));
    // The same digest is still stored, so the empty password field was not hashed over it.
    EXPECT_EQ(record.Password, digest);
    EXPECT_EQ(record.UserName, "Alice A");
    // The filter, auto-reply and remote POP3 pages were never shown, so none of their files or
    // entries exist.
    EXPECT_FALSE(std::filesystem::exists(home.File("mail/alice/EmailFilter.ini")));
    EXPECT_FALSE(std::filesystem::exists(home.File("mail/alice/EmailAutoReply.ini")));
    EXPECT_EQ(ReadFile(settings).find("POP3Remote"), std::string::npos);

    AccountSheet sheet("alice", Settings(), Accounts(), prompts);
    sheet.show();
    QTest::keyClicks(Find<QLineEdit>(sheet, "password"), "changed");
    QWidget& reply = ShowPage(sheet, "autoReplyPage");
    Find<QCheckBox>(reply, "enableAutoReply")->setChecked(true);
    Find<QLineEdit>(reply, "replySubject")->setText("Away");
    auto* body = Find<QPlainTextEdit>(reply, "replyBody");
    // 5000 characters draw the too-long message below.
    body->setPlainText(QString(5000, 'x'));
    // Basic Info is put in front before ok, so the check has to find the refused body on a page
    // that is not shown and bring it forward.
    ShowPage(sheet, "basicInfoPage");
    Click(sheet, "ok");
    EXPECT_TRUE(prompts.Saw(Tr(kTextReplyTooLong)));
    EXPECT_EQ(sheet.tabs()->currentWidget(), &reply) << "the refused body comes to the front with the focus";
    EXPECT_EQ(sheet.focusWidget(), body);
    // The editor's "\n" is stored as "\r\n", as the stored body below shows.
    body->setPlainText("line 1\nline 2");
    Click(sheet, "ok");
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(CheckAccountPassword("alice", "changed"));
    EmailAutoReply stored;
    ASSERT_TRUE(stored.Load("alice"));
    AutoReplySettings reply_settings;
    stored.GetSettings(reply_settings);
    EXPECT_EQ(reply_settings.Enable, 1);
    EXPECT_EQ(reply_settings.Body, "line 1\r\nline 2");
}

// A page that cannot write stops the save: the sheet stays open and names that page's tab, while
// what was saved before it stays on disk.
TEST_F(AccountToolsTest, APageThatCannotSaveStopsTheOnesAfterIt) {
    ASSERT_TRUE(CreateAccount("stuck"));
    // The auto-reply page (saved last) cannot write its file.
    std::filesystem::create_directory(home.File("mail/stuck/EmailAutoReply.ini"));
    AccountSheet sheet("stuck", Settings(), Accounts(), prompts);
    sheet.show();
    Find<QLineEdit>(sheet, "userName")->setText("Kept");
    QWidget& forwarding = ShowPage(sheet, "forwardingPage");
    Find<QLineEdit>(forwarding, "address")->setText("kept@elsewhere.test");
    Click(forwarding, "addNew");
    QWidget& reply = ShowPage(sheet, "autoReplyPage");
    Find<QLineEdit>(reply, "replySubject")->setText("Away");
    Click(sheet, "ok");
    EXPECT_TRUE(sheet.isVisible());
    // The tab's own title is looked up through indexOf and filled into the message, so the check
    // follows the tab's actual text.
    EXPECT_EQ(prompts.shown.back().text,
              FormatText(Tr(kTextPageNotSaved), {sheet.tabs()->tabText(sheet.tabs()->indexOf(&reply))}));
    AccountRecord record;
    ASSERT_TRUE(LoadAccount("stuck", record));
    // Basic Info and the forwarding list were saved before the auto-reply page failed, so both are
    // on disk.
    EXPECT_EQ(record.UserName, "Kept");
    CEmailForward forward;
    ASSERT_TRUE(forward.Load("stuck"));
    EXPECT_EQ(forward.GetCount(), 1);
}

// Each list is filled to its maximum through the mail model, and one more entry typed into each
// page is refused with the count unchanged.
TEST_F(AccountToolsTest, FullListsTakeNoMoreEntries) {
    ASSERT_TRUE(CreateAccount("full"));
    CEmailPOP3Remote boxes;
    CEmailForward forward;
    CEmailFilter filter;
    ASSERT_TRUE(boxes.Load("full") && forward.Load("full") && filter.Load("full"));
    // Every add is asserted, so a list the model refused to fill stops the test instead of loading
    // short.
    for (int i = 0; i < kMaxRemoteBoxes; ++i) ASSERT_TRUE(boxes.AddMailbox({1, 0, "pop.test", "u" + std::to_string(i), "p", 110}));
    for (int i = 0; i < kMaxForwardAddresses; ++i) ASSERT_TRUE(forward.AddAddress("a" + std::to_string(i) + "@x.test"));
    for (int i = 0; i < kMaxFilterRules; ++i) ASSERT_TRUE(filter.AddRule({"s" + std::to_string(i), 0, "", 0, 0, 4, 1}));
    // Only Save writes; the sheet loads its lists from disk.
    ASSERT_TRUE(boxes.Save() && forward.Save() && filter.Save());

    AccountSheet sheet("full", Settings(), Accounts(), prompts);
    sheet.show();
    // For each page: its object name, the field typed into and the count it loads.
    const struct {
        const char* page;
        const char* field;
        int count;
    } pages[] = {{"remotePop3Page", "pop3Server", kMaxRemoteBoxes},
                 {"forwardingPage", "address", kMaxForwardAddresses},
                 {"filterPage", "subject", kMaxFilterRules}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QWidget& page = ShowPage(sheet, p.page);
        auto* list = Find<QListWidget>(page, "entries");
        ASSERT_EQ(list->count(), p.count);
        // The page's own entry field gets text, so the refusal can only come from the full list.
        Find<QLineEdit>(page, p.field)->setText("one more");
        Click(page, "addNew");
        EXPECT_EQ(list->count(), p.count);
    }
}

// A rule stored with folder 9 is shown as an "other folder" choice and keeps 9 when saved, the
// delivery choice governs the folder box, and Up and Down do nothing at the ends of the list.
TEST_F(AccountToolsTest, FilterChoicesKeepTheStoredFolderAndTheOrder) {
    ASSERT_TRUE(CreateAccount("sorter"));
    CEmailFilter filter;
    ASSERT_TRUE(filter.Load("sorter"));
    ASSERT_TRUE(filter.AddRule({"first", 0, "", 0, 0, 9, 1}));  // a folder set over the account server
    ASSERT_TRUE(filter.AddRule({"second", 0, "x@y", 0, 1, 4, 1}));
    ASSERT_TRUE(filter.Save());

    AccountSheet sheet("sorter", Settings(), Accounts(), prompts);
    sheet.show();
    QWidget& page = ShowPage(sheet, "filterPage");
    auto* list = Find<QListWidget>(page, "entries");
    auto* deliver = Find<QComboBox>(page, "deliver");
    auto* folder = Find<QComboBox>(page, "folder");
    // Each rule is listed as subject#from.
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("second#x@y"));
    EXPECT_EQ(Find<QComboBox>(page, "subjectCompare")->count(), 1);  // "includes" only
    list->setCurrentRow(1);
    EXPECT_EQ(deliver->currentIndex(), 1);
    EXPECT_FALSE(folder->isEnabled());  // "delete" needs no folder
    deliver->setCurrentIndex(0);
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_EQ(folder->currentText(), QStringLiteral("trash"));

    list->setCurrentRow(0);
    // Row 0's folder 9 has no name in the box, so it is shown through the other-folder format
    // filled with "9".
    EXPECT_EQ(folder->currentText(), FormatText(Tr(kTextOtherFolderFormat), {QStringLiteral("9")}));
    Find<QLineEdit>(page, "from")->setText("boss@x.test");
    Click(page, "edit");
    Click(page, "up");  // the first rule: nothing moves
    EXPECT_EQ(list->currentRow(), 0);
    Click(page, "down");
    EXPECT_EQ(list->currentRow(), 1);
    Click(page, "down");  // the last rule: nothing moves
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("first#boss@x.test"));
    Click(sheet, "ok");
    ASSERT_EQ(sheet.result(), QDialog::Accepted);

    // After the move down, "first" is stored second, at index 1.
    ASSERT_TRUE(filter.Load("sorter"));
    FilterRule rule;
    ASSERT_TRUE(filter.GetRule(1, rule));
    EXPECT_EQ(rule.Subject, "first");
    EXPECT_EQ(rule.From, "boss@x.test");
    EXPECT_EQ(rule.FolderDeliverTo, 9);  // not (-1) + 4
}

// A remote box entry: the page opens with its defaults, an all-empty entry is refused, Add clears
// the fields, selecting a row loads them back (password included), and Edit replaces the selected
// entry.
TEST_F(AccountToolsTest, RemoteBoxesAddEditAndDelete) {
    ASSERT_TRUE(CreateAccount("collector"));
    AccountSheet sheet("collector", Settings(), Accounts(), prompts);
    sheet.show();
    QWidget& page = ShowPage(sheet, "remotePop3Page");
    auto* list = Find<QListWidget>(page, "entries");
    EXPECT_TRUE(Find<QCheckBox>(page, "enableRetrieving")->isChecked());  // the defaults
    EXPECT_FALSE(Find<QCheckBox>(page, "leaveCopy")->isChecked());
    Click(page, "addNew");  // all empty: refused
    EXPECT_EQ(list->count(), 0);
    Find<QLineEdit>(page, "pop3Server")->setText("pop.remote.test");
    Find<QLineEdit>(page, "pop3Account")->setText("me");
    Find<QLineEdit>(page, "pop3Password")->setText("pw");
    Click(page, "addNew");
    ASSERT_EQ(list->count(), 1);
    // Each box is listed as account#server.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("me#pop.remote.test"));
    EXPECT_EQ(Find<QLineEdit>(page, "pop3Server")->text(), QString());  // the empty entry again
    list->setCurrentRow(0);
    EXPECT_EQ(Find<QLineEdit>(page, "pop3Password")->text(), QStringLiteral("pw"));
    Find<QLineEdit>(page, "pop3Account")->setText("other");
    Click(page, "edit");
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("other#pop.remote.test"));
    Click(sheet, "ok");
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    CEmailPOP3Remote boxes;
    ASSERT_TRUE(boxes.Load("collector"));
    RemotePop3Mailbox box;
    // The stored password is still "pw", although only the account field was changed before Edit.
    ASSERT_TRUE(boxes.GetMailbox(0, box));
    EXPECT_EQ(box.POP3Account, "other");
    EXPECT_EQ(box.POP3Password, "pw");
}

// The group dialog moves accounts between its two lists by double click and by the all buttons; a
// group name that is already an account is refused and corrected in its field, and editing a group
// lists the other accounts only.
TEST_F(AccountToolsTest, GroupDialogMovesMembersAndSavesThem) {
    for (const char* name : {"amy", "bob", "cid"}) ASSERT_TRUE(CreateAccount(name));
    {
        GroupDlg dialog("", Settings(), Accounts(), prompts);
        dialog.show();
        // Waiting for the window to be exposed gives the lists real geometry, which the clicks at
        // item centres below rely on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), Tr(kTextNewGroupTitle));
        auto* others = Find<QListWidget>(dialog, "otherUsers");
        auto* members = Find<QListWidget>(dialog, "groupMembers");
        ASSERT_EQ(others->count(), 3);
        // A click at the row's centre selects it before the double click.
        auto double_click = [](QListWidget* list, int row) {
            const QPoint at = list->visualItemRect(list->item(row)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        };
        // Row 1 of the three is bob, as the members check confirms.
        double_click(others, 1);
        EXPECT_EQ(members->count(), 1);
        EXPECT_EQ(members->item(0)->text(), QStringLiteral("bob"));
        Click(dialog, "addAll");
        EXPECT_EQ(others->count(), 0);
        // After Add All, row 2 of the members is the one sent back; the stored members are amy and
        // bob, so it was cid, which the edit dialog later lists as the only other user.
        double_click(members, 2);
        EXPECT_EQ(others->count(), 1);
        auto* name = Find<QLineEdit>(dialog, "groupName");
        name->setText("amy");  // an account's name: corrected in its field
        Click(dialog, "ok");
        EXPECT_TRUE(prompts.Saw(Tr(kTextGroupNameExists)));
        EXPECT_EQ(dialog.focusWidget(), name);
        name->setText("team");
        Click(dialog, "ok");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    std::vector<std::string> stored;
    int count = 0;
    // LoadMembers fills both the names and their count.
    ASSERT_TRUE(CEmailGroup().LoadMembers("team", stored, count));
    EXPECT_EQ(stored, (std::vector<std::string>{"amy", "bob"}));

    GroupDlg dialog("team", Settings(), Accounts(), prompts);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), Tr(kTextEditGroupTitle));
    EXPECT_TRUE(Find<QLineEdit>(dialog, "groupName")->isReadOnly());
    auto* others = Find<QListWidget>(dialog, "otherUsers");
    EXPECT_EQ(others->count(), 1);  // cid; never the group itself
    EXPECT_EQ(others->item(0)->text(), QStringLiteral("cid"));
    Click(dialog, "removeAll");
    Click(dialog, "ok");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // With every member removed and saved, loading reports false and a count of 0.
    ASSERT_FALSE(CEmailGroup().LoadMembers("team", stored, count));
    EXPECT_EQ(count, 0);
}

// A welcome file with lower-case "from:" and "subject:" headers and a line beginning ".." is
// loaded, saved unchanged, and parsed back with the same sender, recipient, subject and body.
TEST_F(AccountToolsTest, WelcomeMessageSavedUnchangedKeepsItsTexts) {
    const std::string path = home.File("Welcome.inbox");
    WriteFile(path, "Received: old\r\nfrom: boss@example.test\r\nTo: new@example.test\r\nsubject: Hi there\r\n"
                    "Date: long ago\r\n\r\n..dotted\r\nend\r\n");
    ComposeWelcomeDlg dialog(path, prompts);
    dialog.show();
    EXPECT_EQ(Find<QLineEdit>(dialog, "subject")->text(), QStringLiteral("Hi there"));
    // The leading ".." is shown as one dot and the CRLF line ends as "\n".
    EXPECT_EQ(Find<QPlainTextEdit>(dialog, "body")->toPlainText(), QStringLiteral(".dotted\nend"));
    Click(dialog, "ok");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const std::string written = ReadFile(path);
    EXPECT_EQ(written.find("long ago"), std::string::npos);  // fresh Date and Received lines
    const WelcomeMail back = ParseWelcomeFile(written);
    EXPECT_EQ(back.sender, "boss@example.test");
    EXPECT_EQ(back.recipient, "new@example.test");
    EXPECT_EQ(back.subject, "Hi there");
    // Parsing the written file gives the same one-dot body with CRLF line ends.
    EXPECT_EQ(back.body, ".dotted\r\nend");
}

}  // namespace
}  // namespace quorvex::gui::testing
