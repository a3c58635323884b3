// Wiring of SMTP sessions and local delivery to the server's subsystems.
#include "app/ServerSmtpServices.h"

#include <unistd.h>

#include "common/AccountName.h"
#include "common/ErrorLog.h"
#include "common/NumberedSpool.h"
#include "common/Paths.h"
#include "mailmodel/account/AccountConfig.h"
#include "mailmodel/account/AccountList.h"
#include "mailmodel/account/EmailForward.h"
#include "mailmodel/autoreply/EmailAutoReply.h"
#include "mailmodel/store/MailStore.h"
#include "mailmodel/store/MailboxCopySet.h"
#include "servers/address/AddressRules.h"
#include "servers/address/QueueCounters.h"
#include "app/ServerFilterServices.h"
#include "servers/filters/VirusScan.h"
#include "servers/logs/ServerLogs.h"
#include "servers/queue/OutgoingQueue.h"
#include "servers/smtp/SmtpAccessRules.h"

namespace quorvex::smtp {

// Returns whichever settings object is current at the call. The shared pointer keeps that version
// alive for the caller even if newer settings are published meanwhile.
std::shared_ptr<const CServerSettings> ServerSmtpServices::Settings() { return quorvex::Settings(); }

// A classify hook set in hooks_ takes precedence. An empty hook falls back to the program-wide
// classification.
int ServerSmtpServices::ClassifyAddress(std::string_view address) {
    return hooks_.classify_address ? hooks_.classify_address(address) : quorvex::ClassifyAddress(address);
}

// The default takes the next number from the queue folder's counter kept for temporary SMTP files.
int ServerSmtpServices::NextTempNumber() {
    return hooks_.next_temp_number ? hooks_.next_temp_number() : NextQueueId(queue_.folder(), QUEUE_COUNTER_TEMP_SMTP);
}

// The name check runs first, so a malformed name is turned away without consulting the account
// list.
bool ServerSmtpServices::AccountExists(std::string_view account) {
    return IsValidAccountName(account) && Accounts().Exists(account);
}

// An account with no inter-mail value gives an empty string, so callers see no difference between
// absent and empty.
std::string ServerSmtpServices::AccountInterMail(std::string_view account) {
    return GetAccountInterMail(account).value_or("");
}

// The folder is created before numbering so that a missing queue folder does not fail the later
// write. For example, number 42 gives the prefix followed by "42.dat" inside the queue folder.
// RemoveLeftoverSpoolFiles clears this same pattern at the next start.
std::string ServerSmtpServices::NewTempMessagePath() {
    MakeFolders(queue_.folder());
    const int number = NextTempNumber();
    return JoinPath(queue_.folder(), std::string(kSpoolFilePrefix) + std::to_string(number) + ".dat");
}

// Peers recognised as web-mail are logged under the label "WebMail" instead of their address.
void ServerSmtpServices::Log(std::string_view peer, std::string_view text) {
    const std::string_view shown = IsWebMailAddress(peer) != 0 ? std::string_view("WebMail") : peer;
    WriteSmtpLog(CurrentLogSettings(), shown, text, notices_);
}

void ServerSmtpServices::ScanForViruses(const std::string& path) { ScanMailForViruses(path, *Settings()); }

std::optional<std::string> ServerSmtpServices::Refusal(std::string_view recipient, DeliveryMessage& message) {
    return RecipientRefusal(*this, recipient, message.size());
}

// The sent-copy id is filled in only when delivery succeeded and a sent-copy account was named.
// The uid text is parsed as decimal, so "17" becomes 17, and text that is not a number becomes 0.
DeliveryOutcome ServerSmtpServices::Deliver(const DeliveryRequest& request, DeliveryMessage& message) {
    const DeliveryResult result = DeliverToAll(*this, request, message);
    DeliveryOutcome outcome{result.delivered, result.reply, result.sent_copy_failed, {}};
    if (result.delivered && !request.sent_copy_account.empty()) {
        outcome.sent_copy_id = FormatMailUid(Accounts().StoredName(request.sent_copy_account),
                                             static_cast<std::uint32_t>(std::strtoul(result.sent_uid.c_str(), nullptr, 10)));
    }
    return outcome;
}

std::unique_ptr<MailboxCopySet> ServerSmtpServices::NewCopies() { return NewAccountMailboxCopies(); }

void ServerSmtpServices::SendAutoReply(std::string_view account, std::string_view sender, DeliveryMessage& message) {
    const std::string stored = Accounts().StoredName(account);
    // The original is read for its header only when a reply may go out.
    EmailAutoReply settings;
    AutoReplySettings wanted;
    // An empty sender, settings that cannot be loaded, or a disabled reply all end here before the
    // message file is touched.
    if (sender.empty() || !settings.Load(stored) || !settings.GetSettings(wanted) || wanted.Enable == 0) return;
    const std::string* path = message.File();
    if (!path) return;
    AutoReplyDelivery delivery;
    delivery.next_temp_number = [this] { return NextTempNumber(); };
    // The reply goes out with an empty envelope sender: nothing answers it.
    delivery.deliver = [this](std::string_view recipient, const std::string& file) {
        std::string reply;
        return DeliverToRecipient(*this, &reply, "AutoReply", recipient, "", file, nullptr);
    };
    // A fresh EmailAutoReply object does the sending. The one loaded above only checked whether
    // replies are enabled.
    EmailAutoReply().SendAutoReply(stored, sender, *path, delivery);
}

bool ServerSmtpServices::IsDisabled(std::string_view account) { return Accounts().IsDisabled(account); }
bool ServerSmtpServices::IsGroup(std::string_view account) { return Accounts().IsGroup(account) != 0; }

// Totals that cannot be read give a default-constructed usage.
MailboxUsage ServerSmtpServices::Usage(std::string_view account) {
    const auto totals = ReadMailboxTotals(Accounts().StoredName(account));
    if (!totals) return {};
    return {totals->messages, totals->bytes};
}

// The no-limit marker becomes -1, and every other quota passes through as a signed byte count.
std::int64_t ServerSmtpServices::QuotaBytes(std::string_view account) {
    const std::uint64_t quota = Accounts().GetQuotaBytes(account);
    return quota == kNoQuotaLimit ? -1 : static_cast<std::int64_t>(quota);
}

std::optional<ForwardingList> ServerSmtpServices::Forwarding(std::string_view account) {
    CEmailForward forward;
    if (!forward.Load(Accounts().StoredName(account))) return std::nullopt;
    ForwardingList list;
    list.enabled = forward.EnableForwardMailAddresses != 0;
    list.leave_copy_local = forward.LeaveCopyLocal != 0;
    // An address that cannot be read at an index is kept as an empty entry, so the list keeps one
    // entry per stored position.
    for (int i = 0; i < forward.GetCount(); ++i) list.entries.push_back(forward.GetAddress(i).value_or(""));
    return list;
}

std::vector<std::string> ServerSmtpServices::GroupMembers(std::string_view group) {
    std::vector<std::string> members;
    int count = 0;
    // A failed load gives an empty member list. The count filled in by LoadMembers is not used.
    if (!CEmailGroup().LoadMembers(Accounts().StoredName(group), members, count)) return {};
    return members;
}

bool ServerSmtpServices::HasFilters(std::string_view account) {
    return MailFiltersMayTake(*Settings(), Accounts().StoredName(account));
}

FilterDecision ServerSmtpServices::DecideFilters(std::string_view account, DeliveryMessage& message) {
    // Asked only after HasFilters said some filter may look.
    const std::string* path = message.File();
    // With no file on disk, the filters cannot read the message, so the decision is kStoreFailed
    // with every other field empty.
    if (!path) return {FilterOutcome::kStoreFailed, std::nullopt, {}, std::nullopt};
    ServerFilterServices filters;
    return DecideMailFilters(filters, Accounts().StoredName(account), *path);
}

void ServerSmtpServices::CompleteFilters(std::string_view account, const FilterDecision& decision,
                                         std::string_view uid) {
    ServerFilterServices filters;
    // Each call builds its own ServerFilterServices. The decision and the stored uid passed in
    // carry what finishing needs.
    CompleteMailFilters(filters, Accounts().StoredName(account), decision, uid);
}

void ServerSmtpServices::AccountChanged(std::string_view account) {
    // The stored form of the name is posted, so receivers see the account as the list stores it.
    notices_.Post(NoticeId::WM_UPDATE_ACCOUNT, Accounts().StoredName(account));
}

bool DeliverReportLocally(NoticeSink& notices, OutgoingQueue& queue, std::string_view recipient,
                          const std::string& report) {
    // A short-lived services object over the given notice sink and queue delivers the report under
    // the "MailUndeliverable" label with an empty envelope sender.
    ServerSmtpServices services(notices, queue);
    std::string reply;
    return DeliverToRecipient(services, &reply, "MailUndeliverable", recipient, "", report, nullptr, 1);
}

int RemoveLeftoverSpoolFiles(const std::string& queue_folder) {
    // Both the SMTP spool files and the auto-reply temporaries are removed, matched by prefix and
    // the ".dat" suffix. The returned count is what the startup log reports.
    return RemoveNumberedFiles(queue_folder, {{kSpoolFilePrefix, ".dat"}, {kAutoReplyTempPrefix, ".dat"}});
}

}  // namespace quorvex::smtp
