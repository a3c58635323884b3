// Local delivery: queueing, refusals, forwarding, groups, filters and the
// mailbox, against an in-memory directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "servers/delivery/LocalDelivery.h"
#include "servers/smtp/SmtpCommand.h"
#include "support/TempFolder.h"

namespace quorvex {
namespace {

using testing::TempFolder;

// Per-account state that the fake directory answers from. By default the account is enabled, is
// not a group and has an empty mailbox. Each flag makes one filter decision or one store failure
// happen for that account's copies.
struct Account {
    bool disabled = false;
    bool group = false;
    int messages = 0;
    std::int64_t bytes = 0;
    // -1 means no quota: Reserve skips both quota checks when it sees -1.
    std::int64_t quota = -1;
    std::optional<ForwardingList> forwarding;
    std::vector<std::string> members;
    bool filters = false;       // filters look at its mail, none takes it
    bool filter_takes = false;  // a filter drops it
    bool filter_files = false;  // a filter files it in folder 4
    bool filter_store_fails = false;  // ... and that copy cannot be written
    bool filter_cannot_read = false;  // the message cannot be given to its filters
    bool store_fails = false;
    bool commit_fails = false;  // a copy of it is staged but its commit fails
    // Commit leaves this account's copies out of `stored`, and Uid gives them an empty uid, while
    // the other accounts in the same batch go through.
    bool unlisted = false;      // its index cannot be put in place after another mailbox's was
    bool unreadable = false;    // its index cannot be read now
};

// Builds an account with only the refusal inputs set: no forwarding, no group and no filters.
Account Limits(bool disabled, int messages, std::int64_t bytes, std::int64_t quota) {
    Account a;
    a.disabled = disabled;
    a.messages = messages;
    a.bytes = bytes;
    a.quota = quota;
    return a;
}

// Group members may be account names or whole addresses; the tests use both.
Account Group(std::vector<std::string> members) {
    Account a;
    a.group = true;
    a.members = std::move(members);
    return a;
}

// Serves as both the delivery directory and the queue stager, so `Queue()` hands back this same
// object. Every effect lands in a public vector that the tests compare whole, in order.
class FakeDirectory : public DeliveryDirectory, public QueueStaging {
public:
    CServerSettings settings;
    // The accessors below use operator[], which adds a default, enabled, empty account for any
    // name they are asked about. ClassifyAddress uses count, so a name is only known as local once
    // a test has mentioned it, as `d.accounts["bob"];` does.
    std::map<std::string, Account> accounts;  // by account name (local part)
    std::vector<std::string> stored, queued, log, changed, completed;
    // Shared by every Copies batch, so two deliveries in flight see each other's reservations. A
    // test may seed it to stand for another delivery.
    std::map<std::string, std::int64_t> held;  // bytes reserved by deliveries under way
    bool queue_fails = false;
    std::set<std::string> unstaged;     // recipients whose queue copy cannot be written
    std::set<std::string> unpublished;  // ... or cannot be handed over once written
    std::vector<std::string> dropped;   // queue copies written, then removed unsent
    // Counts only commits that were given a non-empty publish callback.
    int publishing_commits = 0;         // commits given queue copies to hand over

    // ClassifyAddress compares against the same literal domain, so these two must stay equal.
    FakeDirectory() { settings.Dominame = "example.test"; }

    // Returns a fresh copy on each call, so settings a test changes before delivering are the ones
    // the delivery sees.
    std::shared_ptr<const CServerSettings> Settings() override {
        return std::make_shared<const CServerSettings>(settings);
    }
    int ClassifyAddress(std::string_view address) override {
        const auto at = address.rfind('@');
        if (at == std::string_view::npos) return -1;
        if (AsciiLowerCase(address.substr(at + 1)) != "example.test") return 0;
        return accounts.count(AsciiLowerCase(address.substr(0, at))) ? 1 : -1;
    }
    bool IsDisabled(std::string_view a) override { return accounts[std::string(a)].disabled; }
    bool IsGroup(std::string_view a) override { return accounts[std::string(a)].group; }
    MailboxUsage Usage(std::string_view a) override {
        return {accounts[std::string(a)].messages, accounts[std::string(a)].bytes};
    }
    std::int64_t QuotaBytes(std::string_view a) override { return accounts[std::string(a)].quota; }
    std::optional<ForwardingList> Forwarding(std::string_view a) override { return accounts[std::string(a)].forwarding; }
    std::vector<std::string> GroupMembers(std::string_view g) override { return accounts[std::string(g)].members; }
    // True when any filter flag is set, so every filter case goes through DecideFilters.
    bool HasFilters(std::string_view a) override {
        const Account& c = accounts[std::string(a)];
        return c.filters || c.filter_takes || c.filter_files || c.filter_store_fails || c.filter_cannot_read;
    }
    // The checks run in precedence order: unreadable first (kStoreFailed), then filing into folder
    // 4 (filter_files or filter_store_fails), then a plain drop. Only when no filter takes the
    // message is it kInbox, carrying a notice that CompleteFilters later receives.
    FilterDecision DecideFilters(std::string_view a, DeliveryMessage&) override {
        const Account& account = accounts[std::string(a)];
        if (account.filter_cannot_read) return {FilterOutcome::kStoreFailed, std::nullopt, {}, std::nullopt};
        if (account.filter_files || account.filter_store_fails) return {FilterOutcome::kTaken, 4, {}, std::nullopt};
        if (account.filter_takes) return {FilterOutcome::kTaken, std::nullopt, {}, std::nullopt};
        return {FilterOutcome::kInbox, std::nullopt, {}, std::string("notice")};
    }
    // Each record or notice after the commit, as "account uid".
    void CompleteFilters(std::string_view a, const FilterDecision&, std::string_view uid) override {
        completed.push_back(std::string(a) + " " + std::string(uid));
    }
    // Copies appear in `stored` when committed and leave it when taken back.
    class Copies : public MailboxCopySet {
    public:
        explicit Copies(FakeDirectory& d) : d_(d) {}
        // Gives back every reservation this batch made, whether it committed or not, so `held`
        // counts only deliveries that are still under way.
        ~Copies() override {
            for (const auto& [a, size] : held_) d_.held[a] -= size;
        }
        // Tries two limits. The first counts only this batch's own bytes for the account, so the
        // message cannot fit at all: kNoRoom, a permanent refusal. The second also counts other
        // batches, so there is only no room for now: kBusy. With quota 1000, 0 committed bytes,
        // 901 held elsewhere and size 100, the first check gives 100 ≤ 1000 and the second gives
        // 1001 > 1000, so the result is kBusy.
        MailboxHold Reserve(std::string_view a, std::int64_t size, std::int64_t quota) override {
            if (d_.accounts[std::string(a)].unreadable) return MailboxHold::kUnreadable;
            std::int64_t own = 0;
            for (const auto& [account, bytes] : held_)
                if (account == a) own += bytes;
            std::int64_t& held = d_.held[std::string(a)];
            const std::int64_t committed = d_.accounts[std::string(a)].bytes;
            // With quota 150 and one 100-byte copy already reserved in this batch, a second copy
            // gives 0 + 100 + 100 = 200 > 150.
            if (quota != -1 && committed + own + size > quota) return MailboxHold::kNoRoom;
            if (quota != -1 && committed + held + size > quota) return MailboxHold::kBusy;
            held += size;
            held_.emplace_back(a, size);
            return MailboxHold::kHeld;
        }
        // A copy for folder 1 shows as "account:1".
        bool StageText(std::string_view a, std::string_view, int folder, bool read) override {
            const Account& account = d_.accounts[std::string(a)];
            if (account.store_fails || (folder == 1 && !read && account.filter_store_fails)) return false;
            staged_.push_back(std::string(a) + (folder == 1 ? ":1" : ""));
            return true;
        }
        // Follows the same failure rules as a text copy, because it goes through StageText.
        bool StageFile(std::string_view a, const std::string&, int folder, bool read) override {
            return StageText(a, {}, folder, read);
        }
        // The queue copies are handed over once the copies are stored.
        bool Commit(const std::function<void()>& publish) override {
            for (const auto& a : staged_)
                if (d_.accounts[a.substr(0, a.find(':'))].commit_fails) return false;
            for (const auto& a : staged_)
                if (!d_.accounts[a.substr(0, a.find(':'))].unlisted) d_.stored.push_back(a);
            if (publish) {
                ++d_.publishing_commits;
                publish();
            }
            return true;
        }
        // k indexes copies in the order they were staged, and at() throws when k is out of range.
        // Every listed copy gets uid "42".
        std::string Uid(std::size_t k) override {
            const std::string& a = staged_.at(k);
            return d_.accounts[a.substr(0, a.find(':'))].unlisted ? "" : "42";
        }

    private:
        FakeDirectory& d_;
        std::vector<std::string> staged_;
        std::vector<std::pair<std::string, std::int64_t>> held_;
    };
    std::unique_ptr<MailboxCopySet> NewCopies() override { return std::make_unique<Copies>(*this); }
    // Queue copies appear in `queued` when handed over.
    struct Queued : QueuedCopy {
        Queued(FakeDirectory& d, std::string recipient, std::string_view sender)
            : d(d), recipient(std::move(recipient)), text(this->recipient + " from " + std::string(sender)) {}
        ~Queued() override { if (!published) d.dropped.push_back(text); }
        // Marks the copy published even when the handover fails, so a failed handover is never
        // also counted as dropped. The comma expression appends to `queued` and then yields true.
        bool Publish() override {
            published = true;
            return !d.unpublished.count(recipient) && (d.queued.push_back(text), true);
        }
        FakeDirectory& d;
        std::string recipient, text;
        bool published = false;
    };
    // Returns nullptr, meaning the copy could not be written, when the whole queue fails or this
    // recipient is listed in `unstaged`.
    std::unique_ptr<QueuedCopy> Stage(const std::string&, std::string_view recipient, std::string_view sender) override {
        if (queue_fails || unstaged.count(std::string(recipient))) return nullptr;
        return std::make_unique<Queued>(*this, std::string(recipient), sender);
    }
    QueueStaging& Queue() override { return *this; }
    void Log(std::string_view tag, std::string_view text) override {
        log.push_back(std::string(tag) + ": " + std::string(text));
    }
    void AccountChanged(std::string_view a) override { changed.emplace_back(a); }
};

class LocalDeliveryTest : public ::testing::Test {
protected:
    // Writes a 100-byte message; the size and quota cases below are worked out from that size.
    void SetUp() override { std::ofstream(file) << std::string(100, 'm'); }
    bool Deliver(std::string_view recipient, std::string* reply = nullptr) {
        return DeliverToRecipient(directory, reply, "10.0.0.1", recipient, "x@remote.org", file, nullptr);
    }
    TempFolder folder;
    std::string file = folder.File("message.dat");
    FakeDirectory directory;
};

// An outside address and an unknown local one both become queue copies, each recorded as
// "recipient from sender".
TEST_F(LocalDeliveryTest, OutsideAddressesGoToTheQueue) {
    EXPECT_TRUE(Deliver("y@elsewhere.org"));
    EXPECT_TRUE(Deliver("ghost@example.test"));  // accepted under SendOutIfAbsent
    EXPECT_EQ(directory.queued, (std::vector<std::string>{"y@elsewhere.org from x@remote.org",
                                                           "ghost@example.test from x@remote.org"}));
    EXPECT_EQ(directory.log[0], "10.0.0.1: mail from x@remote.org to y@elsewhere.org in queue.");
}

// When the queue copy cannot be written, the delivery returns false, leaves the reply empty and
// logs "failed".
TEST_F(LocalDeliveryTest, QueueFailureFailsTheDelivery) {
    directory.queue_fails = true;
    std::string reply;
    EXPECT_FALSE(Deliver("y@elsewhere.org", &reply));
    EXPECT_EQ(reply, "");  // the caller answers its own temporary failure
    EXPECT_TRUE(directory.queued.empty());
    EXPECT_EQ(directory.log, (std::vector<std::string>{"10.0.0.1: mail from x@remote.org to y@elsewhere.org failed"}));
}

// A forward without a local copy, or a group, is the only way the message
// is kept: when no address got a copy, the delivery fails instead of
// being reported done. One copy anywhere is enough.
TEST_F(LocalDeliveryTest, FanOutWithoutAnyCopyFails) {
    // `delivered` is the expected return value; `stored` is the expected number of committed
    // mailbox copies.
    struct Case {
        std::string name;
        std::function<void(FakeDirectory&)> setup;
        std::string recipient;
        bool delivered;
        std::size_t stored;
    };
    const std::vector<Case> cases = {
        {"forward only, queue cannot be written",
         [](FakeDirectory& d) {
             // As the case names show, a second flag of false forwards without keeping a local
             // copy.
             d.accounts["alice"].forwarding = ForwardingList{true, false, {"y@elsewhere.org"}};
             d.queue_fails = true;
         },
         "alice@example.test", false, 0},
        {"mailbox index unreadable: a failure to retry, not a full mailbox",
         [](FakeDirectory& d) { d.accounts["alice"].unreadable = true; }, "alice@example.test", false, 0},
        {"forward only, local target cannot store",
         [](FakeDirectory& d) {
             d.accounts["alice"].forwarding = ForwardingList{true, false, {"bob@example.test"}};
             d.accounts["bob"].store_fails = true;
         },
         "alice@example.test", false, 0},
        {"forward only, filter of the target cannot store",
         [](FakeDirectory& d) {
             d.accounts["alice"].forwarding = ForwardingList{true, false, {"bob@example.test"}};
             d.accounts["bob"].filter_store_fails = true;
         },
         "alice@example.test", false, 0},
        {"forward only, the target's filters cannot get the message",
         [](FakeDirectory& d) {
             d.accounts["alice"].forwarding = ForwardingList{true, false, {"bob@example.test"}};
             d.accounts["bob"].filter_cannot_read = true;
         },
         "alice@example.test", false, 0},
        {"forward only to an unknown local user that is not sent out",
         [](FakeDirectory& d) {
             d.accounts["alice"].forwarding = ForwardingList{true, false, {"ghost@example.test"}};
             d.settings.SendOutIfAbsent = 0;
         },
         "alice@example.test", false, 0},
        {"forward only, one target stores, the other's copy cannot be written",
         [](FakeDirectory& d) {
             // One list entry holds two targets separated by ';'. Bob's copy is staged, but y's
             // queue copy cannot be written, so bob's copy is never committed and 0 copies are
             // stored.
             d.accounts["alice"].forwarding = ForwardingList{true, false, {"bob@example.test;y@elsewhere.org"}};
             d.queue_fails = true;
             // Mentions bob so that ClassifyAddress treats him as a known local account.
             d.accounts["bob"];
         },
         "alice@example.test", false, 0},
        {"forward only, one target refuses, the other stores",
         [](FakeDirectory& d) {
             d.accounts["alice"].forwarding = ForwardingList{true, false, {"bob@example.test;carol@example.test"}};
             // Bob refuses as a disabled account, but carol's copy is stored, so the forward
             // delivers exactly one copy.
             d.accounts["carol"]; d.accounts["bob"].disabled = true;
         },
         "alice@example.test", true, 1},
        {"forward with a local copy, the forward's copy cannot be written",
         [](FakeDirectory& d) {
             d.accounts["alice"].forwarding = ForwardingList{true, true, {"y@elsewhere.org"}};
             d.queue_fails = true;
         },
         "alice@example.test", false, 0},
        {"forward with a local copy, forward cannot be handed over after the commit",
         [](FakeDirectory& d) {
             d.accounts["alice"].forwarding = ForwardingList{true, true, {"y@elsewhere.org"}};
             // The local copy is already committed when the handover fails, so the delivery still
             // counts as done.
             d.unpublished = {"y@elsewhere.org"};
         },
         "alice@example.test", true, 1},
        {"group, every member fails",
         [](FakeDirectory& d) {
             d.accounts["team"] = Group({"alice", "y@elsewhere.org"});
             d.accounts["alice"].store_fails = true;
             d.queue_fails = true;
         },
         "team@example.test", false, 0},
        {"group, one member refuses, the other stores",
         [](FakeDirectory& d) {
             d.accounts["team"] = Group({"alice", "bob"});
             d.accounts["alice"].disabled = true;
             d.accounts["bob"];
         },
         "team@example.test", true, 1},
        {"group, a member's filters cannot get the message although another's copy is stored",
         [](FakeDirectory& d) {
             d.accounts["team"] = Group({"bob", "alice"});
             // Alice's filters failing fails the whole group, even though bob could store a copy.
             d.accounts["bob"]; d.accounts["alice"].filter_cannot_read = true;
         },
         "team@example.test", false, 0},
        {"group, a member's mailbox index cannot be read although another's copy is stored",
         [](FakeDirectory& d) { d.accounts["team"] = Group({"bob", "alice"}); d.accounts["bob"]; d.accounts["alice"].unreadable = true; },
         "team@example.test", false, 0},
        {"group, the outside member's copy cannot be queued",
         [](FakeDirectory& d) { d.accounts["team"] = Group({"demo", "ext@remote.test"}); d.accounts["demo"]; d.queue_fails = true; },
         "team@example.test", false, 0},
        {"group listing only itself",
         [](FakeDirectory& d) { d.accounts["team"] = Group({"team"}); },
         "team@example.test", false, 0},
    };
    // Each case starts from a fresh directory, so one case's flags cannot leak into the next; only
    // the message file is shared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDirectory fresh;
        c.setup(fresh);
        std::string reply;
        EXPECT_EQ(DeliverToRecipient(fresh, &reply, "10.0.0.1", c.recipient, "x@remote.org", file, nullptr),
                  c.delivered);
        // Every case leaves the reply empty, failures included: a refusal inside a fan-out
        // produces no reply text.
        EXPECT_EQ(reply, "");
        EXPECT_EQ(fresh.stored.size(), c.stored);
        // "in queue." only for the copies the senders got.
        EXPECT_EQ(std::count_if(fresh.log.begin(), fresh.log.end(),
                                [](const std::string& line) { return line.ends_with("in queue."); }),
                  static_cast<std::ptrdiff_t>(fresh.queued.size()));
        // A failed delivery must end its log with the failure line for the address the client
        // gave.
        if (!c.delivered) {
            ASSERT_FALSE(fresh.log.empty());
            EXPECT_EQ(fresh.log.back(), "10.0.0.1: mail from x@remote.org to " + c.recipient + " failed");
        }
    }
}

// A message refused for one recipient reaches nobody: a forward's or group
// member's copy is never committed, nor a queue copy handed over, when a
// later recipient refuses, a later copy cannot be written or the commit
// fails.
TEST_F(LocalDeliveryTest, RefusalAfterAFanOutReachesNobody) {
    struct Case {
        std::string name;
        std::function<void(FakeDirectory&)> setup;
    };
    const std::vector<Case> cases = {
        {"group member staged, next recipient cannot store",
         [](FakeDirectory& d) {
             d.accounts["team"] = Group({"bob"});
             d.accounts["carol"].store_fails = true;
         }},
        {"quota held by the first copy refuses the second",
         [](FakeDirectory& d) {
             // Team's copy to bob reserves 100 of bob's 150 bytes. Carol's forward to bob then
             // needs 100 + 100 = 200 > 150 within the same batch, which is a refusal.
             d.accounts["team"] = Group({"bob"});
             d.accounts["carol"].forwarding = ForwardingList{true, false, {"bob@example.test"}};
             d.accounts["bob"].quota = 150;
         }},
        {"forward committed, next recipient's queue fails",
         [](FakeDirectory& d) {
             d.accounts["team"].forwarding = ForwardingList{true, false, {"bob@example.test"}};
             d.accounts["carol"].forwarding = ForwardingList{true, false, {"y@elsewhere.org"}};
             d.queue_fails = true;
         }},
        {"the commit fails: the filter's folder copy and a forward's queue copy go with it",
         [](FakeDirectory& d) {
             d.accounts["team"].filter_files = true;
             d.accounts["carol"].forwarding = ForwardingList{true, true, {"y@elsewhere.org"}};
             // Carol's failed commit also takes down team's filter folder copy, because all copies
             // share one commit.
             d.accounts["carol"].commit_fails = true;
         }},
        {"inbox copy no filter took, the second of the next recipient's forwards cannot be queued",
         [](FakeDirectory& d) {
             d.accounts["team"].filters = true;
             d.accounts["carol"].forwarding = ForwardingList{true, false, {"y@elsewhere.org;z@elsewhere.org"}};
             // y's queue copy is written first; z's cannot be written, so y's copy must be dropped
             // rather than queued.
             d.unstaged = {"z@elsewhere.org"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDirectory fresh;
        // Bob is known in every case before the case's own setup runs.
        fresh.accounts["bob"];
        c.setup(fresh);
        MessageInFile message(file);
        // Delivers to team first and then carol, with no copy-to addresses. Each case breaks
        // something at carol or at commit, after team's copies are already staged.
        const DeliveryResult result = DeliverToAll(
            fresh, {"10.0.0.1", "x@remote.org", {"team@example.test", "carol@example.test"}, {}, {}}, message);
        EXPECT_FALSE(result.delivered);
        EXPECT_TRUE(fresh.stored.empty());
        EXPECT_TRUE(fresh.queued.empty());
        // No filter record or notice, and no line that says a copy stayed.
        EXPECT_TRUE(fresh.completed.empty());
        // Checks that no log line claims a success, a filter action or a queued copy.
        for (const auto& line : fresh.log)
            for (const char* said : {"successfully", "filter", "in queue"})
                EXPECT_EQ(line.find(said), std::string::npos) << line;
    }
}

// Every copy is written before any is seen: one that cannot be written
// leaves none handed over. Once the mailbox copies are in place and the
// queue copies handed over, a client may have the message: a copy that
// cannot be handed over then is logged, and nothing is taken back.
TEST_F(LocalDeliveryTest, CopiesAreWrittenBeforeAnyIsSeenAndNoneSeenIsTakenBack) {
    struct Case {
        std::string name;
        std::function<void(FakeDirectory&)> setup;
        std::vector<std::string> recipients;
        bool delivered;
        std::vector<std::string> stored, queued, dropped;
    };
    // Three outside recipients, so the case can fail in the middle one.
    const std::vector<std::string> three = {"r1@remote.test", "r2@remote.test", "r3@remote.test"};
    const std::vector<Case> cases = {
        {"the second of three outside copies cannot be written",
         [](FakeDirectory& d) { d.unstaged = {"r2@remote.test"}; }, three, false, {}, {},
         {"r1@remote.test from x@remote.org"}},
        {"the second of three outside copies cannot be handed over",
         [](FakeDirectory& d) { d.unpublished = {"r2@remote.test"}; }, three, true, {},
         {"r1@remote.test from x@remote.org", "r3@remote.test from x@remote.org"}, {}},
        {"a group member's copy cannot be written: the members after it are not",
         [](FakeDirectory& d) {
             // The comma operator runs both assignments in one statement. The dropped r1 copy
             // carries the group's address as its sender.
             d.accounts["team"] = Group({"r1@remote.test", "alice", "r3@remote.test"}), d.accounts["alice"].store_fails = true;
         },
         {"team@example.test"}, false, {}, {}, {"r1@remote.test from team@example.test"}},
        {"a second mailbox's copy cannot be listed once the first is",
         [](FakeDirectory& d) { d.accounts["team"].filters = d.accounts["carol"].filters = d.accounts["carol"].unlisted = true; },
         {"team@example.test", "carol@example.test"}, true, {"team"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDirectory fresh;
        c.setup(fresh);
        MessageInFile message(file);
        const DeliveryResult result = DeliverToAll(fresh, {"10.0.0.1", "x@remote.org", c.recipients, {}, {}}, message);
        EXPECT_EQ(result.delivered, c.delivered);
        EXPECT_EQ(fresh.stored, c.stored);
        EXPECT_EQ(fresh.queued, c.queued);
        EXPECT_EQ(fresh.dropped, c.dropped);
        // Filter completion and account-change notices follow exactly the copies that were stored.
        EXPECT_EQ(fresh.completed.size(), c.stored.size());
        EXPECT_EQ(fresh.changed, c.stored);
    }
}

TEST_F(LocalDeliveryTest, RefusalsComeInOrderWithTheirReplies) {
    struct Case {
        std::string name;
        Account account;
        // -1 sets no size limit. A limit of 99 refuses the 100-byte test message; a limit of 100
        // lets it through.
        long long max_size;
        std::string reply;
        std::int64_t held_elsewhere = 0;  // by another delivery in flight
    };
    const std::vector<Case> cases = {
        {"disabled beats everything", Limits(true, 10240, 0, 1), 1,
         "554 alice@example.test is disabled.\r\n"},
        // The index holds 10,239 records: a mailbox with that many is full,
        // a permanent refusal rather than a store failure the sender retries.
        {"full index even without quota", Limits(false, 10239, 0, -1), -1, "552 too many messages in this mail box.\r\n"},
        {"one below a full index", Limits(false, 10238, 0, -1), -1, ""},
        {"byte totals of the index full", Limits(false, 3, kMaxFolderBytes - 99, -1), -1,
         "552 alice@example.test mailbox full\r\n"},
        {"too big", Limits(false, 3, 0, -1), 99, "552 alice@example.test mail size too big\r\n"},
        {"over quota", Limits(false, 0, 901, 1000), -1, "552 alice@example.test mailbox full\r\n"},
        {"exactly at quota", Limits(false, 0, 900, 1000), 100, ""},
        {"only bytes held by another delivery in flight leave no room: for now", Limits(false, 0, 0, 1000), -1,
         "452 alice@example.test mailbox full\r\n", 901},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the fixture's directory, so the account, the size limit, `held` and
        // `stored` are reset before each one.
        directory.accounts["alice"] = c.account;
        directory.settings.MaxMailSize = c.max_size;
        // Copies' destructor subtracts only its own reservations, so `held` returns to this seeded
        // value after each delivery.
        directory.held["alice"] = c.held_elsewhere;
        directory.stored.clear();
        std::string reply;
        EXPECT_EQ(Deliver("alice@example.test", &reply), c.reply.empty());
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(directory.stored.size(), c.reply.empty() ? 1u : 0u);
    }
}

TEST_F(LocalDeliveryTest, ForwardingWithoutLocalCopy) {
    // The first entry holds two targets: bob gets a mailbox copy and y a queue copy.
    directory.accounts["alice"].forwarding = ForwardingList{true, false, {"bob@example.test;y@elsewhere.org", "ghost@example.test"}};
    directory.accounts["bob"];
    EXPECT_TRUE(Deliver("alice@example.test"));
    EXPECT_EQ(directory.stored, (std::vector<std::string>{"bob"}));
    // The queue copy names alice, the forwarding account, as its sender rather than the original
    // sender.
    EXPECT_EQ(directory.queued, (std::vector<std::string>{"y@elsewhere.org from alice@example.test"}));
    // Alice keeps no copy, so no line may report delivery to her.
    for (const auto& line : directory.log) EXPECT_EQ(line.find("to alice@example.test successfully"), std::string::npos);
    // The forwarded copy is logged under the tag MailForward, with alice as the sender.
    EXPECT_EQ(directory.log[0], "MailForward: mail from alice@example.test to bob@example.test successfully");
}

TEST_F(LocalDeliveryTest, LoopsDeliverOneCopyEach) {
    // alice and bob forward to each other and keep copies; the group lists
    // itself and alice twice.
    directory.accounts["alice"].forwarding = ForwardingList{true, true, {"bob@example.test"}};
    directory.accounts["bob"].forwarding = ForwardingList{true, true, {"alice@example.test"}};
    // The group lists itself and lists alice twice, in different case. With the loops between
    // alice and bob, that still leaves exactly one copy each.
    directory.accounts["team"] = Group({"team", "alice", "ALICE@example.test", "bob"});
    EXPECT_TRUE(Deliver("team@example.test"));
    std::multiset<std::string> stored(directory.stored.begin(), directory.stored.end());
    EXPECT_EQ(stored, (std::multiset<std::string>{"alice", "bob"}));
    // Copies for mailboxes only are committed without anything to hand
    // over: a store for one mailbox then joins other deliveries' batch.
    EXPECT_EQ(directory.publishing_commits, 0);
}

TEST_F(LocalDeliveryTest, NestingEndsAtTheDepthLimit) {
    directory.accounts["g1"] = Group({"g2", "a1"});
    directory.accounts["g2"] = Group({"g3", "a2"});
    directory.accounts["g3"] = Group({"a3"});
    for (const char* a : {"a1", "a2", "a3"}) directory.accounts[a];
    EXPECT_TRUE(Deliver("g1@example.test"));
    // Delivery handles g2's members before a1. a3, in the third nested group, is never stored.
    EXPECT_EQ(directory.stored, (std::vector<std::string>{"a2", "a1"}));
    // A delivery that starts at depth 4 fails even for a plain account that exists.
    EXPECT_FALSE(DeliverToRecipient(directory, nullptr, "t", "a1@example.test", "s", file, nullptr, 4));
}

// A filter's folder copy is staged unread for folder 1 with the other
// copies; its record, like an inbox copy's notice, follows the commit.
TEST_F(LocalDeliveryTest, FiltersAndStoreFailures) {
    directory.accounts["alice"].filter_takes = true;
    directory.accounts["bob"].store_fails = true;
    directory.accounts["carol"].filter_store_fails = true;
    directory.accounts["dave"].filter_files = true;
    directory.accounts["erin"].filters = true;
    // A filter that drops the message counts as delivered, stores nothing and is logged as
    // "filter".
    EXPECT_TRUE(Deliver("alice@example.test"));
    std::string reply;
    EXPECT_FALSE(Deliver("bob@example.test", &reply));
    EXPECT_EQ(reply, "");
    // Carol's filter folder copy cannot be staged, so the delivery fails with no reply, exactly as
    // a store failure does.
    EXPECT_FALSE(Deliver("carol@example.test", &reply));
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(directory.stored.empty());
    EXPECT_TRUE(directory.completed.empty());
    EXPECT_TRUE(Deliver("dave@example.test"));
    EXPECT_TRUE(Deliver("erin@example.test"));
    // Dave's filed copy is staged for folder 1, shown by the ":1" suffix; erin's inbox copy has no
    // suffix.
    EXPECT_EQ(directory.stored, (std::vector<std::string>{"dave:1", "erin"}));
    EXPECT_EQ(directory.completed, (std::vector<std::string>{"dave 42", "erin 42"}));
    EXPECT_EQ(directory.log, (std::vector<std::string>{"10.0.0.1: mail from x@remote.org to alice@example.test filter",
                                                       "10.0.0.1: mail from x@remote.org to bob@example.test failed",
                                                       "10.0.0.1: mail from x@remote.org to carol@example.test failed",
                                                       "10.0.0.1: mail from x@remote.org to dave@example.test filter",
                                                       "10.0.0.1: mail from x@remote.org to erin@example.test successfully"}));
    // Alice counts as changed even though her filter dropped the message; bob and carol, who
    // failed, do not.
    EXPECT_EQ(directory.changed, (std::vector<std::string>{"alice", "dave", "erin"}));
}

// The copies to other addresses (MailsCopyTo) are not required: one that
// refuses is passed over, without a reply, and the recipients still get
// theirs.
TEST_F(LocalDeliveryTest, CopiesToOtherAddressesAreNotRequired) {
    FakeDirectory fresh;
    fresh.accounts["carol"];
    // The disabled archive address refuses, and this is skipped without a reply.
    fresh.accounts["archive"].disabled = true;
    MessageInFile message(file);
    const DeliveryResult result =
        DeliverToAll(fresh, {"10.0.0.1", "x@remote.org", {"carol@example.test"}, {"archive@example.test"}, {}}, message);
    EXPECT_TRUE(result.delivered);
    EXPECT_EQ(result.reply, "");
    EXPECT_EQ(fresh.stored, (std::vector<std::string>{"carol"}));
    // A copy the server cannot write is no refusal: the message fails.
    FakeDirectory failing;
    // A copy-to address whose queue copy cannot be written fails the whole message, unlike a
    // refusal.
    failing.unstaged = {"archive@remote.test"};
    const DeliveryRequest archived{"10.0.0.1", "x@remote.org", {"y@elsewhere.org"}, {"archive@remote.test"}, {}};
    EXPECT_FALSE(DeliverToAll(failing, archived, message).delivered);
    // y is never staged after the archive copy fails, so nothing is queued and nothing is dropped.
    EXPECT_TRUE(failing.queued.empty() && failing.dropped.empty());  // nothing written after it
}

TEST_F(LocalDeliveryTest, SeveralDomainsUseTheWholeAddress) {
    directory.settings.DomainNameType = 1;
    directory.accounts["carol@example.test"];
    // The fake classifies by local part; the account name is the address.
    directory.accounts["carol"];
    std::string uid;
    // Passes a string to receive the uid of the stored copy, which the fake gives as "42".
    EXPECT_TRUE(DeliverToRecipient(directory, nullptr, "t", "carol@example.test", "s", file, &uid));
    EXPECT_EQ(directory.stored, (std::vector<std::string>{"carol@example.test"}));
    EXPECT_EQ(uid, "42");
}

}  // namespace
}  // namespace quorvex
