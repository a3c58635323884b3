// Forwarding and group lists in maillist.ini.
#include "mailmodel/account/EmailForward.h"

#include <algorithm>

#include "mailmodel/account/AccountSettingsFile.h"

namespace quorvex {

namespace {

// Length is counted in bytes. An empty text passes here; only AddAddress refuses it.
bool IsListEntry(std::string_view text) { return text.size() <= kMaxListEntryLength && IsStorableValue(text); }

// Keys are numbered from 1: Numbered("EmailAddress", 3) gives "EmailAddress3".
std::string Numbered(std::string_view key, int number) { return std::string(key) + std::to_string(number); }

}  // namespace

// The list is cleared before anything else. After a failed load it is empty, while account_ and
// both switches keep their earlier values.
bool CEmailForward::Load(std::string_view account) {
    addresses_.clear();
    const auto doc = LoadAccountSettings(account);
    if (!doc) return false;
    account_ = account;
    const int count =
        std::clamp(ReadAccountNumber(*doc, account, "EmailForward", "Count", 0, kAnyNumber), 0, kMaxForwardAddresses);
    LeaveCopyLocal = ReadAccountNumber(*doc, account, "EmailForward", "LeaveCopyLocal", 1, kSwitchRange);
    // This switch lives in the lowercase "system" section, and Save writes it back there.
    EnableForwardMailAddresses = ReadAccountNumber(*doc, account, "system", "EnableForwardMailAddresses", 0, kSwitchRange);
    for (int i = 1; i <= count; ++i)
        addresses_.push_back(ReadValue(*doc, "EmailForward", Numbered("EmailAddress", i), kMaxListEntryLength));
    return true;
}

// Writes to whatever account_ holds, so Load or SetAccount must come first. Count follows the
// vector's size. Numbered keys above it from a longer earlier list stay in the file, but Load
// never reads past Count.
bool CEmailForward::Save() {
    return EditAccountSettings(account_, [&](IniDocument& doc) {
        bool ok = doc.Set("EmailForward", "LeaveCopyLocal", LeaveCopyLocal ? "1" : "0") &&
                  doc.Set("EmailForward", "Count", std::to_string(addresses_.size()));
        for (std::size_t i = 0; ok && i < addresses_.size(); ++i)
            ok = doc.Set("EmailForward", Numbered("EmailAddress", static_cast<int>(i + 1)), addresses_[i]);
        // The && chain stops at the first failed Set. The lambda then returns false and the edit
        // reports failure.
        return ok && doc.Set("system", "EnableForwardMailAddresses", EnableForwardMailAddresses ? "1" : "0");
    });
}

bool CEmailForward::AddAddress(std::string_view text) {
    if (GetCount() >= kMaxForwardAddresses || text.empty() || !IsListEntry(text)) return false;
    addresses_.emplace_back(text);
    return true;
}

bool CEmailForward::DeleteAddress(int index) {
    if (index < 0 || index >= GetCount()) return false;
    // Later addresses shift down one place, so their indices drop by one.
    addresses_.erase(addresses_.begin() + index);
    return true;
}

bool CEmailForward::SetAddress(int index, std::string_view text) {
    if (index < 0 || index >= GetCount() || !IsListEntry(text)) return false;
    addresses_[static_cast<std::size_t>(index)] = text;
    return true;
}

std::optional<std::string> CEmailForward::GetAddress(int index) const {
    if (index < 0 || index >= GetCount()) return std::nullopt;
    return addresses_[static_cast<std::size_t>(index)];
}

bool CEmailGroup::LoadMembers(std::string_view account, std::vector<std::string>& members, int& count) const {
    // Count is set to 0 first, so a failed load reports 0. A stored count outside 1..128 is
    // reported as read, while `members` is left untouched.
    count = 0;
    const auto doc = LoadAccountSettings(account);
    if (!doc) return false;
    count = ReadAccountNumber(*doc, account, "EmailGroup", "Count", 0, kAnyNumber);
    if (count < 1 || count > kMaxGroupMembers) return false;
    members.clear();
    for (int i = 1; i <= count; ++i)
        members.push_back(ReadValue(*doc, "EmailGroup", Numbered("Member", i), kMaxListEntryLength));
    return true;
}

bool CEmailGroup::SaveMembers(std::string_view account, const std::vector<std::string>& members, int count) const {
    // `count` may be smaller than members.size(); members past it are not written.
    if (count < 0 || count > kMaxGroupMembers || static_cast<std::size_t>(count) > members.size()) return false;
    // Every member is checked before the edit starts, so a refusal leaves the file unchanged.
    if (!std::all_of(members.begin(), members.begin() + count, IsListEntry)) return false;
    return EditAccountSettings(account, [&](IniDocument& doc) {
        bool ok = true;
        for (int i = 0; ok && i < count; ++i)
            ok = doc.Set("EmailGroup", Numbered("Member", i + 1), members[static_cast<std::size_t>(i)]);
        return ok && doc.Set("EmailGroup", "Count", std::to_string(count));
    });
}

}  // namespace quorvex
