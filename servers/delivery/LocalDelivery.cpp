// Local delivery: queue, refusals, forwarding, groups, filters, mailbox.
#include "servers/delivery/LocalDelivery.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "common/AsciiCase.h"
#include "common/ReplyFormat.h"
#include "common/TextHelpers.h"
#include "servers/address/AddressRules.h"
#include "servers/delivery/DeliveryReplies.h"

namespace quorvex {

std::int64_t MessageInFile::size() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

namespace {

std::optional<std::string> AccountRefusal(DeliveryDirectory& directory, const CServerSettings& settings,
                                          const std::string& account, std::string_view recipient,
                                          std::int64_t size) {
    if (directory.IsDisabled(account)) return FormatReply(kDisabledFormat, {recipient});
    const MailboxUsage usage = directory.Usage(account);
    if (usage.messages >= kMaxMailboxMessages) return std::string(kTooManyMessages);
    // The index keeps byte totals in 32-bit fields: a mailbox they cannot
    // count any further is full for good, not a store failing for ever.
    if (usage.bytes + size > kMaxFolderBytes) return FormatReply(kMailboxFullFormat, {recipient});
    if (settings.MaxMailSize != -1 && size > settings.MaxMailSize) {
        return FormatReply(kMailTooBigFormat, {recipient});
    }
    const std::int64_t quota = directory.QuotaBytes(account);
    if (quota != -1 && size + usage.bytes > quota) return FormatReply(kMailboxFullFormat, {recipient});
    return std::nullopt;
}

// One delivery of one message with everything it fans out to, in two
// steps. Planning walks the recipients, forwards and groups, checks every
// refusal, asks the filters, stages every mailbox copy (filtered ones
// included) and writes every queue copy where no sender takes it yet; a
// copy that cannot be written fails the delivery, wherever it stands.
// Running commits the mailbox copies and, once they are in place, hands
// the queue copies to the senders; what fails from then on is logged and
// nothing is taken back. Only a delivery that stayed logs its copies and
// lets the filters record theirs and send their notices.
// Within one recipient every address is handled at most once, so a group
// that lists itself, or two accounts that forward to each other, deliver
// one copy each instead of multiplying copies until the depth limit.
class Delivery {
public:
    Delivery(DeliveryDirectory& directory, DeliveryMessage& message)
        : directory_(directory), message_(message), copies_(directory.NewCopies()) {}

    // Plans the delivery to one recipient; a required one that refuses, or
    // any copy that cannot be written, fails the whole delivery (false,
    // with the reply of a refusal).
    bool PlanRecipient(std::string* reply, std::string_view tag, std::string_view recipient, std::string_view sender,
                       int depth, bool required);
    // Stages the sender's own copy into the account's folder 1.
    bool StageSentCopy(const std::string& account);
    // Commits, handing over the queue copies once the mailbox copies are
    // in place. False when the commit failed (nothing is visible then).
    bool Run(DeliveryResult& result);

private:
    enum class Kind {
        kInbox,     // a mailbox copy no filter took
        kFiltered,  // a folder copy or a drop the filters decided
        kQueue,     // a copy for the outgoing queue
        kGroup,     // the group's own line, no copy
        kSent,      // the sender's own copy, no line
    };
    // A copy decided at planning and what the steps after the commit need.
    struct Planned {
        Kind kind = Kind::kInbox;
        std::string tag, sender, recipient, account;
        std::optional<std::size_t> staged;  // its place in the set of mailbox copies
        std::unique_ptr<QueuedCopy> queued;
        FilterDecision filters;
        bool gone = false;  // it did not come about after all
    };
    static constexpr int kNoNode = -1;  // a copy whose failure nobody minds

    bool Plan(std::string* reply, std::string_view tag, std::string_view recipient, std::string_view sender,
              int depth, int node);
    bool Refuse(std::string* reply, std::string text) {
        if (reply != nullptr) *reply = std::move(text);
        return false;
    }
    void Log(std::string_view tag, std::string_view format, std::string_view sender, std::string_view recipient) {
        directory_.Log(tag, FormatReply(format, {sender, recipient}));
    }
    // A copy the server could not write: not a refusal of its address but
    // a failure of the whole message, which the sender tries again.
    bool Failed(std::string_view tag, std::string_view sender, std::string_view recipient) {
        Log(tag, "mail from %s to %s failed", sender, recipient);
        failed_ = true;
        return false;
    }
    void Count(int node) {
        if (node != kNoNode) ++node_copies_[static_cast<std::size_t>(node)];
    }
    Planned& Add(Kind kind, std::string_view tag, std::string_view sender, std::string_view recipient,
                 std::string_view account) {
        planned_.push_back({kind, std::string(tag), std::string(sender), std::string(recipient), std::string(account),
                            std::nullopt, nullptr, {}, false});
        return planned_.back();
    }
    // Stages a mailbox copy for the account: its place in the set of
    // mailbox copies, nothing when it cannot be written.
    std::optional<std::size_t> Stage(std::string_view account, int folder, bool read);
    // Plans the forwards or members of a node that must keep one copy.
    bool FanOut(std::string_view tag, const std::vector<std::string>& addresses, std::string_view sender,
                std::string_view recipient, std::string_view owner_tag, int depth, int node,
                const CServerSettings& settings);
    // The log line and the steps after the commit of a copy that stayed.
    void Finish(const Planned& planned);

    DeliveryDirectory& directory_;
    DeliveryMessage& message_;
    std::unique_ptr<MailboxCopySet> copies_;
    std::size_t staged_count_ = 0;
    std::set<std::string> seen_;
    // Per node, something that must keep at least one copy (a recipient,
    // or a forward without a local copy or a group below one): how many of
    // its addresses took the message.
    std::vector<int> node_copies_;
    std::vector<Planned> planned_;
    std::optional<std::size_t> first_copy_;  // the planned copy of the first recipient
    std::optional<std::size_t> sent_copy_;
    bool planning_first_ = false;  // the address planned is the first recipient itself
    bool failed_ = false;          // a copy could not be written
};

bool Delivery::PlanRecipient(std::string* reply, std::string_view tag, std::string_view recipient,
                             std::string_view sender, int depth, bool required) {
    seen_.clear();
    int node = kNoNode;
    if (required) {
        node = static_cast<int>(node_copies_.size());
        node_copies_.push_back(0);
    }
    planning_first_ = required && node_copies_.size() == 1;
    const bool planned = Plan(reply, tag, recipient, sender, depth, node);
    return (planned || !required) && !failed_;
}

std::optional<std::size_t> Delivery::Stage(std::string_view account, int folder, bool read) {
    bool staged = false;
    if (const auto text = message_.text()) {
        staged = copies_->StageText(account, *text, folder, read);
    } else if (const std::string* path = message_.File()) {
        staged = copies_->StageFile(account, *path, folder, read);
    }
    if (!staged) return std::nullopt;
    return staged_count_++;
}

bool Delivery::StageSentCopy(const std::string& account) {
    const auto staged = Stage(account, 1, true);
    if (!staged) return false;
    sent_copy_ = planned_.size();
    Add(Kind::kSent, {}, {}, {}, account).staged = staged;
    return true;
}

bool Delivery::FanOut(std::string_view tag, const std::vector<std::string>& addresses, std::string_view sender,
                      std::string_view recipient, std::string_view owner_tag, int depth, int node,
                      const CServerSettings& settings) {
    const int fan = static_cast<int>(node_copies_.size());
    node_copies_.push_back(0);
    int tried = 0;
    for (const std::string& address : addresses) {
        if (failed_) break;
        ++tried;
        if (directory_.ClassifyAddress(address) != ADDRESS_LOCAL_UNKNOWN || settings.SendOutIfAbsent != 0) {
            Plan(nullptr, tag, address, recipient, depth + 1, fan);
        }
    }
    if (failed_ || (tried > 0 && node_copies_[static_cast<std::size_t>(fan)] == 0)) {
        Log(owner_tag, "mail from %s to %s failed", sender, recipient);
        return false;
    }
    Count(node);
    return true;
}

bool Delivery::Plan(std::string* reply, std::string_view tag, std::string_view recipient, std::string_view sender,
                    int depth, int node) {
    const bool first = planning_first_;
    planning_first_ = false;
    if (depth >= kMaxDeliveryDepth) return false;
    if (!seen_.insert(AsciiLowerCase(recipient)).second) return true;
    const auto settings = directory_.Settings();

    if (directory_.ClassifyAddress(recipient) != ADDRESS_LOCAL_ACCOUNT) {
        const std::string* file = message_.File();
        auto queued = file ? directory_.Queue().Stage(*file, recipient, sender) : nullptr;
        if (!queued) return Failed(tag, sender, recipient);
        Add(Kind::kQueue, tag, sender, recipient, {}).queued = std::move(queued);
        Count(node);
        return true;
    }
    const std::string account = AccountOfAddress(recipient, *settings);
    if (auto refusal = AccountRefusal(directory_, *settings, account, recipient, message_.size())) {
        return Refuse(reply, std::move(*refusal));
    }

    bool keep_local = true;
    std::vector<std::string> forwards;
    if (const auto forwarding = directory_.Forwarding(account); forwarding && forwarding->enabled) {
        keep_local = forwarding->leave_copy_local;
        for (const auto& entry : forwarding->entries)
            for (const auto& address : SplitList(entry)) forwards.push_back(address);
    }
    if (!keep_local) return FanOut("MailForward", forwards, sender, recipient, tag, depth, node, *settings);
    for (const std::string& address : forwards) {
        if (directory_.ClassifyAddress(address) != ADDRESS_LOCAL_UNKNOWN || settings->SendOutIfAbsent != 0) {
            Plan(nullptr, "MailForward", address, recipient, depth + 1, kNoNode);
        }
    }
    if (failed_) return Failed(tag, sender, recipient);

    if (directory_.IsGroup(account)) {
        // The group's own line keeps its place before its members' lines.
        const std::size_t line = planned_.size();
        Add(Kind::kGroup, tag, sender, recipient, account);
        std::vector<std::string> members;
        for (std::string member : directory_.GroupMembers(account)) {
            if (member.find('@') == std::string::npos) member += "@" + settings->Dominame;
            members.push_back(std::move(member));
        }
        const bool fanned = FanOut("MailGroup", members, sender, recipient, tag, depth, node, *settings);
        planned_[line].gone = !fanned;
        return fanned;
    }
    // The quota checked above is held for this copy until it is stored, so
    // that deliveries at once cannot pass it together.
    switch (copies_->Reserve(account, message_.size(), directory_.QuotaBytes(account))) {
        case MailboxHold::kHeld: break;
        case MailboxHold::kNoRoom: return Refuse(reply, FormatReply(kMailboxFullFormat, {recipient}));
        case MailboxHold::kBusy: return Refuse(reply, FormatReply(kMailboxFullForNowFormat, {recipient}));
        case MailboxHold::kUnreadable:
            // A damaged index: the store fails for now, and the sender
            // tries again later.
            return Failed(tag, sender, recipient);
    }
    FilterDecision filters;
    if (directory_.HasFilters(account)) filters = directory_.DecideFilters(account, message_);
    if (filters.outcome == FilterOutcome::kStoreFailed) return Failed(tag, sender, recipient);
    const Kind kind = filters.outcome == FilterOutcome::kTaken ? Kind::kFiltered : Kind::kInbox;
    std::optional<std::size_t> staged;
    // A folder copy goes unread into the mailbox's second slot; a drop
    // stages nothing.
    if (kind == Kind::kInbox || filters.folder) {
        staged = Stage(account, kind == Kind::kFiltered ? 1 : 0, false);
        if (!staged) return Failed(tag, sender, recipient);
    }
    if (first) first_copy_ = planned_.size();
    Planned& copy = Add(kind, tag, sender, recipient, account);
    copy.staged = staged;
    copy.filters = std::move(filters);
    Count(node);
    return true;
}

void Delivery::Finish(const Planned& p) {
    switch (p.kind) {
    case Kind::kQueue:
        Log(p.tag, "mail from %s to %s in queue.", p.sender, p.recipient);
        return;
    case Kind::kGroup:
        Log(p.tag, "mail from %s to %s successfully", p.sender, p.recipient);
        return;
    case Kind::kSent:
        return;
    case Kind::kInbox:
    case Kind::kFiltered:
        break;
    }
    const std::string uid = p.staged ? copies_->Uid(*p.staged) : std::string();
    if (p.staged && uid.empty()) {
        // Its mailbox's index could not be put in place (logged by the
        // store) after another mailbox's was: the others keep theirs.
        Log(p.tag, "mail from %s to %s failed", p.sender, p.recipient);
        return;
    }
    const bool filtered = p.kind == Kind::kFiltered;
    Log(p.tag, filtered ? "mail from %s to %s filter" : "mail from %s to %s successfully", p.sender, p.recipient);
    directory_.AccountChanged(p.account);
    if (p.filters.folder || p.filters.notice) directory_.CompleteFilters(p.account, p.filters, uid);
}

bool Delivery::Run(DeliveryResult& result) {
    // Queue copies reach the senders once the mailbox copies are in place,
    // before the folders are flushed. A client may have a copy by then:
    // one that cannot be handed over is logged, and the message stays.
    // Without any, the mailbox copies are committed alone (a store for one
    // mailbox then shares the index rewrite of other deliveries).
    std::function<void()> publish;
    if (std::any_of(planned_.begin(), planned_.end(), [](const Planned& p) { return p.queued != nullptr; })) {
        publish = [this] {
            for (Planned& p : planned_) {
                if (!p.queued || p.queued->Publish()) continue;
                p.gone = true;
                Log(p.tag, "mail from %s to %s failed", p.sender, p.recipient);
            }
        };
    }
    if (!copies_->Commit(publish)) {
        for (const Planned& p : planned_)
            if (p.staged && !p.recipient.empty()) Log(p.tag, "mail from %s to %s failed", p.sender, p.recipient);
        return false;
    }
    for (const Planned& p : planned_)
        if (!p.gone) Finish(p);
    if (first_copy_ && planned_[*first_copy_].staged) result.uid = copies_->Uid(*planned_[*first_copy_].staged);
    if (sent_copy_) result.sent_uid = copies_->Uid(*planned_[*sent_copy_].staged);
    return true;
}

}  // namespace

std::optional<std::string> RecipientRefusal(DeliveryDirectory& directory, std::string_view recipient,
                                            std::int64_t size) {
    if (directory.ClassifyAddress(recipient) != ADDRESS_LOCAL_ACCOUNT) return std::nullopt;
    const auto settings = directory.Settings();
    return AccountRefusal(directory, *settings, AccountOfAddress(recipient, *settings), recipient, size);
}

DeliveryResult DeliverToAll(DeliveryDirectory& directory, const DeliveryRequest& request, DeliveryMessage& message,
                            int depth) {
    DeliveryResult result;
    Delivery delivery(directory, message);
    for (const std::string& copy : request.copies) {
        if (!delivery.PlanRecipient(nullptr, request.tag, copy, request.sender, depth, false)) return result;
    }
    for (const std::string& recipient : request.recipients) {
        if (!delivery.PlanRecipient(&result.reply, request.tag, recipient, request.sender, depth, true)) return result;
    }
    if (!request.sent_copy_account.empty() && !delivery.StageSentCopy(request.sent_copy_account)) {
        result.sent_copy_failed = true;
        return result;
    }
    result.delivered = delivery.Run(result);
    return result;
}

bool DeliverToRecipient(DeliveryDirectory& directory, std::string* reply, std::string_view tag,
                        std::string_view recipient, std::string_view sender, DeliveryMessage& message,
                        std::string* uid, int depth) {
    DeliveryRequest request;
    request.tag = tag;
    request.sender = sender;
    request.recipients.emplace_back(recipient);
    DeliveryResult result = DeliverToAll(directory, request, message, depth);
    if (reply != nullptr) *reply = result.reply;
    if (result.delivered && uid != nullptr && uid->empty()) *uid = result.uid;
    return result.delivered;
}

bool DeliverToRecipient(DeliveryDirectory& directory, std::string* reply, std::string_view tag,
                        std::string_view recipient, std::string_view sender, const std::string& file,
                        std::string* uid, int depth) {
    MessageInFile message(file);
    return DeliverToRecipient(directory, reply, tag, recipient, sender, message, uid, depth);
}

}  // namespace quorvex
