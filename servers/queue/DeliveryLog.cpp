// The delivery log.
#include "servers/queue/DeliveryLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "common/AtomicFile.h"
#include "common/IniDocument.h"
#include "common/LogText.h"
#include "common/Paths.h"
#include "common/UniqueFd.h"
#include "servers/logs/DailyLog.h"
#include "servers/queue/QueueRecord.h"

namespace quorvex {

namespace {

// The file starts with a fixed-width MsgCount, so the count can be rewritten in place without
// reformatting the file.
constexpr std::string_view kHeaderStart = "[System]\r\nMsgCount=";
// The size of a file that holds only its header: the start, the counter digits and CR LF.
constexpr std::size_t kHeaderSize = kHeaderStart.size() + kFixedCounterDigits + 2;

// The mutex is never destroyed, so it stays usable for writes made while other statics are being
// destroyed.
std::mutex& SendLogLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Highest numbered section of the file the log wrote last, so that the
// common case (a new section) needs no read of the whole file.
struct SectionMemo {
    std::string path;
    long long highest = -1;
};

// Only names of 1 to 9 digits count, so std::stoll cannot overflow, and "System" and other names
// are ignored. The result is 0 when no numbered section exists.
long long HighestSection(const IniDocument& doc) {
    long long highest = 0;
    for (const std::string& name : doc.SectionNames()) {
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        highest = std::max(highest, std::stoll(name));
    }
    return highest;
}

void SetRecord(IniDocument& doc, const std::string& section, const DeliveryLogRecord& record,
               const std::string& end_time) {
    doc.Set(section, "BeginTime", record.begin_time);
    // The addresses and the reply come from peers: no byte of theirs
    // reaches the log as a control character or as text that is not UTF-8.
    doc.Set(section, "DestAddr", EscapeLogText(record.dest_addr));
    doc.Set(section, "ReplyAddr", EscapeLogText(record.reply_addr));
    doc.Set(section, "MailFile", RecordText(record.mail_file));
    doc.Set(section, "EndTime", end_time);
    doc.Set(section, "Times", std::to_string(record.times));
    doc.Set(section, "LastResponse", EscapeLogText(record.last_response));
}

}  // namespace

// Names the file "Internetsendlog", then the local date of `day` as year, month and day digits,
// then ".txt".
std::string DeliveryLogPath(const std::string& folder, std::time_t day) {
    std::tm local{};
    ::localtime_r(&day, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return JoinPath(folder, std::string("Internetsendlog") + date + ".txt");
}

// The result tells whether the count started again at `bound`, even when the write that followed
// failed. *written tells whether the record was stored. Each record goes to section count + 1 of
// the file for begin_day.
bool WriteDeliveryLog(const std::string& folder, int bound, const DeliveryLogRecord& record, std::time_t begin_day,
                      std::time_t now, bool* written) {
    static SectionMemo memo;
    if (written != nullptr) *written = false;
    std::lock_guard guard(SendLogLock());
    MakeFolders(folder);
    const std::string path = DeliveryLogPath(folder, begin_day);
    const std::string end_time = LogTimeStamp(now);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) return false;
    // A new file first gets its header with count 0. st_size is moved past that header, so the
    // append below lands after it.
    if (info.st_size == 0) {
        if (!WriteFullyAt(fd.get(), std::string(kHeaderStart) + FixedCounterDigits(0) + "\r\n", 0)) return false;
        info.st_size = static_cast<off_t>(kHeaderSize);
        memo = {path, 0};
    }
    // A negative result means the header is not in the fixed layout. The whole file is then parsed
    // and MsgCount read from it, 0 when absent.
    long long count = ReadFixedCounter(fd.get(), kHeaderStart);
    const bool fixed = count >= 0;
    std::optional<IniDocument> doc;
    // The whole file is also read when the memo is about another file: the first write of a run or
    // of a new day.
    if (!fixed || memo.path != path) {
        doc = ReadQueueRecord(path);
        if (!doc) return false;
        if (!fixed) count = ParseProfileInt(doc->Find("System", "MsgCount").value_or(""), 0);
        memo = {path, HighestSection(*doc)};
    }
    bool restarted = false;
    // Example: with bound 500 and count 500, the count starts again and section "1" is written,
    // which already exists, so the overwrite branch replaces it.
    if (bound > 0 && count >= bound) {
        count = 0;
        restarted = true;
    }
    const long long n = count + 1;
    const std::string section = std::to_string(n);
    if (fixed && n > memo.highest) {
        // A new section: append it, then count it.
        IniDocument added;
        SetRecord(added, section, record, end_time);
        // The section is appended before the counter is raised, so the count never names a section
        // that was not written.
        if (!WriteFullyAt(fd.get(), added.Format(), info.st_size) ||
            !WriteFullyAt(fd.get(), FixedCounterDigits(n), static_cast<off_t>(kHeaderStart.size())))
            return restarted;
    } else {
        // An overwrite of an old section (or a file in another layout).
        if (!doc) doc = ReadQueueRecord(path);
        if (!doc) return restarted;
        doc->Set("System", "MsgCount", FixedCounterDigits(n));
        SetRecord(*doc, section, record, end_time);
        // The descriptor is closed before the whole file is replaced through AtomicWriteFile.
        fd.reset();
        if (!AtomicWriteFile(path, doc->Format())) return restarted;
    }
    // Kept after an overwrite too, so that later counts up to the highest section still take the
    // overwrite branch.
    memo.highest = std::max(memo.highest, n);
    if (written != nullptr) *written = true;
    return restarted;
}

}  // namespace quorvex
