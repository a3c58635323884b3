// The settings window's transaction without its widgets: the domain
// operations on the working tables, what OK writes (both domain tables in
// one rewrite, QuorvexCOM.ini with the ports in use, nothing when nothing
// changed), a config.ini changed behind the window's back, and the service
// switch that decides "RunAsService".
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "common/ServerSettings.h"
#include "common/SettingsHost.h"
#include "gui/logic/ServiceSwitch.h"
#include "gui/logic/SettingsForm.h"
#include "support/TempFolder.h"
#include "tests/support/ScopedProcessState.h"

namespace quorvex::gui {
namespace {

using quorvex::testing::TempFolder;

// Returns the file's exact bytes with no line-end translation, so a comparison catches any
// rewrite.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Always reports the switch as available. It records each call, runs while_switching inside
// SwitchOn, and returns the configured error, where nullopt means success.
class FakeSwitch final : public ServiceSwitch {
public:
    bool available() const override { return true; }
    std::optional<std::string> SwitchOn() override {
        calls.push_back("on");
        // Runs after the call is recorded and before the result is returned, so a test can change
        // files while Commit is still in the switch.
        if (while_switching) while_switching();
        return error;
    }
    std::optional<std::string> SwitchOff() override {
        calls.push_back("off");
        return error;
    }
    std::optional<std::string> error;
    std::vector<std::string> calls;
    std::function<void()> while_switching;  // a password asked for, say
};

class SettingsFormTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so this one, declared first, is destroyed after the
    // folder and the rest.
    quorvex::testing::ScopedProcessState process_state_;  // restored last
    void SetUp() override {
        SetProgramFolder(home.path());
        // The host's third callback records every autostart request and reports success, so a test
        // can see whether a commit touched autostart.
        SetSettingsHost(SettingsHost{[] { return std::string("box"); }, [] { return std::string("ENU"); },
                                     [this](bool enabled, const std::string&) {
                                         autostart.push_back(enabled);
                                         return true;
                                     }});
        // The running ports are 2525, 1110 and 8011, while QuorvexCOM.ini starts out with a
        // different SMTP port.
        std::ofstream(home.File("config.ini"), std::ios::binary)
            << "[System]\r\nDominame=example.test\r\nDomainNameType=0\r\nMaxTries=20\r\n"
               "[Port]\r\nSMTP=2525\r\nPOP3=1110\r\nAdmin=8011\r\n";
        std::ofstream(home.File("QuorvexCOM.ini"), std::ios::binary) << "[Port]\r\nSMTP=25\r\n";
        // The profile cache is cleared before ReloadSettings so values read by an earlier test do
        // not stand in for these files.
        ProfileFile::ClearCache();
        ReloadSettings();
    }
    std::string Config(const char* section, const char* key) const {
        return ReadProfileString(home.File("config.ini"), section, key, "<none>");
    }

    TempFolder home;
    PublishedSettings published;
    std::vector<bool> autostart;
    FakeSwitch service;
};

TEST_F(SettingsFormTest, DomainOperations) {
    SettingsForm form(published);
    struct Step {
        const char* operation;
        int index;
        const char* name;
        DomainRefusal refusal;
        std::vector<std::string> names_after;
    };
    // Names are trimmed and lower-cased before storing, and duplicates are found ignoring case. A
    // blank name gives kEmptyName. Editing a line to its own name in other letters is allowed, and
    // indices 2 and -1 select nothing.
    const Step steps[] = {
        {"add", 0, " Example.COM ", DomainRefusal::kNone, {"example.com"}},
        {"add", 0, "EXAMPLE.com", DomainRefusal::kDuplicate, {"example.com"}},
        {"add", 0, "  ", DomainRefusal::kEmptyName, {"example.com"}},
        {"add", 0, "other.test", DomainRefusal::kNone, {"example.com", "other.test"}},
        {"edit", 1, "Example.com", DomainRefusal::kDuplicate, {"example.com", "other.test"}},
        {"edit", 0, "EXAMPLE.COM", DomainRefusal::kNone, {"example.com", "other.test"}},
        {"edit", 2, "x.test", DomainRefusal::kNoSelection, {"example.com", "other.test"}},
        {"remove", -1, "", DomainRefusal::kNoSelection, {"example.com", "other.test"}},
        {"remove", 0, "", DomainRefusal::kNone, {"other.test"}},
    };
    for (const Step& step : steps) {
        // Every step passes the same limits; 5 and 30 are read back below as MaxAccounts and
        // MailboxDefaultSize.
        DomainInput input{step.name, 5, 100, 30};
        const std::string operation = step.operation;
        const DomainRefusal refusal = operation == "add"    ? form.AddDomain(input)
                                      : operation == "edit" ? form.EditDomain(step.index, input)
                                                            : form.RemoveDomain(step.index);
        EXPECT_EQ(refusal, step.refusal) << operation << " " << step.name;
        std::vector<std::string> names;
        for (const DomainRecord& record : form.multi_table().records()) names.push_back(record.Name);
        EXPECT_EQ(names, step.names_after) << operation << " " << step.name;
    }
    DomainRecord kept;
    ASSERT_TRUE(form.multi_table().Get(0, kept));
    EXPECT_EQ(kept.MaxAccounts, 5);
    EXPECT_EQ(kept.MailboxDefaultSize, 30);

    // Fills the table to kMaxDomains with distinct names, after which one more add gives
    // kTableFull.
    while (form.multi_table().GetCount() < kMaxDomains) {
        ASSERT_EQ(form.AddDomain({"d" + std::to_string(form.multi_table().GetCount()) + ".test", -1, -1, 20}),
                  DomainRefusal::kNone);
    }
    EXPECT_EQ(form.AddDomain({"one-more.test", -1, -1, 20}), DomainRefusal::kTableFull);

    // The single domain is trimmed and lower-cased into work().Dominame, and an empty name is
    // refused.
    EXPECT_EQ(form.EditSingleDomain({" Mail.Example.NET ", 3, -1, 10}), DomainRefusal::kNone);
    EXPECT_EQ(form.work().Dominame, "mail.example.net");
    EXPECT_EQ(form.EditSingleDomain({"", 3, -1, 10}), DomainRefusal::kEmptyName);
    EXPECT_EQ(form.SingleDomainInput().max_accounts, 3);
}

TEST_F(SettingsFormTest, OkWritesBothTablesAndKeepsThePortsInUse) {
    SettingsForm form(published);
    form.work().DomainNameType = DomainTable::kMultiDomain;
    form.work().SMTPPort = 2626;
    // The second value of DomainInput is stored as DNSpace1 (100) and the first as DNAccount1 (5).
    ASSERT_EQ(form.AddDomain({" Example.COM ", 5, 100, 20}), DomainRefusal::kNone);
    ASSERT_EQ(form.EditSingleDomain({"Single.Test", 7, 70, 15}), DomainRefusal::kNone);
    // The listeners run on 2525, 1110 and 8011 while SMTP is changed to 2626, so the port change
    // waits for a start.
    const CommitResult result = form.Commit(service, app::ComponentPorts{2525, 1110, 8011});
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(result.ports_wait_for_start);
    EXPECT_FALSE(result.save_failed);
    // RunAsService was not changed, so the service switch is never called.
    EXPECT_TRUE(service.calls.empty());

    EXPECT_EQ(Config("System", "DomainNameType"), "1");
    EXPECT_EQ(Config("DomainName", "Count"), "1");
    EXPECT_EQ(Config("DomainName", "DN1"), "example.com");
    EXPECT_EQ(Config("DomainName", "DNAccount1"), "5");
    EXPECT_EQ(Config("DomainName", "DNSpace1"), "100");
    // The single domain's values are kept for a later switch back.
    EXPECT_EQ(Config("System", "Dominame"), "single.test");
    EXPECT_EQ(Config("DomainName", "DomainMaxAccount"), "7");
    EXPECT_EQ(Config("DomainName", "MailboxDefaultSize"), "15");

    // The web component keeps connecting to the listeners until they start
    // on the new port.
    EXPECT_EQ(Config("Port", "SMTP"), "2626");
    const std::string com = home.File("QuorvexCOM.ini");
    const std::pair<const char*, const char*> in_use[] = {{"SMTP", "2525"}, {"POP3", "1110"}, {"Admin", "8011"}};
    for (const auto& [key, port] : in_use) EXPECT_EQ(ReadProfileString(com, "Port", key), port) << key;
    // With several domains, QuorvexCOM.ini names none: the key exists but is empty.
    EXPECT_EQ(ReadProfileString(com, "system", "Dominame", "<none>"), "") << "several domains: none named";

    // Published for every later connection.
    EXPECT_EQ(Settings()->SMTPPort, 2626);
    EXPECT_EQ(Settings()->Domains.Find("example.com"), 0);
}

// Settings edited and then set back, and a Dominame that normalises to the stored "example.test",
// count as no change. Nothing is written and autostart is not called.
TEST_F(SettingsFormTest, OkWithoutChangesWritesNothing) {
    const std::string before = ReadBytes(home.File("config.ini"));
    SettingsForm form(published);
    // Edits undone before OK count as no change.
    form.work().MaxTries = 3;
    form.work().MaxTries = 20;
    form.work().Dominame = "  Example.TEST ";
    const CommitResult result = form.Commit(service);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(ReadBytes(home.File("config.ini")), before);
    EXPECT_TRUE(autostart.empty());
    // Autostart ticked under the service: the save leaves it off and the
    // files as they were, which is no failure.
    SettingsForm served(published);
    // The first commit switches the service on through the fake, which succeeds.
    served.work().RunAsService = 1;
    ASSERT_TRUE(served.Commit(service).written);
    // Autostart asked for while running as a service is left off by the save, and the commit does
    // not report it as a failure.
    served.work().AutoRun = 1;
    EXPECT_FALSE(served.Commit(service).save_failed);
}

TEST_F(SettingsFormTest, ChangeOnDiskIsSeenAndTheDomainsReread) {
    // Reading a config.ini without column widths adds them: that is not a
    // change made by somebody else.
    ASSERT_TRUE(ProfileFile(home.File("config.ini")).DeleteSection("ColumnWidths"));
    SettingsForm form(published);
    EXPECT_EQ(Config("ColumnWidths", "QuorvexServerListView"), kDefaultColumnWidths);
    form.work().MaxTries = 7;
    EXPECT_FALSE(form.ChangedOnDisk());
    // The account server adds a domain meanwhile.
    ASSERT_TRUE(ProfileFile(home.File("config.ini")).Edit([](IniDocument& doc) {
        return doc.Set("DomainName", "Count", "1") && doc.Set("DomainName", "DN1", "added.test") &&
               doc.Set("System", "MaxRcpts", "33");
    }));
    EXPECT_TRUE(form.ChangedOnDisk());
    // The reload takes in the new domain but keeps the form's MaxTries edit. Commit then writes 7
    // and leaves MaxRcpts=33 as the other writer set it.
    form.ReloadFromDisk();
    EXPECT_FALSE(form.ChangedOnDisk());
    EXPECT_EQ(form.multi_table().Find("added.test"), 0);
    EXPECT_EQ(form.work().MaxTries, 7) << "the window's own edits stay";
    form.Commit(service);
    EXPECT_EQ(Config("DomainName", "DN1"), "added.test");
    EXPECT_EQ(Config("System", "MaxTries"), "7");
    EXPECT_EQ(Config("System", "MaxRcpts"), "33") << "a key changed meanwhile is not put back";
}

// What a script writes while the window is open: other bytes in a file OK
// writes are seen, an identical rewrite (-update) is not, and OK keeps the
// script's block-list entry beside the user's edits.
TEST_F(SettingsFormTest, WhatAnotherProgramWritesMeanwhileIsKept) {
    const struct {
        std::vector<std::string> user_ips;  // empty: the list is not edited
        const char* edited;                 // the file the script adds 10.2.2.2 to
        bool update, while_switching, seen;
        std::vector<std::string> ips;
    } cases[] = {
        {{"10.1.1.1", "10.3.3.3"}, "EmailFilter.ini", true, false, true, {"10.1.1.1", "10.2.2.2", "10.3.3.3"}},
        {{}, "EmailFilter.ini", false, false, true, {"10.1.1.1", "10.0.0.9", "10.2.2.2"}},
        {{}, nullptr, true, false, false, {"10.1.1.1", "10.0.0.9"}},
        {{}, "EmailFilter.ini", false, true, false, {"10.1.1.1", "10.0.0.9", "10.2.2.2"}},  // RunAsService left on
        {{}, "QuorvexCOM.ini", false, false, true, {"10.1.1.1", "10.0.0.9"}},
    };
    for (const auto& c : cases) {
        // Each case starts from the same two-entry block list and MailProxy=0. The startup rewrite
        // brings every file to its saved form, so a later identical rewrite leaves the bytes
        // unchanged.
        std::ofstream(home.File("EmailFilter.ini"), std::ios::binary)
            << "[IP]\r\nCount=2\r\nIP1=10.1.1.1\r\nIP2=10.0.0.9\r\n";
        ProfileFile(home.File("config.ini")).WriteString("System", "MailProxy", "0");
        ASSERT_TRUE(LoadAndSaveSettingsAtStartup());
        SettingsForm form(published);
        form.work().MailProxy = 1;
        form.work().RunAsService = c.while_switching ? 1 : 0;
        if (!c.user_ips.empty()) form.work().IPList = c.user_ips;
        // With while_switching set, the script runs inside Commit, after the form's last change
        // check, yet OK still keeps 10.2.2.2.
        const std::function<void()> script = [&] {
            if (c.edited) ProfileFile(home.File(c.edited)).Edit([](IniDocument& doc) {
                return doc.Set("IP", "Count", "3") && doc.Set("IP", "IP3", "10.2.2.2");
            });
            if (c.update) LoadAndSaveSettingsAtStartup();
        };
        service.while_switching = c.while_switching ? script : nullptr;
        if (!c.while_switching) script();
        // On a failure, the list size shows which case it was.
        EXPECT_EQ(form.ChangedOnDisk(), c.seen) << c.ips.size();
        if (c.seen) form.ReloadFromDisk();
        // MailProxy=1 must be written in every case, alongside the script's changes.
        form.Commit(service);
        EXPECT_EQ(Settings()->IPList, c.ips);
        EXPECT_EQ(Config("System", "MailProxy"), "1");
    }
}

// Opening a FIFO for reading blocks until a writer appears, so ChangedOnDisk must detect the file
// without opening it.
TEST_F(SettingsFormTest, AFifoInPlaceOfAWatchedFileIsNeverOpened) {
    ASSERT_EQ(::mkfifo(home.File("EmailFilter.ini").c_str(), 0600), 0);
    SettingsForm form(published);  // would block on the open
    EXPECT_FALSE(form.ChangedOnDisk());
}

TEST_F(SettingsFormTest, DomainEditsAreLaidOverTheFilesListAfterAReload) {
    ASSERT_TRUE(ProfileFile(home.File("config.ini")).Edit([](IniDocument& doc) {
        return doc.Set("DomainName", "Count", "3") && doc.Set("DomainName", "DN1", "one.test") &&
               doc.Set("DomainName", "DN2", "two.test") && doc.Set("DomainName", "DN3", "three.test");
    }));
    SettingsForm form(published);
    // The user removes one.test, gives two.test a limit of 9, adds mine.test and sets the single
    // domain's limit to 4, all before the disk changes.
    ASSERT_EQ(form.RemoveDomain(0), DomainRefusal::kNone);
    ASSERT_EQ(form.EditDomain(0, DomainInput{"two.test", 9, -1, 20}), DomainRefusal::kNone);
    ASSERT_EQ(form.AddDomain(DomainInput{"mine.test", -1, -1, 20}), DomainRefusal::kNone);
    ASSERT_EQ(form.EditSingleDomain(DomainInput{"example.test", 4, -1, 20}), DomainRefusal::kNone);
    // The account server meanwhile adds two domains (one of them the user's
    // in other letters) and drops another.
    ASSERT_TRUE(ProfileFile(home.File("config.ini")).Edit([](IniDocument& doc) {
        return doc.Set("DomainName", "Count", "4") && doc.Set("DomainName", "DN1", "one.test") &&
               doc.Set("DomainName", "DN2", "two.test") && doc.Set("DomainName", "DN3", "added.test") &&
               doc.Set("DomainName", "DN4", "Mine.Test");
    }));
    // After the reload, one.test stays removed and three.test is gone as on disk. added.test is
    // taken in, and "Mine.Test" merges with the user's mine.test, ignoring case.
    form.ReloadFromDisk();
    std::vector<std::string> names;
    for (const DomainRecord& record : form.multi_table().records()) names.push_back(record.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"two.test", "added.test", "mine.test"}));
    EXPECT_EQ(form.multi_table().records()[0].MaxAccounts, 9) << "the user's edit of a line stays";
    EXPECT_EQ(form.SingleDomainInput().max_accounts, 4) << "the single domain's limits as the user set them";
}

TEST_F(SettingsFormTest, ServiceSwitchDecidesRunAsService) {
    struct Case {
        int stored;
        std::optional<std::string> error;
        std::string call;
        std::string saved;
        bool quit;
    };
    // A successful switch saves the new RunAsService value. A failure keeps the stored one and
    // returns the switch's error. Only a successful switch on asks the program to quit.
    const Case cases[] = {
        {0, std::nullopt, "on", "1", true},
        {0, "systemctl enable QuorvexServer.service: Access denied", "on", "0", false},
        {1, std::nullopt, "off", "0", false},
        {1, "cannot remove", "off", "1", false},
    };
    for (const Case& c : cases) {
        ProfileFile(home.File("config.ini")).WriteString("System", "RunAsService", std::to_string(c.stored));
        ReloadSettings();
        FakeSwitch fake;
        fake.error = c.error;
        SettingsForm form(published);
        // Asks for the opposite of the stored value, so Commit calls exactly one switch method.
        form.work().RunAsService = c.stored == 0 ? 1 : 0;
        form.work().MaxTries = 9;  // saved either way
        const CommitResult result = form.Commit(fake);
        EXPECT_EQ(fake.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(result.service_error, c.error);
        EXPECT_EQ(result.quit_for_service(), c.quit);
        EXPECT_FALSE(result.ports_wait_for_start);
        EXPECT_EQ(Config("System", "RunAsService"), c.saved) << c.call;
        EXPECT_EQ(Config("System", "MaxTries"), "9");
        EXPECT_EQ(Settings()->RunAsService, std::stoi(c.saved));
        // MaxTries is put back to 20 so that the next case's 9 is again a change.
        ProfileFile(home.File("config.ini")).WriteString("System", "MaxTries", "20");
    }
}

TEST_F(SettingsFormTest, SystemdSwitchWritesAndEnablesTheUnitThroughTheRunner) {
    const std::string units = home.File("units");
    MakeFolders(units);
    std::vector<std::vector<std::string>> commands;
    int failing_enable = 0;
    // The options give the unit folder, a command runner that records every argv, the program path
    // and the program folder. The runner fails only "enable", and only while failing_enable is
    // set.
    app::ServiceOptions options{units,
                                [&](const std::vector<std::string>& argv) {
                                    commands.push_back(argv);
                                    if (argv.size() > 1 && argv[1] == "enable" && failing_enable) {
                                        return CommandResult{1, "Failed to enable unit: Access denied\n"};
                                    }
                                    return CommandResult{0, ""};
                                },
                                "/usr/bin/QuorvexServer", home.path()};
    SystemdServiceSwitch service_switch(options, true);
    // SwitchOn writes the unit with the quoted program path and -service, then runs systemctl
    // enable but never start.
    EXPECT_EQ(service_switch.SwitchOn(), std::nullopt);
    const std::string unit = JoinPath(units, "QuorvexServer.service");
    EXPECT_NE(ReadBytes(unit).find("ExecStart=\"/usr/bin/QuorvexServer\" -service"), std::string::npos);
    const std::vector<std::string> enable{"systemctl", "enable", "QuorvexServer.service"};
    EXPECT_NE(std::find(commands.begin(), commands.end(), enable), commands.end());
    for (const auto& command : commands) EXPECT_NE(command[1], "start") << "the program starts it when it ends";

    // SwitchOff removes the unit file.
    EXPECT_EQ(service_switch.SwitchOff(), std::nullopt);
    EXPECT_FALSE(FileExists(unit));

    failing_enable = 1;
    const auto error = service_switch.SwitchOn();
    ASSERT_TRUE(error);
    // The error joins the command words with the runner's output, without its trailing newline. A
    // failed enable also leaves no unit file behind.
    EXPECT_EQ(*error, "systemctl enable QuorvexServer.service: Failed to enable unit: Access denied");
    EXPECT_FALSE(FileExists(unit));
}

}  // namespace
}  // namespace quorvex::gui
