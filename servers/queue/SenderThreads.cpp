// The sender threads of a queue and one attempt at an item with the record
// reading and writing around it; how often an item is tried and where its
// report goes are the rules of RetryPolicy.
#include "servers/queue/SenderThreads.h"

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ErrorLog.h"
#include "common/FileSteps.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "common/SettingRanges.h"
#include "common/RunFlag.h"
#include "common/ServerSettings.h"
#include "mailmodel/account/AccountConfig.h"
#include "servers/address/AddressRules.h"
#include "servers/address/QueueCounters.h"
#include "servers/logs/DailyLog.h"
#include "servers/outgoing/BounceMessage.h"
#include "servers/outgoing/DomainDelivery.h"
#include "servers/queue/DeliveryLog.h"
#include "servers/queue/OutgoingQueue.h"
#include "servers/queue/QueueItemRemoval.h"
#include "servers/queue/QueueRecord.h"
#include "servers/queue/RetryPolicy.h"
#include "servers/queue/UndeliveredFolder.h"

namespace quorvex {

namespace {

// The thread count when the options ask for the configured number and config.ini gives none, and
// the fallback for any count of zero or below.
constexpr int kDefaultThreads = 20;
// Fallback hosts that CheckInternetConnection resolves after the configured check site; any one
// that resolves counts as being online.
constexpr const char* kFirstProbeHost = "deb.debian.org";
constexpr const char* kSecondProbeHost = "www.kernel.org";

// An empty LogFilePath means the "log" folder under the settings' folder; for example, folder F
// with an empty path gives F/log.
std::string LogFolder(const CServerSettings& settings) {
    return settings.LogFilePath.empty() ? JoinPath(settings.Folder(), "log") : settings.LogFilePath;
}

// The common start of each attempt's notices. For example, try 2 from a@x to b@y gives "INTERNET
// send mail [2 times] from <a@x> to <b@y>", and the caller appends " ...", " SUCCESSFULLY!" or "
// FAILED: <outcome>".
std::string Attempt(int times, std::string_view sender, std::string_view recipient) {
    return "INTERNET send mail [" + std::to_string(times) + " times] from <" + std::string(sender) + "> to <" +
           std::string(recipient) + ">";
}

// Appends one line for an attempt to the delivery log, kept to `bound` lines, taking BeginTime,
// DestAddr and ReplyAddr from `record` as passed. The notice is posted only when WriteDeliveryLog
// returns true and the caller asked for it.
void WriteLog(const IniDocument& record, const std::string& message_path, int times, const std::string& outcome,
              int bound, bool overflow_notice, const std::function<void(const std::string&)>& notify) {
    const auto settings = Settings();
    DeliveryLogRecord entry{RecordValue(record, "BeginTime"), RecordValue(record, "DestAddr"),
                            RecordValue(record, "ReplyAddr"), message_path, times, outcome};
    const std::time_t now = std::time(nullptr);
    if (WriteDeliveryLog(LogFolder(*settings), bound, entry, now, now) && overflow_notice) {
        notify("Internet LOG File Overflow");
    }
}

}  // namespace

// Keeps active_deliveries_ raised for the lifetime of one attempt and lowers it on every way out,
// including the return from inside its block after a success.
class OutgoingQueue::ActiveDelivery {
public:
    explicit ActiveDelivery(std::atomic<int>& count) : count_(count) { ++count_; }
    ~ActiveDelivery() { --count_; }
    ActiveDelivery(const ActiveDelivery&) = delete;
    ActiveDelivery& operator=(const ActiveDelivery&) = delete;

private:
    std::atomic<int>& count_;
};

// Waits for the sender threads with StopSenders' default limit.
OutgoingQueue::~OutgoingQueue() { StopSenders(); }

// Kept in "smtp/damaged" instead of being tried again and again.
void OutgoingQueue::MoveAside(int id, const std::string& message_path, std::string_view why) const {
    QUORVEX_ERROR_LOG("queue item " + std::to_string(id) + " moved aside: " + std::string(why));
    const std::string damaged = JoinPath(folder_, "damaged");
    MakeFolders(damaged);
    // Never over what an earlier item of the same number left there.
    auto move = [&damaged](const std::string& from) {
        const std::string to = JoinPath(damaged, std::string(BaseName(from)));
        // Tries "<name>", then "<name>.2", "<name>.3" and so on with renames that never replace a
        // name. Any failure other than EEXIST leaves the file where it is; for example, with 7.ini
        // and 7.ini.2 already in damaged, the record lands as 7.ini.3.
        for (int n = 1; !fs::RenameNew(from, n == 1 ? to : to + "." + std::to_string(n)); ++n) {
            if (errno != EEXIST) return;
        }
    };
    // The record moves first. message_path is empty when the record named no bare file name, so
    // nothing outside the queue folder is moved.
    if (FileExists(RecordPath(id))) move(RecordPath(id));
    if (!message_path.empty()) move(message_path);
}

bool OutgoingQueue::Park(const std::string& message_path, int id) {
    // The record is read here, before the item's files go, so the parked copy keeps its keys; a
    // result of zero or below counts as not parked.
    return undelivered_.MoveToUndelivered(message_path, ReadQueueRecord(RecordPath(id))) > 0;
}

// Senders take work only while the process-wide run flag is set and StopSenders has not begun.
bool OutgoingQueue::Taking() const { return ServersRunning() && !stopping_.load(); }

NoticeSink& OutgoingQueue::Notices() const {
    NoticeSink* sink = options_.notices;
    return sink != nullptr ? *sink : ProcessNoticeBus();
}

void OutgoingQueue::Notify(const std::string& text) const { Notices().Post(NoticeId::WM_SHOW_MESSAGE, text); }

std::uint64_t OutgoingQueue::RetryIntervalMs() const {
    // An explicit option wins; otherwise NextTryInterval is in minutes with negatives clamped to
    // 0, so 15 gives 900000 ms.
    if (options_.retry_interval_ms >= 0) return static_cast<std::uint64_t>(options_.retry_interval_ms);
    const int minutes = std::max(0, Settings()->NextTryInterval);
    return static_cast<std::uint64_t>(minutes) * 60000u;
}

int OutgoingQueue::Classify(std::string_view address) const {
    return options_.classify ? options_.classify(address) : ClassifyAddress(address);
}

outgoing::DeliveryResult OutgoingQueue::Deliver(std::string_view recipient, std::string_view sender,
                                                const std::string& file, std::string& outcome) const {
    return options_.deliver ? options_.deliver(recipient, sender, file, outcome)
                            : outgoing::DeliverToDomain(recipient, sender, file, outcome);
}

bool OutgoingQueue::DeliverLocally(std::string_view recipient, const std::string& report) const {
    // With no local delivery given, the report cannot reach a mailbox, and GiveUp falls back to
    // parking it.
    if (options_.deliver_locally) return options_.deliver_locally(recipient, report);
    QUORVEX_ERROR_LOG("no local delivery for the report to " + std::string(recipient));
    return false;
}

// While offline, the thread takes nothing and rechecks every second, leaving early on stop.
// Exceptions are logged and the loop goes on, so one failing item does not end the thread.
void OutgoingQueue::SenderThread() {
    for (;;) {
        try {
            if (!CheckInternetConnection()) {
                std::unique_lock lock(lock_);
                wakeup_.wait_for(lock, std::chrono::seconds(1), [this] { return !Taking(); });
                if (!Taking()) break;
                continue;
            }
            const int id = PickNextItem();
            if (id < 0) break;
            ProcessItem(id);
        } catch (const std::exception& error) {
            QUORVEX_ERROR_LOG(std::string("sender thread: ") + error.what());
        } catch (...) {
            QUORVEX_ERROR_LOG("sender thread: unknown exception");
        }
    }
    // Decrementing and notifying under pool_mutex_ means StopSenders cannot check running_ and
    // then miss this wake-up.
    std::lock_guard guard(pool_mutex_);
    --running_;
    ended_.notify_all();
}

// Ticks come from the steady clock, so they never go back within a run; LastSendTime and the retry
// ring hold these values.
std::uint64_t QueueTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(ms.count());
}

// An InternetConnectCheck of 0 skips the check. Otherwise an internet mail server counts as
// online; failing that, one host must resolve to an IPv4 address. The static mutex runs the checks
// of all threads one at a time.
bool CheckInternetConnection() {
    const auto settings = Settings();
    if (settings->InternetConnectCheck == 0) return true;
    static std::mutex connect_check_lock;
    std::lock_guard guard(connect_check_lock);
    if (IsInternetMailServer(*settings)) return true;
    auto resolves = [](const std::string& host) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* result = nullptr;
        // An empty configured site is skipped without a lookup; any result is freed whether the
        // lookup succeeded or not.
        const bool ok = !host.empty() && ::getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0;
        if (result != nullptr) ::freeaddrinfo(result);
        return ok;
    };
    return resolves(settings->SiteForCheckingOnLine) || resolves(kFirstProbeHost) || resolves(kSecondProbeHost);
}

// Each round under lock_ first returns the ring's front once its interval has passed. Next, while
// the ring has room, it takes the lowest pending id whose record still names a message. A first
// attempt (Times 0) is returned at once; an item tried before goes to the ring with its
// LastSendTime.
int OutgoingQueue::PickNextItem() {
    std::unique_lock lock(lock_);
    while (Taking()) {
        RetryRing& ring = retries_;
        auto wait = std::chrono::milliseconds(1000);
        if (!ring.empty()) {
            const std::uint64_t interval = RetryIntervalMs();
            // For example, an interval of 900000, a last tick of 1000 and a now of 500000 give
            // elapsed 499000: not due, and the wait stays min(1000, 401001) = 1000 ms.
            const std::uint64_t elapsed = QueueTickCount() - ring.front().last_send_tick;
            if (elapsed > interval) {
                const int id = ring.front().id;
                ring.pop();
                return id;
            }
            wait = std::min(wait, std::chrono::milliseconds(static_cast<long long>(interval - elapsed + 1)));
        }
        // Pending ids are taken only while the ring has room, so the push below never overruns it.
        if (!ring.full()) {
            std::optional<IniDocument> record;
            int id = -1;
            while (!pending_.empty()) {
                id = *pending_.begin();
                pending_.erase(pending_.begin());
                record = ReadQueueRecord(RecordPath(id));
                // An id whose record is gone or whose MailFile was cleared by a cancel is dropped
                // here for good.
                if (record && !RecordValue(*record, "MailFile").empty()) break;
                id = -1;
            }
            if (id != -1) {
                if (RecordInt(*record, "Times", 0) == 0) return id;
                // A missing LastSendTime parses as 0, which makes the item due at once.
                const std::uint64_t last = std::strtoull(RecordValue(*record, "LastSendTime").c_str(), nullptr, 10);
                ring.push({id, last});
                // Looping back rechecks the ring, so a pushed item that is already due is returned
                // in this same call.
                continue;
            }
        }
        wakeup_.wait_for(lock, wait);
    }
    return -1;
}

ItemResult OutgoingQueue::ProcessItem(int id) {
    const std::uint64_t started = QueueTickCount();
    const std::string record_path = RecordPath(id);
    auto record = ReadQueueRecord(record_path);
    if (!record) return ItemResult::kFinished;
    const std::string mail_file = RecordValue(*record, "MailFile");
    if (mail_file.empty()) return ItemResult::kFinished;
    const std::string recipient = RecordValue(*record, "DestAddr");
    const std::string sender = RecordValue(*record, "ReplyAddr");
    const std::string message_path = JoinPath(folder_, mail_file);
    // MailFile must be a bare name inside the queue folder. A record that breaks this, has no
    // recipient, or whose copy is missing is moved to "damaged" and never tried.
    if (!IsBareQueueFileName(mail_file) || recipient.empty() || !FileExists(message_path)) {
        MoveAside(id, IsBareQueueFileName(mail_file) ? message_path : std::string(), "record without recipient or message");
        return ItemResult::kFinished;
    }
    const auto settings = Settings();

    // Times is raised and written before the attempt, so an attempt cut short still counts; with
    // Times 2 on disk, this is attempt 3.
    const int times = RecordInt(*record, "Times", 0) + 1;
    record->Set(kQueueSection, "Times", std::to_string(times));
    if (!WriteQueueRecord(record_path, *record)) QUORVEX_ERROR_LOG("cannot write " + record_path);

    // These defaults stand when Deliver throws.
    std::string outcome = std::string(outgoing::kOutcomeCannotConnect);
    auto result = outgoing::DeliveryResult::kFailedTemporary;
    Notify(Attempt(times, sender, recipient) + " ...");
    {
        ActiveDelivery active(active_deliveries_);
        std::string envelope_sender = sender;
        // With local senders required and a local-account sender, the envelope sender becomes the
        // account's internet address when it has one. Without multi-domain, only the part before
        // '@' is looked up, so "bob@here" looks up "bob".
        if (SendersMustBeLocal(*settings) && Classify(sender) == ADDRESS_LOCAL_ACCOUNT) {
            std::string account = sender;
            if (!IsMultiDomain(*settings)) account = account.substr(0, account.find('@'));
            const std::string contact = GetAccountInterMail(account).value_or("");
            if (!contact.empty()) envelope_sender = contact;
        }
        try {
            result = Deliver(recipient, envelope_sender, message_path, outcome);
        } catch (const std::exception& error) {
            QUORVEX_ERROR_LOG(std::string("delivery: ") + error.what());
            outcome = "internal error";
            result = outgoing::DeliveryResult::kFailedTemporary;
        }
        if (result == outgoing::DeliveryResult::kDelivered) {
            RemoveItem(id, message_path);
            WriteLog(*record, message_path, times, "SUCCESS", kSuccessLogBound, true,
                     [this](const std::string& text) { Notify(text); });
            Notify(Attempt(times, sender, recipient) + " SUCCESSFULLY!");
            return ItemResult::kDelivered;
        }
    }
    // Cancelled from the transfer status window during the attempt?
    auto current = ReadQueueRecord(record_path);
    // CancelQueuedItem clears MailFile under the lock before removing files. An empty MailFile or
    // a missing record therefore means a cancel, and no retry or report follows.
    if (!current || RecordValue(*current, "MailFile").empty()) {
        RemoveItem(id, message_path);
        Notify(Attempt(times, sender, recipient) + " FAILED: removed by admin");
        return ItemResult::kFinished;
    }
    // The record as it is on disk now replaces the copy read before the attempt; Times and
    // LastSendTime are set on it again.
    record = std::move(current);
    Notify(Attempt(times, sender, recipient) + " FAILED: " + outcome);

    // Every failed attempt notes when it ended, so that no retry comes
    // before the interval whatever kind of failure it was.
    const std::uint64_t now_tick = QueueTickCount();
    record->Set(kQueueSection, "Times", std::to_string(times));
    record->Set(kQueueSection, "LastSendTime", std::to_string(now_tick));
    if (result == outgoing::DeliveryResult::kFailedTemporary) {
        // Delay adds up the time spent in temporary failures; Delay 3000 and an attempt from tick
        // 10000 to 12500 give 5500.
        const long long delay = std::strtoll(RecordValue(*record, "Delay").c_str(), nullptr, 10);
        record->Set(kQueueSection, "Delay", std::to_string(delay + static_cast<long long>(now_tick - started)));
    }
    if (ShouldRetry(result, times, settings->MaxTries)) return Requeue(id, *record, message_path, now_tick);
    return GiveUp(id, *record, message_path, times, outcome, *settings);
}

// The retry is a new id whose record copies this one, with RetryOf set to id; this item is removed
// only once that copy is published. PickNextItem then sees Times above 0 and sends it through the
// ring. If this fails, the same id goes to the ring unless it is full.
ItemResult OutgoingQueue::Requeue(int id, IniDocument& record, const std::string& message_path,
                                  std::uint64_t now_tick) {
    const std::string record_path = RecordPath(id);
    // The retry record is on disk before this one goes.
    if (WriteQueueRecord(record_path, record) &&
        Enqueue(message_path, RecordValue(record, "DestAddr"), RecordValue(record, "ReplyAddr"), &record_path, id) > 0) {
        RemoveItem(id, message_path);
    } else {
        QUORVEX_ERROR_LOG("cannot re-queue item " + std::to_string(id) + "; it waits under its own number");
        std::lock_guard guard(lock_);
        if (!retries_.full()) retries_.push({id, now_tick});
    }
    return ItemResult::kRequeued;
}

ItemResult OutgoingQueue::GiveUp(int id, IniDocument& record, const std::string& message_path, int times,
                                 const std::string& outcome, const CServerSettings& settings) {
    const std::string recipient = RecordValue(record, "DestAddr");
    const std::string sender = RecordValue(record, "ReplyAddr");
    const auto notify = [this](const std::string& text) { Notify(text); };
    // EndTime and LastResponse are written to disk first, because Park reads the record from
    // there.
    record.Set(kQueueSection, "EndTime", LogTimeStamp(std::time(nullptr)));
    record.Set(kQueueSection, "LastResponse", RecordText(outcome));
    WriteQueueRecord(RecordPath(id), record);
    // What could not be parked is not given up: the item waits for another round.
    const auto keep = [this, id] {
        QUORVEX_ERROR_LOG("cannot park queue item " + std::to_string(id) + "; it stays queued");
        std::lock_guard guard(lock_);
        if (!retries_.full()) retries_.push({id, QueueTickCount()});
        return ItemResult::kRequeued;
    };
    // A sender that IsBounceSender accepts never gets a report, whatever RouteOfReport would say.
    const ReportRoute route =
        outgoing::IsBounceSender(sender) ? ReportRoute::kNoReport : RouteOfReport(sender, Classify(sender));
    if (route == ReportRoute::kNoReport) {
        // Nobody to report to (a report itself, or mail without a sender):
        // the message is parked, never answered with another report.
        WriteLog(record, message_path, times, outcome, settings.MaxLogLine, false, notify);
        if (!Park(message_path, id)) return keep();
        RemoveItem(id, message_path);
        return ItemResult::kFinished;
    }
    const std::string report =
        JoinPath(folder_, "temp_smtp_" + std::to_string(NextQueueId(folder_, QUEUE_COUNTER_TEMP_SMTP)) + ".dat");
    if (!outgoing::BuildBounceMessage(recipient, sender, message_path, report, outcome, settings.Dominame)) {
        QUORVEX_ERROR_LOG("cannot write the non-delivery report for item " + std::to_string(id));
        ::unlink(report.c_str());
        if (!Park(message_path, id)) return keep();
        RemoveItem(id, message_path);
        return ItemResult::kFinished;
    }
    WriteLog(record, message_path, times, outcome, settings.MaxLogLine, true, notify);
    bool reported = true;
    switch (route) {
        case ReportRoute::kLocalMailbox:
            // Each route falls back to parking the report, so the item ends when any one step
            // succeeds.
            reported = DeliverLocally(sender, report) || Park(report, id);
            break;
        case ReportRoute::kOutgoing:
            // Reports travel with an empty envelope sender.
            reported = Enqueue(report, sender, "") >= 0 || Park(report, id);
            break;
        case ReportRoute::kNoReport:
        case ReportRoute::kPark:
            reported = Park(report, id);
            break;
    }
    ::unlink(report.c_str());
    // The original stays queued only when the report could be neither delivered, queued nor
    // parked.
    if (!reported) return keep();
    RemoveItem(id, message_path);
    return ItemResult::kFinished;
}

void OutgoingQueue::StartSenders(SenderOptions options) {
    std::lock_guard guard(pool_mutex_);
    // A running pool is left as it is, together with its options.
    if (!threads_.empty()) return;
    int count = options.thread_count;
    if (count < 0) {
        // A value outside kSenderThreadsRange or a missing key gives kDefaultThreads.
        count = NumberOrDefault(*ProfileFile(Settings()->ConfigIni()).Load(), "System", "MailThreadNum",
                                kDefaultThreads, kSenderThreadsRange);
    }
    if (count <= 0) count = kDefaultThreads;
    options_ = std::move(options);
    stopping_ = false;
    MakeFolders(folder_);
    // Done before any thread starts, so the first PickNextItem sees every record on disk.
    RebuildScanRange();
    // Set to the full count before the threads start, so a StopSenders right away waits for all of
    // them.
    running_ = count;
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { SenderThread(); });
}

bool OutgoingQueue::StopSenders(std::chrono::milliseconds limit) {
    std::unique_lock guard(pool_mutex_);
    if (threads_.empty()) return true;
    {
        std::lock_guard queue(lock_);
        // Setting this under lock_ means a sender between its Taking() check and its wait cannot
        // miss the notify below.
        stopping_ = true;
    }
    wakeup_.notify_all();
    const bool ended = ended_.wait_for(guard, limit, [&] { return running_.load() == 0; });
    for (std::thread& thread : threads_) {
        if (ended) thread.join();
        else thread.detach();  // still in an attempt; it ends on its own
    }
    threads_.clear();
    if (!ended) QUORVEX_ERROR_LOG("sender threads did not end in time");
    return ended;
}

}  // namespace quorvex
