// Mail filter rules, their file, the database filter's parameters and
// verdicts, and the order in which the filters run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <tuple>

#include "common/AtomicFile.h"
#include "common/ErrorLog.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "common/ServerSettings.h"
#include "mailmodel/account/AccountList.h"
#include "mailmodel/db/MailDatabase.h"
#include "servers/filters/EmailFilter.h"
#include "servers/filters/MailFilters.h"
#include "app/ServerFilterServices.h"
#include "support/TempFolder.h"
#include "tests/support/ScopedProcessState.h"

namespace quorvex {
namespace {

using testing::TempFolder;

// Gives canned answers for the message summary, the links, the database procedure and the account
// comment, and records every store, procedure call, SMS and system-log line.
class FakeFilterServices : public FilterServices {
public:
    CServerSettings settings;
    // The sixth field is the spam flag the tests toggle, and 1234 is the size the database filter
    // receives.
    std::optional<FilterSummary> summary = FilterSummary{"Boss <boss@corp.example>", "Quarterly REPORT", "Mon, 7 Dec 2026",
                                                         "boss@corp.example", 1234, 0};
    // A present but empty link set. Resetting it makes the message unreadable to the database
    // filter.
    std::optional<MessageLinks> links = MessageLinks{};
    std::optional<std::string> answer = std::string("inbox");
    // Filled by the fixture's Apply, not by any service call; it stands for delivery's folder
    // copy.
    std::vector<std::pair<int, std::string>> stored;  // folder, subject
    std::vector<DatabaseFilterParams> asked;
    std::vector<std::string> sms, syslog;
    // Returned by AccountComment; the SMS test shows SendSms receiving it as the number.
    std::string comment = "13800000000";
    bool sms_ok = true;

    std::shared_ptr<const CServerSettings> Settings() override { return std::make_shared<CServerSettings>(settings); }
    std::optional<FilterSummary> ReadSummary(const std::string&, std::string_view) override {
        // The count lets a test tell whether the filters looked at the message at all.
        ++summaries_read;
        return summary;
    }
    int summaries_read = 0;
    std::optional<MessageLinks> ReadLinks(const std::string&, std::size_t) override { return links; }
    void RecordInFolder(std::string_view, int folder, std::string_view uid, const FilterSummary& s) override {
        recorded.emplace_back(folder, std::string(uid) + " " + s.subject);
    }
    std::vector<std::pair<int, std::string>> recorded;  // folder, "uid subject"
    // Records each parameter set, so tests can check what was asked and how often.
    std::optional<std::string> RunProcedure(const DatabaseFilterParams& params) override {
        asked.push_back(params);
        return answer;
    }
    std::string AccountComment(std::string_view) override { return comment; }
    bool SendSms(std::string_view number, std::string_view text) override {
        sms.push_back(std::string(number) + " " + std::string(text));
        // sms_ok decides whether the send is reported as successful; the SMS test shows the
        // system-log line depends on it.
        return sms_ok;
    }
    void WriteSystemLog(std::string_view text) override { syslog.emplace_back(text); }
};

class MailFiltersTest : public ::testing::Test {
protected:
    // Declared first, so it is destroyed after the other members and restores the program folder
    // and settings that SetUp changes.
    quorvex::testing::ScopedProcessState process_state_;  // restored last
    void SetUp() override {
        // Points the program and settings at the temp folder and creates alice's and system's mail
        // folders. It also reloads the accounts and writes a small message file.
        SetProgramFolder(folder.path());
        // The log folder of an earlier test's settings must not stay.
        UpdateSettings([&](CServerSettings& s) {
            s.SetProgramFolder(folder.path());
            s.LogFilePath.clear();
        });
        // Without this, rule files cached by an earlier test could be read again.
        ProfileFile::ClearCache();
        MakeFolders(JoinPath(folder.path(), "mail", "alice"));
        MakeFolders(JoinPath(folder.path(), "mail", "system"));
        Accounts().Load();
        std::ofstream(file) << "Subject: x\r\n\r\nbody\r\n";
    }
    // Removes the old rule file and clears the cache, so Load starts from no rules. The new rules
    // are then added and saved. ASSERT here returns only from this helper.
    void Rules(const std::string& account, const std::vector<FilterRule>& rules) {
        std::filesystem::remove(JoinPath(folder.path(), "mail", account, "EmailFilter.ini"));
        ProfileFile::ClearCache();
        CEmailFilter filter;
        ASSERT_TRUE(filter.Load(account));
        for (const auto& r : rules) ASSERT_TRUE(filter.AddRule(r));
        ASSERT_TRUE(filter.Save());
    }
    // The decision, then what delivery does with it: the folder copy stored
    // as UID 9, and the steps after the commit.
    FilterOutcome Apply() {
        // Passes uid "9" only when the decision names a folder, standing in for the copy delivery
        // would store.
        decision = DecideMailFilters(services, "alice", file);
        if (decision.folder) services.stored.emplace_back(*decision.folder, decision.summary.subject);
        CompleteMailFilters(services, "alice", decision, decision.folder ? "9" : "");
        return decision.outcome;
    }
    FilterDecision decision;
    TempFolder folder;
    std::string file = folder.File("m.dat");
    FakeFilterServices services;
};

// In the tests, deliver 1 drops the message and 0 files it in `folder`. The rule is always
// enabled.
FilterRule Rule(std::string subject, int subject_compare, std::string from, int deliver, int folder = 2) {
    FilterRule r;
    r.Subject = std::move(subject);
    r.SubjectCompare = static_cast<unsigned char>(subject_compare);
    r.From = std::move(from);
    r.EmailDeliver = static_cast<unsigned char>(deliver);
    r.FolderDeliverTo = static_cast<unsigned char>(folder);
    r.Enable = 1;
    return r;
}

TEST(FilterRule, MatchingTable) {
    struct Case {
        FilterRule rule;
        bool matches;
    };
    FilterRule disabled = Rule("report", 0, "", 1);
    disabled.Enable = 0;
    const std::vector<Case> cases = {
        {Rule("report", 0, "", 1), true},
        {Rule("report", 1, "", 1), false},        // subject test off, no test left
        {Rule("report", 0, "BOSS@", 1), true},    // both tests hold
        {Rule("report", 0, "intern@", 1), false}, // one of two fails
        {Rule("", 0, "corp.example", 0), true},
        {Rule("", 0, "", 0), false},
        {disabled, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule.Subject + "/" + c.rule.From);
        // Every rule is tested against the same subject and sender. Matching ignores case, so
        // "report" matches "Quarterly REPORT" and "BOSS@" matches "boss@".
        EXPECT_EQ(c.rule.Matches("Quarterly REPORT", "Boss <boss@corp.example>"), c.matches);
    }
}

TEST_F(MailFiltersTest, RuleFileRoundTripAndEditing) {
    Rules("alice", {Rule("a", 0, "", 0, 7), Rule("", 0, "b@x", 1)});
    CEmailFilter filter;
    ASSERT_TRUE(filter.Load("alice"));
    ASSERT_EQ(filter.GetCount(), 2);
    FilterRule r;
    ASSERT_TRUE(filter.GetRule(0, r));
    EXPECT_EQ(r.Subject, "a");
    EXPECT_EQ(r.FolderDeliverTo, 7);
    // After the three moves, the b@x rule is first.
    EXPECT_TRUE(filter.MoveRuleUp(0));
    EXPECT_TRUE(filter.MoveRuleDown(1));
    EXPECT_TRUE(filter.MoveRuleUp(1));
    ASSERT_TRUE(filter.GetRule(0, r));
    EXPECT_EQ(r.From, "b@x");
    EXPECT_FALSE(filter.GetRule(2, r));
    // A rule with neither a subject nor a sender test is refused.
    EXPECT_FALSE(filter.AddRule(Rule("", 0, "", 0)));
    EXPECT_TRUE(filter.DeleteRule(0));
    EXPECT_EQ(filter.GetCount(), 1);
    // Only one rule remains after the delete, so index 1 is out of range.
    EXPECT_FALSE(filter.SetRule(1, r));
    r.Subject = "line\r\nbreak";
    ASSERT_TRUE(filter.SetRule(0, r));
    EXPECT_FALSE(filter.Save());  // never written with a line break
    // A file claiming 150 rules gives 100; a count that is no number, none.
    ProfileFile ini(JoinPath(folder.path(), "mail", "alice", "EmailFilter.ini"));
    // The first pair checks the cap on the count; the second checks a count that is not a number.
    for (const auto& [claimed, count] : {std::pair("150", 100), std::pair("2x", 0)}) {
        ini.Edit([claimed](IniDocument& doc) {
            bool ok = doc.Set("EmailFilter", "Count", claimed);
            // Writes 150 subjects, so the 100 rules read come from the cap, not from missing keys.
            for (int n = 1; n <= 150 && ok; ++n) ok = doc.Set("EmailFilter", "Subject" + std::to_string(n), "s");
            return ok;
        });
        ASSERT_TRUE(filter.Load("alice"));
        EXPECT_EQ(filter.GetCount(), count);
    }
}

// A rule's number its key cannot take is named in the error log and keeps
// its default: no wrapped byte drops mail or turns a rule off unseen.
TEST_F(MailFiltersTest, RuleNumbersTheirKeysCannotTakeKeepTheDefault) {
    const std::string path = JoinPath(folder.path(), "mail", "alice", "EmailFilter.ini");
    std::string logged;
    SetErrorLogAlertHook([&](std::string_view text) { logged += text; });
    using Row = std::tuple<const char*, int, int, const char*>;  // lines, action, enabled, what the log says
    for (const auto& [lines, deliver, enable, said] :
         {Row{"EmailDeliver1=1\r\nEnable1=1", 1, 1, ""},
          Row{"EmailDeliver1=257\r\nEnable1=1", 0, 1,
              "EmailDeliver1 the value \"257\", which is out of range: the key takes a whole number from 0 to 255. It "
              "keeps its default, 0."},
          Row{"Enable1=256", 0, 0, "Enable1 the value \"256\", which is out of range"}}) {
        logged.clear();
        // Writes the rule file raw, bypassing CEmailFilter, so out-of-range values reach Load.
        AtomicWriteFile(path, std::string("[EmailFilter]\r\nCount=1\r\nSubject1=x\r\n") + lines + "\r\n");
        ProfileFile::ClearCache();
        CEmailFilter filter;
        FilterRule rule;
        ASSERT_TRUE(filter.Load("alice") && filter.GetRule(0, rule));
        EXPECT_EQ(std::pair(int{rule.EmailDeliver}, int{rule.Enable}), std::pair(deliver, enable)) << lines;
        // With text expected, the log must begin with it, because find returns 0. With none
        // expected, the log must be empty, because size() is 0.
        EXPECT_EQ(*said ? logged.find("The settings file " + path + " gives [EmailFilter] " + said) : logged.size(), 0u) << logged;
    }
    SetErrorLogAlertHook(nullptr);
}

TEST_F(MailFiltersTest, AccountRulesDropOrStore) {
    // The matching rule drops the message: it is taken and nothing is stored.
    Rules("alice", {Rule("report", 0, "", 1)});
    EXPECT_EQ(Apply(), FilterOutcome::kTaken);
    EXPECT_TRUE(services.stored.empty());
    // The first rule does not match, so the second files the message into folder 6.
    Rules("alice", {Rule("nothing", 0, "", 1), Rule("quarterly", 0, "", 0, 6)});
    EXPECT_EQ(Apply(), FilterOutcome::kTaken);
    EXPECT_EQ(services.stored, (std::vector<std::pair<int, std::string>>{{6, "Quarterly REPORT"}}));
    // The database record names the copy as stored.
    EXPECT_EQ(services.recorded, (std::vector<std::pair<int, std::string>>{{6, "9 Quarterly REPORT"}}));
}

// System rules apply only with EnableSystemFilter set and EmailFilterSystem naming the rule
// account.
TEST_F(MailFiltersTest, SystemRulesAndJunk) {
    Rules("system", {Rule("report", 0, "", 0, 5)});
    services.settings.EnableSystemFilter = 1;
    services.settings.EmailFilterSystem = "system";
    EXPECT_EQ(Apply(), FilterOutcome::kTaken);
    EXPECT_EQ(services.stored.back().first, 5);
    // Junk: anti-spam on, no system rules, a spam-flagged message.
    services.settings.EnableSystemFilter = 0;
    services.settings.AntiSpamEnable = 1;
    // With anti-spam on, a flagged message goes to folder 4 with "[SPAM]" put before its subject.
    services.summary->flags = 1;
    EXPECT_EQ(Apply(), FilterOutcome::kTaken);
    EXPECT_EQ(services.stored.back(), (std::pair<int, std::string>{4, "[SPAM]Quarterly REPORT"}));
    services.summary->flags = 0;
    // An unflagged message falls through to the inbox.
    EXPECT_EQ(Apply(), FilterOutcome::kInbox);
}

// Delivery skips the filters (and keeps the message in memory) only where
// they would not have looked at the message anyway.
TEST_F(MailFiltersTest, FiltersMayTakeExactlyWhenTheyWouldReadTheMessage) {
    const struct {
        const char* what;
        std::function<void(CServerSettings&)> setup;
        bool may_take;
    } cases[] = {
        {"nothing set up", [](CServerSettings&) {}, false},
        {"account rules", [this](CServerSettings&) { Rules("alice", {Rule("x", 0, "", 1)}); }, true},
        {"empty rule file", [this](CServerSettings&) { Rules("alice", {}); }, false},
        {"system rules",
         [this](CServerSettings& s) {
             Rules("system", {Rule("x", 0, "", 1)});
             s.EnableSystemFilter = 1;
             s.EmailFilterSystem = "system";
         },
         true},
        {"system rules switched off",
         [this](CServerSettings& s) {
             Rules("system", {Rule("x", 0, "", 1)});
             s.EmailFilterSystem = "system";
         },
         false},
        {"system filter without rules",
         [](CServerSettings& s) {
             s.EnableSystemFilter = 1;
             s.EmailFilterSystem = "system";
         },
         false},
        {"junk folder", [](CServerSettings& s) { s.AntiSpamEnable = 1; }, true},
        {"database filter", [](CServerSettings& s) { s.ExecuteSP = 1; }, true},
        {"short message", [](CServerSettings& s) { s.ShortMessageEnable = 1; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from empty rule files and fresh services, so one case's rules or
        // settings do not carry over.
        Rules("alice", {});
        Rules("system", {});
        services = FakeFilterServices();
        c.setup(services.settings);
        // The prediction must agree with whether the filters actually read the summary during
        // Apply.
        EXPECT_EQ(MailFiltersMayTake(services.settings, "alice"), c.may_take);
        Apply();
        EXPECT_EQ(services.summaries_read > 0, c.may_take);
    }
}

TEST_F(MailFiltersTest, DatabaseVerdicts) {
    services.settings.ExecuteSP = 1;
    struct Case {
        std::optional<std::string> answer;
        bool taken;
        int held;
    };
    // Going by these answers, "  InBox  " means the inbox and "DELETE now" means drop. Any other
    // answer, an empty one or a database error holds the message in kHeldFolder.
    const std::vector<Case> cases = {
        {"  InBox  ", false, 0}, {"DELETE now", true, 0}, {"maybe", true, 1}, {"", true, 1}, {std::nullopt, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("(error)"));
        services.stored.clear();
        services.answer = c.answer;
        EXPECT_EQ(Apply() == FilterOutcome::kTaken, c.taken);
        EXPECT_EQ(services.stored.size(), static_cast<std::size_t>(c.held));
        if (c.held) {
            EXPECT_EQ(services.stored[0].first, kHeldFolder);
        }
    }
    // Checks the last call's parameters: From is the sender address, To is the account at the
    // server domain, and Size comes from the summary.
    const DatabaseFilterParams& p = services.asked.back();
    EXPECT_EQ(p.From, "boss@corp.example");
    EXPECT_EQ(p.To, "alice@" + services.settings.Dominame);
    EXPECT_EQ(p.Size, 1234);
    // No date: dropped without asking; unreadable message: dropped.
    const std::size_t asked = services.asked.size();
    services.stored.clear();
    // Without a date the message is taken without calling the procedure. Without readable links it
    // is dropped the same way, so the call count stays the same.
    services.summary->date.clear();
    EXPECT_EQ(Apply(), FilterOutcome::kTaken);
    services.summary->date = "x";
    services.links.reset();
    EXPECT_EQ(Apply(), FilterOutcome::kTaken);
    EXPECT_EQ(services.asked.size(), asked);
    EXPECT_TRUE(services.stored.empty());
}

// A filter that files a message only decides: delivery stages the copy
// with the others and fails when it cannot be stored, and the database
// record waits for the commit.
TEST_F(MailFiltersTest, FolderCopiesAreDecidedNotStored) {
    struct Case {
        std::string name;
        std::function<void()> setup;
        int folder;
    };
    const std::vector<Case> cases = {
        {"account rule files the message", [&] { Rules("alice", {Rule("report", 0, "", 0, 6)}); }, 6},
        {"system junk folder",
         [&] {
             services.settings.AntiSpamEnable = 1;
             services.summary->flags = 1;
         },
         kJunkFolder},
        {"database holds the message", [&] { services.settings.ExecuteSP = 1; services.answer = "hold"; }, kHeldFolder},
        {"database error holds the message", [&] { services.settings.ExecuteSP = 1; services.answer.reset(); },
         kHeldFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rules("alice", {});
        // Settings are reset each case, so only that case's setup decides the folder.
        services.settings = CServerSettings{};
        services.summary->flags = 0;
        services.answer = "inbox";
        c.setup();
        // Calls DecideMailFilters directly, so nothing is stored and only the decision is checked.
        const FilterDecision d = DecideMailFilters(services, "alice", file);
        EXPECT_EQ(d.outcome, FilterOutcome::kTaken);
        EXPECT_EQ(d.folder, c.folder);
    }
    // A rule that drops the message still takes it: nothing to store.
    services.settings = CServerSettings{};
    Rules("alice", {Rule("report", 0, "", 1)});
    EXPECT_EQ(Apply(), FilterOutcome::kTaken);
    EXPECT_EQ(decision.folder, std::nullopt);
}

TEST(DatabaseFilter, LinkHostsAndAttachments) {
    std::string hosts;
    CollectLinkHosts("see http://a.example/x and http://b.example:80 and HTTP://c.example and http://a.example?q", hosts);
    CollectLinkHosts("<a href=\"http://d.example\">", hosts);
    EXPECT_EQ(hosts, "a.example|b.example|d.example|");
    std::string long_hosts;
    for (int i = 0; i < 200; ++i) CollectLinkHosts("http://host" + std::to_string(i) + ".example/", long_hosts);
    // 200 hosts stay under 999 characters in total.
    EXPECT_LT(long_hosts.size(), 999u);
    std::string names;
    for (int i = 0; i < 50; ++i) CollectAttachmentName("file" + std::to_string(i) + ".pdf", names);
    // 50 names stay under 254 characters, and the earliest names are kept.
    EXPECT_LT(names.size(), 254u);
    EXPECT_EQ(names.substr(0, 19), "file0.pdf|file1.pdf");
}

TEST_F(MailFiltersTest, ShortMessageWhenNothingTookTheMessage) {
    services.settings.ShortMessageEnable = 1;
    EXPECT_EQ(Apply(), FilterOutcome::kInbox);
    // The SMS goes to the account comment with "[Email]", the subject and the sender.
    EXPECT_EQ(services.sms, (std::vector<std::string>{
                                "13800000000 [Email] Subject: Quarterly REPORT From: Boss <boss@corp.example>"}));
    EXPECT_EQ(services.syslog, (std::vector<std::string>{"[Email] Subject: Quarterly REPORT From: Boss <boss@corp.example>"}));
    services.sms_ok = false;
    EXPECT_EQ(Apply(), FilterOutcome::kInbox);
    // With the send failing, no second system-log line is written, yet the message still goes to
    // the inbox.
    EXPECT_EQ(services.syslog.size(), 1u);
}

// The database filter's statement on SQLite: a stored SELECT in the
// procedures table, run with the eight inputs bound in order.
TEST_F(MailFiltersTest, StoredStatementOnSqlite) {
    MakeFolders(JoinPath(folder.path(), "db"));
    // The real services on the test's SQLite database shadow the fixture's fake.
    ServerFilterServices services;
    DatabaseFilterParams params;
    params.From = "boss@spam.example";
    params.Size = 42;
    // No table yet: a database error, which holds the message and goes to
    // the main log.
    EXPECT_EQ(services.RunProcedure(params), std::nullopt);
    std::string log;
    // The missing table shows up in the main log with "Error number: 0", and the log never
    // mentions the database filter.
    ASSERT_TRUE(ReadWholeFile(JoinPath(folder.path(), "log", "quorvexlog.txt"), log));
    EXPECT_NE(log.find(" Error number: 0\t"), std::string::npos) << log;
    EXPECT_EQ(log.find("database filter"), std::string::npos) << log;
    {
        db::Connection connection;
        ASSERT_TRUE(OpenMailDatabase(connection, {}).ok());
        ASSERT_TRUE(connection.Execute("CREATE TABLE StoredProcedures (Name TEXT, Body TEXT)").ok());
        ASSERT_TRUE(connection
                        .Execute("INSERT INTO StoredProcedures (Name, Body) VALUES (?, ?)",
                                 {std::string("sp_QuorvexServer"),
                                  std::string("SELECT CASE WHEN ? LIKE '%@spam.example' THEN ' Delete ' ELSE 'inbox' "
                                              "END || substr(? || ? || ? || ? || ? || ? || ?, 1, 0)")})
                        .ok());
    }
    const auto answer = services.RunProcedure(params);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(InterpretProcedureAnswer(answer), DatabaseVerdict::kDrop);
    params.From = "friend@corp.example";
    EXPECT_EQ(InterpretProcedureAnswer(services.RunProcedure(params)), DatabaseVerdict::kInbox);
}

// A database made from the shipped schema has the filter's statement:
// with the database filter on, a message goes to the inbox instead of
// being held because the statement is missing.
TEST_F(MailFiltersTest, FreshDatabaseSendsMessagesToTheInbox) {
    // Builds the database from the shipped schema under the source folder.
    const db::Status created = CreateMailDatabase(std::string(QUORVEX_SOURCE_DIR) + "/data/schema.sql", {});
    ASSERT_TRUE(created) << created.error;
    ServerFilterServices real;
    DatabaseFilterParams params;
    params.From = "boss@corp.example";
    params.To = "alice@example.test";
    params.Subject = "it's \"quoted\"";
    params.Size = 1234;
    params.Date = "Mon, 7 Dec 2026 10:00:00 +0000";
    const auto answer = real.RunProcedure(params);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(InterpretProcedureAnswer(answer), DatabaseVerdict::kInbox);
    // The whole filter run on the real services leaves the message for the
    // inbox.
    UpdateSettings([](CServerSettings& s) { s.ExecuteSP = 1; });
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "From: Boss <boss@corp.example>\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\nSubject: hi\r\n\r\nbody\r\n";
    // The whole filter run goes through the real services and the message stays in the inbox, with
    // no folder copy.
    const FilterDecision d = DecideMailFilters(real, "alice", file);
    EXPECT_EQ(d.outcome, FilterOutcome::kInbox);
    EXPECT_EQ(d.folder, std::nullopt);
}

}  // namespace
}  // namespace quorvex
