// The queue's enqueue operation and the daily counted logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>

#include "app/ServerSmtpServices.h"
#include "common/AtomicFile.h"
#include "common/FileSteps.h"
#include "common/NumberedSpool.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "common/RunFlag.h"
#include "servers/address/AddressRules.h"
#include "servers/address/QueueCounters.h"
#include "servers/logs/DailyLog.h"
#include "servers/logs/MainLog.h"
#include "servers/logs/ServerLogs.h"
#include "servers/queue/OutgoingQueue.h"
#include "servers/queue/RetryPolicy.h"
#include "servers/queue/UndeliveredFolder.h"
#include "servers/support/SmtpTestFiles.h"
#include "support/FileStepFaults.h"
#include "support/TempFolder.h"

namespace quorvex {
namespace {

using testing::Slurp;
using testing::TempFolder;

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(message, std::ios::binary) << "Subject: q\r\n\r\n\x80\xff body\r\n"; }
    TempFolder folder;
    OutgoingQueue queue{folder.path()};
    std::string message = folder.File("in.dat");
};

TEST_F(QueueTest, WritesRecordAndCopy) {
    const testing::StepTrace steps =
        testing::TraceSteps([&] { EXPECT_EQ(queue.Enqueue(message, "y@elsewhere.org", "x@example.test"), 1); });
    // Written and flushed under staging names, then renamed: the copy before the record.
    EXPECT_LT(testing::StepAt(steps, fs::Step::kSync, "staged_1.ini"), testing::StepAt(steps, fs::Step::kRename, "mail1.dat"));
    EXPECT_LT(testing::StepAt(steps, fs::Step::kRename, "mail1.dat"), testing::StepAt(steps, fs::Step::kRename, "1.ini"));
    EXPECT_LT(testing::StepAt(steps, fs::Step::kRename, "1.ini"), steps.size());
    EXPECT_EQ(queue.Enqueue(message, "z@elsewhere.org", ""), 2);
    const std::string record = queue.RecordPath(1);
    EXPECT_EQ(ReadProfileString(record, "Info", "DestAddr"), "y@elsewhere.org");
    EXPECT_EQ(ReadProfileString(record, "Info", "ReplyAddr"), "x@example.test");
    EXPECT_EQ(ReadProfileString(record, "Info", "MailFile"), "mail1.dat");
    EXPECT_EQ(ReadProfileString(record, "Info", "Times"), "0");
    EXPECT_EQ(ReadProfileString(record, "Info", "BeginTime").size(), 19u);
    EXPECT_EQ(Slurp(JoinPath(folder.path(), "smtp", "mail2.dat")), Slurp(message));
    EXPECT_EQ(queue.PendingRange().low, 1);
    EXPECT_EQ(queue.PendingRange().high, 2);
    // A retry copies the whole record and only renames the message file.
    ProfileFile(record).WriteString("Info", "Times", "3");
    const std::string copy_from = record;
    EXPECT_EQ(queue.Enqueue(message, "ignored", "ignored", &copy_from), 3);
    EXPECT_EQ(ReadProfileString(queue.RecordPath(3), "Info", "DestAddr"), "y@elsewhere.org");
    EXPECT_EQ(ReadProfileString(queue.RecordPath(3), "Info", "Times"), "3");
    EXPECT_EQ(ReadProfileString(queue.RecordPath(3), "Info", "MailFile"), "mail3.dat");
}

TEST_F(QueueTest, RefusesWhatWouldBreakTheRecord) {
    EXPECT_EQ(queue.Enqueue(message, "y@else\r\n[Info]\r\nMailFile=x", "s"), -1);
    EXPECT_EQ(queue.Enqueue(message, "y@elsewhere.org", "s\n"), -1);
    EXPECT_EQ(queue.Enqueue(folder.File("missing.dat"), "y@elsewhere.org", "s"), -1);
    EXPECT_EQ(queue.StageItem(message, "y@else\r\n[Info]\r\nMailFile=x", "s"), -1);
    EXPECT_EQ(queue.StageItem(folder.File("missing.dat"), "y@elsewhere.org", "s"), -1);
    EXPECT_FALSE(queue.PublishItem(99));
    EXPECT_FALSE(queue.PublishItem(queue.StageItem(message, "y@else\r\n[Info]", "s")));
    // Nothing half-made stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(queue.folder())) {
        if (entry.path().filename() != "index.ini") ADD_FAILURE() << entry.path();  // the counters stay
    }
    EXPECT_EQ(queue.PendingRange().low, -1);
}

// A staged copy is no item: no record names it and no sender sees it
// until it is published; one never published goes, at start-up too.
TEST_F(QueueTest, StagedCopiesReachTheSendersOnlyWhenPublished) {
    const int first = queue.StageItem(message, "y@elsewhere.org", "x@example.test");
    const int second = queue.StageItem(message, "z@elsewhere.org", "");
    const int left = queue.StageItem(message, "w@elsewhere.org", "");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(Slurp(queue.StagedPath(first)), Slurp(message));
    EXPECT_FALSE(queue.HasQueuedMail());
    EXPECT_EQ(queue.PendingRange().low, -1);
    EXPECT_TRUE(queue.PublishItem(second));
    EXPECT_EQ(ReadProfileString(queue.RecordPath(second), "Info", "DestAddr"), "z@elsewhere.org");
    EXPECT_EQ(Slurp(queue.MessagePath(second)), Slurp(message));
    EXPECT_FALSE(FileExists(queue.StagedPath(second)));
    EXPECT_EQ(queue.PendingRange().low, second);
    // Published out of the order of their numbers, both reach a sender.
    const int third = queue.StageItem(message, "v@elsewhere.org", "");
    ServerRunFlag = 1;
    EXPECT_EQ(queue.PickNextItem(), second);
    EXPECT_TRUE(queue.PublishItem(third));
    EXPECT_TRUE(queue.PublishItem(first));
    EXPECT_EQ(queue.PickNextItem(), first);
    EXPECT_EQ(queue.PickNextItem(), third);
    ServerRunFlag = 0;
    const int dropped = queue.StageItem(message, "y@elsewhere.org", "x@example.test");
    queue.DropStagedItem(dropped);
    EXPECT_FALSE(FileExists(queue.StagedPath(dropped)));
    EXPECT_FALSE(FileExists(queue.StagedRecordPath(dropped)));
    EXPECT_EQ(queue.RemoveStagedItems(), 2);  // the copy and the record of `left`
    EXPECT_FALSE(FileExists(queue.StagedPath(left)));
    EXPECT_TRUE(FileExists(queue.RecordPath(first)));
}

// What a queue folder holds: the message of every item a sender would
// take (a record naming its own copy), by content, and every other name.
struct QueueContents {
    std::map<std::string, int> waiting;  // message text -> items
    std::set<std::string> others;        // names that are no item's
};

QueueContents ReadQueue(const OutgoingQueue& queue) {
    QueueContents found;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(queue.folder())) names.insert(entry.path().filename());
    for (const std::string& name : names) {
        const auto id = NumberedName{"", ".ini"}.NumberOf(name);
        const std::string body = id ? QueueMessageName(*id) : std::string();
        if (id && ReadProfileString(queue.RecordPath(*id), "Info", "MailFile") == body && names.count(body) != 0) {
            ++found.waiting[Slurp(queue.MessagePath(*id))];
        } else if (!(id || name.starts_with("mail")) && name != "index.ini") {
            found.others.insert(name);
        } else if (name.starts_with("mail") && names.count(name.substr(4, name.size() - 8) + ".ini") == 0) {
            found.others.insert(name);  // a copy no record names
        }
    }
    return found;
}

std::string WriteMessage(const TempFolder& folder, const std::string& text) {
    const std::string path = folder.File(text);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Items wait in the queue; then the counter file is lost, put back older
// or was never written, or the folder holds names the counter never
// heard of. After a restart new items get numbers of their own: every
// waiting item keeps its record and copy.
TEST(QueueNumbers, NeverGivenToANameThatExists) {
    const std::string counter_name = "index.ini";
    struct Row {
        const char* what;
        std::function<void(const OutgoingQueue&)> change;  // after the waiting items
        bool counter_fails = false;                         // while they were queued
    };
    const std::vector<Row> rows = {
        {"counter removed", [&](const OutgoingQueue& q) { std::filesystem::remove(JoinPath(q.folder(), counter_name)); }},
        {"counter put back older",
         [&](const OutgoingQueue& q) { ProfileFile(JoinPath(q.folder(), counter_name)).WriteString("Max", "internet_send", "1"); }},
        {"counter writes failed, then killed", [](const OutgoingQueue&) {}, true},
        {"counter damaged: at the end of the numbers",
         [&](const OutgoingQueue& q) {
             ProfileFile(JoinPath(q.folder(), counter_name)).WriteString("Max", "internet_send", "2147483643");
         }},
        {"a retry record naming another item",
         [](const OutgoingQueue& q) {
             ASSERT_TRUE(AtomicWriteFile(JoinPath(q.folder(), "900.ini"),
                                         "[Info]\r\nDestAddr=o@remote.test\r\nMailFile=mail900.dat\r\nRetryOf=2\r\n"));
             ASSERT_TRUE(AtomicWriteFile(JoinPath(q.folder(), "mail900.dat"), "other"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ForgetQueueIdReservations();
        TempFolder folder;
        std::map<std::string, int> waiting;
        {
            OutgoingQueue queue(folder.path());
            fs::ScopedStepWatcher full([&](fs::Step, std::string_view path) {
                return row.counter_fails && BaseName(path).starts_with(counter_name) ? ENOSPC : 0;
            });
            for (int i = 0; i < 6; ++i) {
                const std::string text = "waiting " + std::to_string(i);
                ASSERT_GT(queue.Enqueue(WriteMessage(folder, text), "w@remote.test", "s@quorvex.test"), 0);
                ++waiting[text];
            }
            row.change(queue);
        }
        ForgetQueueIdReservations();
        OutgoingQueue restarted(folder.path());
        restarted.RemoveStagedItems();
        restarted.RebuildScanRange();
        std::map<std::string, int> expected = ReadQueue(restarted).waiting;
        const int highest = restarted.PendingRange().high;
        for (int i = 0; i < 6; ++i) {
            const std::string text = "new " + std::to_string(i);
            const int id = restarted.Enqueue(WriteMessage(folder, text), "n@remote.test", "");
            ASSERT_GT(id, highest);  // past every number of the folder
            ++expected[text];
            // A name someone else makes after the folder was read is passed over too.
            ASSERT_TRUE(AtomicWriteFile(restarted.StagedPath(id + 1), "someone else's"));
            ++expected["someone else's"];
            ASSERT_TRUE(AtomicWriteFile(restarted.RecordPath(id + 1), "[Info]\r\nMailFile=" + QueueMessageName(id + 1) + "\r\n"));
            ASSERT_TRUE(fs::RenameNew(restarted.StagedPath(id + 1), restarted.MessagePath(id + 1)));
        }
        const QueueContents after = ReadQueue(restarted);
        EXPECT_EQ(after.waiting, expected);
        for (const auto& [text, count] : waiting) EXPECT_EQ(after.waiting.at(text), 1) << text;
        EXPECT_TRUE(after.others.empty());
    }
}

// Every file step of queueing an item, staging and publishing one, a
// retry's copy and a cancel fails in turn with ENOSPC and with EIO, or
// the process is killed there (that step and every later one fails, then
// a restart recovers). A waiting item is never touched; an item reported
// queued waits exactly once; one reported failed leaves no file; after a
// kill the new message waits at most once and no staging name stays.
TEST(QueueFaults, EveryStepFailingOrKilled) {
    enum class Mode { kNoSpace, kIoError, kKilled };
    struct Work {
        const char* what;
        std::function<bool(OutgoingQueue&, const std::string& message)> run;
        std::map<std::string, int> when_done;  // the waiting messages once it succeeded
        // A copy whose removal failed: it stays without its record, and a
        // restart moves it aside, never sends it.
        std::set<std::string> may_stay = {};
    };
    const std::vector<Work> works = {
        {"enqueue", [](OutgoingQueue& q, const std::string& m) { return q.Enqueue(m, "n@remote.test", "") > 0; },
         {{"W1", 1}, {"W2", 1}, {"new", 1}}},
        {"stage and publish",
         [](OutgoingQueue& q, const std::string& m) {
             const int staged = q.StageItem(m, "n@remote.test", "");
             return staged > 0 && q.PublishItem(staged);
         },
         {{"W1", 1}, {"W2", 1}, {"new", 1}}},
        {"retry copy",
         [](OutgoingQueue& q, const std::string&) {
             const std::string record = q.RecordPath(1);
             return q.Enqueue(q.MessagePath(1), "", "", &record, 1) > 0;
         },
         {{"W1", 2}, {"W2", 1}}},
        {"cancel", [](OutgoingQueue& q, const std::string&) { return q.CancelQueuedItem(2); }, {{"W1", 1}},
         {"mail2.dat", "damaged"}},
    };
    for (const Work& work : works) {
        for (const Mode mode : {Mode::kNoSpace, Mode::kIoError, Mode::kKilled}) {
            for (std::size_t n = 0;; ++n) {
                SCOPED_TRACE(std::string(work.what) + " mode " + std::to_string(static_cast<int>(mode)) + " step " +
                             std::to_string(n));
                ForgetQueueIdReservations();
                TempFolder folder;
                const std::string message = WriteMessage(folder, "new");
                bool done = false;
                std::size_t seen = 0;
                {
                    OutgoingQueue queue(folder.path());
                    ASSERT_EQ(queue.Enqueue(WriteMessage(folder, "W1"), "a@remote.test", "s@quorvex.test"), 1);
                    ASSERT_EQ(queue.Enqueue(WriteMessage(folder, "W2"), "b@remote.test", "s@quorvex.test"), 2);
                    const std::map<std::string, int> before = ReadQueue(queue).waiting;
                    fs::ScopedStepWatcher watch([&](fs::Step, std::string_view) {
                        const std::size_t at = seen++;
                        if (mode == Mode::kKilled) return at >= n ? EIO : 0;
                        return at == n ? (mode == Mode::kNoSpace ? ENOSPC : EIO) : 0;
                    });
                    done = work.run(queue, message);
                    if (mode != Mode::kKilled) {
                        const QueueContents now = ReadQueue(queue);
                        if (done) {
                            EXPECT_EQ(now.waiting, work.when_done);
                        } else if (std::string(work.what) != "cancel") {
                            EXPECT_EQ(now.waiting, before);
                        }
                        EXPECT_TRUE(std::includes(work.may_stay.begin(), work.may_stay.end(), now.others.begin(),
                                                  now.others.end()));
                    }
                }
                if (seen <= n) break;  // every step of the work has had its turn
                ForgetQueueIdReservations();
                OutgoingQueue restarted(folder.path());
                restarted.RemoveStagedItems();
                restarted.RebuildScanRange();
                const QueueContents after = ReadQueue(restarted);
                auto items = [&after](const char* text) {
                    const auto it = after.waiting.find(text);
                    return it == after.waiting.end() ? 0 : it->second;
                };
                EXPECT_TRUE(std::includes(work.may_stay.begin(), work.may_stay.end(), after.others.begin(),
                                          after.others.end()));
                EXPECT_EQ(after.others.count("mail2.dat"), 0u);
                EXPECT_EQ(items("W1"), 1);
                const bool cancel = std::string(work.what) == "cancel";
                if (done || !cancel) {
                    EXPECT_EQ(items("W2"), cancel ? 0 : 1);
                }
                EXPECT_LE(items("new"), 1);
                if (done) {
                    EXPECT_EQ(items("new"), work.when_done.count("new") != 0 ? 1 : 0);
                }
            }
        }
    }
}

// An item whose publish fails, or that is dropped because its message
// was refused, leaves none of its files; so does a stop between the two
// renames once start-up recovery has run, which finishes the publish.
TEST_F(QueueTest, StagedItemsLeaveNoCopyBehind) {
    struct Row {
        const char* what;
        std::string failing_rename;  // "" publishes nothing: the item is dropped
        bool published;
        std::string taken;  // a name of the item that someone else made meanwhile
    };
    for (const Row& row : std::vector<Row>{{"publish fails at the copy", "mail", false, ""},
                                           {"publish fails at the record", ".ini", false, ""},
                                           {"refused: dropped", "", false, ""},
                                           {"its record's name taken meanwhile", "none", false, ".ini"},
                                           {"its copy's name taken meanwhile", "none", false, ".dat"}}) {
        SCOPED_TRACE(row.what);
        const int staged = queue.StageItem(message, "y@elsewhere.org", "");
        ASSERT_GT(staged, 0);
        const std::string taken = row.taken == ".ini" ? queue.RecordPath(staged) : queue.MessagePath(staged);
        if (!row.taken.empty()) {
            ASSERT_TRUE(AtomicWriteFile(taken, "someone else's"));
        }
        if (row.failing_rename.empty()) {
            queue.DropStagedItem(staged);
        } else {
            fs::ScopedStepWatcher fail([&](fs::Step step, std::string_view path) {
                return step == fs::Step::kRename && BaseName(path).find(row.failing_rename) != std::string_view::npos ? ENOSPC : 0;
            });
            EXPECT_EQ(queue.PublishItem(staged), row.published);
        }
        for (const std::string& path : {queue.StagedPath(staged), queue.StagedRecordPath(staged),
                                        queue.MessagePath(staged), queue.RecordPath(staged)}) {
            if (row.taken.empty() || path != taken) {
                EXPECT_FALSE(FileExists(path)) << path;
            }
        }
        if (!row.taken.empty()) {
            EXPECT_EQ(Slurp(taken), "someone else's");
        }
        std::filesystem::remove(taken);
    }
    // Stopped after the copy's rename: recovery puts the record in place.
    const int staged = queue.StageItem(message, "y@elsewhere.org", "");
    ASSERT_TRUE(fs::RenameNew(queue.StagedPath(staged), queue.MessagePath(staged)));
    // A copy with no record at all is moved aside, not lost and not sent.
    ASSERT_TRUE(AtomicWriteFile(queue.MessagePath(staged + 1), "orphan"));
    MakeFolders(JoinPath(queue.folder(), "damaged"));
    const std::string earlier = JoinPath(queue.folder(), "damaged", QueueMessageName(staged + 1));
    ASSERT_TRUE(AtomicWriteFile(earlier, "earlier"));
    // A record whose own copy went (removed, copy first) is dropped; one
    // naming another file is the sender's to judge.
    ASSERT_TRUE(AtomicWriteFile(queue.RecordPath(staged + 2), "[Info]\r\nMailFile=" + QueueMessageName(staged + 2) + "\r\n"));
    ASSERT_TRUE(AtomicWriteFile(queue.RecordPath(staged + 3), "[Info]\r\nMailFile=other.dat\r\n"));
    EXPECT_EQ(queue.RemoveStagedItems(), 0);
    EXPECT_FALSE(FileExists(queue.RecordPath(staged + 2)));
    EXPECT_TRUE(FileExists(queue.RecordPath(staged + 3)));
    std::filesystem::remove(queue.RecordPath(staged + 3));
    EXPECT_EQ(ReadProfileString(queue.RecordPath(staged), "Info", "MailFile"), QueueMessageName(staged));
    EXPECT_EQ(Slurp(earlier), "earlier");
    EXPECT_EQ(Slurp(earlier + ".2"), "orphan");
    EXPECT_EQ(ReadQueue(queue).others, std::set<std::string>{"damaged"});
}

// Parked messages 100 and 101 wait; the counter file is then removed, put
// back older or cannot be written, or a step of the parking fails. A new
// message is parked under a number of its own or not at all, and never
// replaces or removes what is parked already.
TEST(UndeliveredNumbers, ParkingNeverReplacesAParkedMessage) {
    struct Row {
        const char* what;
        std::string counter;  // "" removes the file
        std::string failing;  // a name whose steps fail with ENOSPC
        bool parked;
    };
    for (const Row& row : std::vector<Row>{{"counter removed", "", "", true},
                                           {"counter put back older", "[System]\r\nNextFileID=100\r\n", "", true},
                                           {"counter cannot be written", "", "index.ini", true},
                                           {"message cannot be made", "", "undelivered", false},
                                           {"record cannot be made", "", ".ini", false},
                                           {"its name made by someone else meanwhile", "", "race", false}}) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        UndeliveredFolder undelivered(folder.File("undelivered"));
        const std::string message = WriteMessage(folder, "parked");
        ASSERT_EQ(undelivered.MoveToUndelivered(message, std::nullopt), 100);
        ASSERT_EQ(undelivered.MoveToUndelivered(message, std::nullopt), 101);
        const std::string counter = JoinPath(undelivered.folder(), "index.ini");
        std::filesystem::remove(counter);
        if (!row.counter.empty()) {
            ASSERT_TRUE(AtomicWriteFile(counter, row.counter));
        }
        const std::string next = WriteMessage(folder, "next");
        int n = 0;
        {
            fs::ScopedStepWatcher full([&](fs::Step step, std::string_view path) {
                if (row.failing == "race" && step == fs::Step::kCreate && BaseName(path) == "undelivered102.dat") {
                    std::ofstream(std::string(path)) << "someone else's";
                }
                return !row.failing.empty() && BaseName(path).find(row.failing) != std::string_view::npos &&
                               !BaseName(path).starts_with(row.failing == ".ini" ? "index" : "-")
                           ? ENOSPC
                           : 0;
            });
            n = UndeliveredFolder(undelivered.folder()).MoveToUndelivered(next, std::nullopt);
        }
        EXPECT_EQ(n, row.parked ? 102 : -1);
        for (const int kept : {100, 101}) {
            const auto parked = undelivered.Find(kept);
            ASSERT_TRUE(parked);
            EXPECT_EQ(Slurp(parked->message_path), "parked");
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(undelivered.folder())) names.insert(entry.path().filename());
        names.erase("index.ini");
        EXPECT_EQ(names.size(), row.parked ? 6u : row.failing == "race" ? 5u : 4u);
    }
}

// How often an item is tried: a temporary failure until "MaxTries"
// attempts in all, a permanent one once.
TEST(RetryPolicy, TriesAndReportRoutes) {
    using outgoing::DeliveryResult;
    struct Case {
        DeliveryResult result;
        int times;
        int max_tries;
        bool retry;
    } cases[] = {
        {DeliveryResult::kFailedTemporary, 1, 3, true},    {DeliveryResult::kFailedTemporary, 2, 3, true},
        {DeliveryResult::kFailedTemporary, 3, 3, false},   {DeliveryResult::kFailedTemporary, 19, 20, true},
        {DeliveryResult::kFailedTemporary, 20, 20, false}, {DeliveryResult::kFailedTemporary, 1, 0, false},
        {DeliveryResult::kFailedPermanent, 1, 20, false},  {DeliveryResult::kFailedPermanent, 1, 1000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldRetry(c.result, c.times, c.max_tries), c.retry)
            << static_cast<int>(c.result) << " " << c.times << "/" << c.max_tries;
    }
    // A report, or mail without a sender, is never answered with a report.
    EXPECT_EQ(RouteOfReport("", ADDRESS_LOCAL_ACCOUNT), ReportRoute::kNoReport);
    EXPECT_EQ(RouteOfReport("MAILER-DAEMON@quorvex.test", ADDRESS_REMOTE), ReportRoute::kNoReport);
    EXPECT_EQ(RouteOfReport("alice@quorvex.test", ADDRESS_LOCAL_ACCOUNT), ReportRoute::kLocalMailbox);
    EXPECT_EQ(RouteOfReport("bob@remote.test", ADDRESS_REMOTE), ReportRoute::kOutgoing);
    EXPECT_EQ(RouteOfReport("ghost@quorvex.test", ADDRESS_LOCAL_UNKNOWN), ReportRoute::kPark);
}

TEST(DailyLog, CountsLinesAndStopsAtTheLimit) {
    TempFolder folder;
    DailyLog log("smtplog");
    const std::time_t now = std::time(nullptr);
    const std::string logs = folder.File("log");
    EXPECT_EQ(log.Append(logs, 3, "one\r\n", now), DailyLog::Result::kWritten);
    const std::string path = log.PathFor(logs, now);
    EXPECT_EQ(ReadProfileInt(path, "System", "Index", 0), 2);
    EXPECT_EQ(log.Append(logs, 3, "two\r\n", now), DailyLog::Result::kWritten);
    EXPECT_EQ(log.Append(logs, 3, "three\r\n", now), DailyLog::Result::kWritten);
    EXPECT_EQ(log.Append(logs, 3, "four\r\n", now), DailyLog::Result::kFull);
    EXPECT_EQ(Slurp(path), "[System]\r\nIndex=0000000004\r\none\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(ReadProfileInt(path, "System", "Index", 0), 4);
    // A file whose counter another writer formatted its own way.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "[System]\r\nIndex=3\r\nold\r\n";
    ProfileFile::ClearCache();
    EXPECT_EQ(log.Append(logs, 3, "x\r\n", now), DailyLog::Result::kWritten);
    EXPECT_EQ(Slurp(path), "[System]\r\nIndex=4\r\nold\r\nx\r\n");
    // A log with a note ends the full file with it, once.
    DailyLog noted("smtplog", [](const std::string&, int n, std::time_t) { return "full at " + std::to_string(n); });
    EXPECT_EQ(noted.Append(logs, 3, "y\r\n", now), DailyLog::Result::kLimitReached);
    EXPECT_EQ(noted.Append(logs, 3, "z\r\n", now), DailyLog::Result::kFull);
    EXPECT_EQ(Slurp(path), "[System]\r\nIndex=5\r\nold\r\nx\r\nfull at 3");
}

// The day's file stays open between lines; another writer of the same
// file, or its removal, is noticed before the next line.
TEST(DailyLog, NoticesOtherWritersAndARemovedFile) {
    TempFolder folder;
    const std::time_t now = std::time(nullptr);
    const std::string logs = folder.File("log");
    DailyLog first("smtplog");
    DailyLog second("smtplog");
    EXPECT_EQ(first.Append(logs, 10, "a\r\n", now), DailyLog::Result::kWritten);
    EXPECT_EQ(second.Append(logs, 10, "b\r\n", now), DailyLog::Result::kWritten);
    EXPECT_EQ(first.Append(logs, 10, "c\r\n", now), DailyLog::Result::kWritten);
    const std::string path = first.PathFor(logs, now);
    EXPECT_EQ(Slurp(path), "[System]\r\nIndex=0000000004\r\na\r\nb\r\nc\r\n");
    std::filesystem::remove(path);
    EXPECT_EQ(first.Append(logs, 10, "d\r\n", now), DailyLog::Result::kWritten);
    EXPECT_EQ(Slurp(path), "[System]\r\nIndex=0000000002\r\nd\r\n");
}

// At start-up only the spool files of received messages and auto-replies
// go: never a queued item, a collected message or anything else.
TEST(SpoolLeftovers, OnlyTemporaryMessageFilesAreRemoved) {
    TempFolder folder;
    const std::vector<std::string> removed = {"temp_smtp_12.dat", "temp_auto_reply_3.dat"};
    std::set<std::string> kept = {"temp_smtp_.dat", "temp_smtp_1x.dat", "temp_pop3_4.dat", "mail1.dat",
                                  "mail1.ini",      "index.ini",        "temp_smtp_5.dat.ini"};
    for (const auto& name : removed) std::ofstream(folder.File(name)) << "x";
    for (const auto& name : kept) std::ofstream(folder.File(name)) << "x";
    std::filesystem::create_directory(folder.File("temp_smtp_6.dat"));
    kept.insert("temp_smtp_6.dat");
    EXPECT_EQ(smtp::RemoveLeftoverSpoolFiles(folder.path()), 2);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, kept);
}

class RecordingSink : public NoticeSink {
public:
    void Post(NoticeId id, std::string_view payload) override {
        if (id == NoticeId::WM_SHOW_MESSAGE) posted.emplace_back(payload);
    }
    bool PostAndWait(NoticeId, std::string_view, std::chrono::milliseconds) override { return false; }
    std::vector<std::string> posted;
};

TEST(ServerLogs, SmtpAndSystemLogLines) {
    TempFolder folder;
    const LogSettings settings{folder.File("log"), 1};
    const LogSettings smtp_settings{folder.File("smtp"), 1};
    RecordingSink sink;
    WriteSmtpLog(smtp_settings, "10.0.0.1", "mail from a to b successfully", sink);
    WriteSmtpLog(smtp_settings, "WebMail", "second", sink);
    EXPECT_EQ(sink.posted, (std::vector<std::string>{"SMTP 10.0.0.1 mail from a to b successfully",
                                                     "SMTP LOG File Overflow", "SMTP WebMail second"}));
    const std::time_t now = std::time(nullptr);
    const std::string smtp_path = DailyLog("smtplog").PathFor(smtp_settings.folder, now);
    const std::string smtp = Slurp(smtp_path);
    EXPECT_NE(smtp.find(" 10.0.0.1 mail from a to b successfully\r\n"), std::string::npos);
    EXPECT_EQ(smtp.find("second"), std::string::npos);
    // The file ends with a note that it is full and where to look; the
    // system log says so too.
    EXPECT_TRUE(smtp.ends_with(" QuorvexServer " + std::string(BaseName(smtp_path)) +
                               " is full ([Log] MaxLogLine=1 lines a day): further lines of this day are not "
                               "written to it. Failed logins and login locks still go to standard error and to "
                               "the system log.\r\n"))
        << smtp;
    const std::string reported = Slurp(DailyLog("syslog").PathFor(smtp_settings.folder, now));
    EXPECT_NE(reported.find("] The SMTP log " + smtp_path + " is full ([Log] MaxLogLine=1"), std::string::npos);

    std::vector<std::string> shown;
    SetSystemLogDisplay([&](const std::string& line) { shown.push_back(line); });
    // A subject with line breaks of its own cannot forge further lines.
    WriteSystemLog(settings, "[Email] Subject: hi\r\n[2001-01-01 00:00:00] forged\x01 From: a@b");
    WriteSystemLog(settings, "later");
    SetSystemLogDisplay(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    {
        // A line cut at the bound still ends in CR LF.
        std::vector<std::string> long_line;
        SetSystemLogDisplay([&](const std::string& line) { long_line.push_back(line); });
        WriteSystemLog(LogSettings{folder.File("log2"), 10}, std::string(5000, 'z'));
        SetSystemLogDisplay(nullptr);
        ASSERT_EQ(long_line.size(), 1u);
        EXPECT_EQ(long_line[0].size(), kMaxSystemLogLine - 1);
        EXPECT_EQ(long_line[0].substr(long_line[0].size() - 3), "z\r\n");
    }
    EXPECT_EQ(shown[0].substr(0, 1), "[");
    EXPECT_EQ(shown[0].substr(21), " [Email] Subject: hi\\r\\n[2001-01-01 00:00:00] forged\\x01 From: a@b\r\n");
    EXPECT_NE(shown[1].find("] later\r\n["), std::string::npos);
    EXPECT_NE(shown[1].find("] SYS LOG File Overflow\r\n"), std::string::npos);
    const std::string sys = Slurp(DailyLog("syslog").PathFor(settings.folder, now));
    EXPECT_NE(sys.find("[Email] Subject"), std::string::npos);
    EXPECT_EQ(sys.find("later"), std::string::npos);
    // With the system log of its folder full, an SMTP log's note promises
    // standard error only.
    WriteSmtpLog(settings, "10.0.0.2", "first", sink);
    WriteSmtpLog(settings, "10.0.0.2", "second", sink);
    const std::string full = Slurp(DailyLog("smtplog").PathFor(settings.folder, now));
    EXPECT_TRUE(full.ends_with("Failed logins and login locks still go to standard error.\r\n")) << full;
}

// A notice sink that writes another SMTP log line from a second thread
// while it is posting: that only finishes when the writer that posts does
// not hold the log's lock.
class ReenteringSink : public NoticeSink {
public:
    explicit ReenteringSink(const LogSettings& settings) : settings_(settings) {}
    void Post(NoticeId, std::string_view payload) override {
        if (payload.find("reentered") != std::string_view::npos) return;
        auto other = std::async(std::launch::async, [this] {
            NullNoticeSink quiet;
            WriteSmtpLog(settings_, "10.0.0.2", "reentered", quiet);
        });
        finished_in_time.push_back(other.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        pending_.push_back(std::move(other));
    }
    bool PostAndWait(NoticeId, std::string_view, std::chrono::milliseconds) override { return false; }
    std::vector<bool> finished_in_time;

private:
    const LogSettings& settings_;
    std::vector<std::future<void>> pending_;  // joined when the sink goes
};

TEST(ServerLogs, SmtpLogNoticesAreSentWithoutTheLock) {
    TempFolder folder;
    const LogSettings settings{folder.File("log"), 2};
    ReenteringSink sink(settings);
    WriteSmtpLog(settings, "10.0.0.1", "first", sink);   // one line, one notice
    WriteSmtpLog(settings, "10.0.0.1", "second", sink);  // full: overflow notice and line notice
    EXPECT_EQ(sink.finished_in_time, (std::vector<bool>{true, true, true}));
}

TEST(ServerLogs, MainLogLinesAndRestart) {
    TempFolder folder;
    const std::string logs = folder.File("log");  // missing: created by the first line
    WriteMainLog(logs, DatabaseErrorLine(0x80040e14, "42S02: no such table"));
    WriteMainLog(logs, "second");
    const std::string path = JoinPath(logs, "quorvexlog.txt");
    const std::string text = Slurp(path);
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                                   "Error number: 80040e14\t42S02: no such table\r\n"
                                                   "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d second\r\n")))
        << text;
    EXPECT_EQ(DatabaseErrorLine(0, "x"), "Error number: 0\tx");
    // A file of exactly the limit is appended to; one byte more is restarted.
    for (const long long size : {kMainLogRestartBytes, kMainLogRestartBytes + 1}) {
        SCOPED_TRACE(size);
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
        WriteMainLog(logs, "after");
        const auto now = std::filesystem::file_size(path);
        if (size == kMainLogRestartBytes) {
            EXPECT_GT(now, static_cast<std::uintmax_t>(size));
        } else {
            EXPECT_LT(now, 100u);
            EXPECT_NE(Slurp(path).find(" after\r\n"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quorvex
