/*
 * Keeps the group dialog's two name lists apart and sorted, and stores a group with its members.
 * Load splits the account names into members (without duplicates by case, capped at
 * kMaxGroupMembers) and others, leaving out the group itself. Add, Remove and their All forms move
 * names between the lists through TakeOut and Merge, so the receiving list is re-sorted with
 * NameOrder after every move. SaveGroup does not use the model: it stores the record for the names
 * it is handed, then writes the member list.
 */
#include "gui/logic/account/GroupEditModel.h"

#include <algorithm>
#include <set>

#include "common/AccountName.h"
#include "common/AsciiCase.h"
#include "gui/logic/account/AccountNameCheck.h"
#include "gui/logic/account/BasicInfoForm.h"
#include "gui/support/AccountTexts.h"
#include "mailmodel/account/EmailForward.h"
#include "mailmodel/provision/AccountProvision.h"

namespace quorvex::gui {

namespace {

// The test goes through SameName, so names that differ only in case count as one. Load uses it
// both to drop duplicate members and to keep members out of the other list.
bool Contains(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

// Takes the entries at `positions` out of `from`, first to last.
std::vector<std::string> TakeOut(std::vector<std::string>& from, std::vector<int> positions, std::size_t limit) {
    // The positions are gathered in a set, so their order and any repeats do not matter, and
    // positions outside `from` are dropped. For example, {2, 0, 2, 9} on a list of three chooses 0
    // and 2.
    std::set<int> chosen;
    for (const int p : positions) {
        if (p >= 0 && static_cast<std::size_t>(p) < from.size()) chosen.insert(p);
    }
    std::vector<std::string> taken;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < from.size(); ++i) {
        // Only the first `limit` chosen entries, in list order, are taken; the rest stay. For
        // example, with limit 1 and {0, 2} chosen, entry 0 moves and entry 2 stays.
        if (chosen.count(static_cast<int>(i)) != 0 && taken.size() < limit) taken.push_back(from[i]);
        else kept.push_back(from[i]);
    }
    // After the swap, `from` holds only the entries that were not taken, in their old order.
    from.swap(kept);
    return taken;
}

void Merge(std::vector<std::string>& into, const std::vector<std::string>& names) {
    into.insert(into.end(), names.begin(), names.end());
    // The names are appended and the whole list is sorted again, so both lists stay in NameOrder
    // after every move.
    std::sort(into.begin(), into.end(), NameOrder);
}

// The account name check's refusal, said of a group.
std::string_view GroupNameText(std::string_view refusal) {
    // Each account-name refusal key is paired with its group wording. A key that is not in the
    // table is returned unchanged.
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kTextNameCharacters, kTextGroupNameCharacters}, {kTextNameNeedsDomain, kTextGroupNameNeedsDomain},
        {kTextNameEmpty, kTextGroupNameEmpty},           {kTextNameExists, kTextGroupNameExists},
        {kTextNameTooLong, kTextGroupNameTooLong},
    };
    for (const auto& [account, group] : texts) {
        if (refusal == account) return group;
    }
    return refusal;
}

}  // namespace

bool NameOrder(const std::string& a, const std::string& b) {
    // Names that differ beyond case are ordered without regard to case. Names equal but for case
    // fall back to byte order, so "Bob" comes before "bob" and sorting is deterministic.
    if (!SameName(a, b)) return LessNoCase(a, b);
    return a < b;
}

void GroupEditModel::Load(const std::vector<std::string>& accounts, std::string_view group,
                          const std::vector<std::string>& members) {
    members_.clear();
    for (const std::string& member : members) {
        // Empty names, names repeated in another case and names past the cap are skipped. The
        // first spelling seen is the one kept.
        if (!member.empty() && !Contains(members_, member) && members_.size() < kMaxGroupMembers)
            members_.push_back(member);
    }
    others_.clear();
    for (const std::string& name : accounts) {
        if (!SameName(name, group) && !Contains(members_, name)) others_.push_back(name);
    }
    std::sort(members_.begin(), members_.end(), NameOrder);
    std::sort(others_.begin(), others_.end(), NameOrder);
}

bool GroupEditModel::Add(std::vector<int> positions) {
    // `room` is how many more members fit; the min keeps the unsigned subtraction from wrapping
    // below zero.
    const std::size_t room = kMaxGroupMembers - std::min<std::size_t>(members_.size(), kMaxGroupMembers);
    std::set<int> wanted(positions.begin(), positions.end());
    // `wanted` counts the distinct valid positions only for the return value; TakeOut filters the
    // positions on its own.
    std::erase_if(wanted, [&](int p) { return p < 0 || static_cast<std::size_t>(p) >= others_.size(); });
    Merge(members_, TakeOut(others_, std::move(positions), room));
    // The result is false when more was asked for than fitted. For example, with room 2 and three
    // positions chosen, two names move and Add returns false.
    return wanted.size() <= room;
}

void GroupEditModel::Remove(std::vector<int> positions) {
    // The limit is the whole member list, so every valid chosen member moves back.
    Merge(others_, TakeOut(members_, std::move(positions), members_.size()));
}

bool GroupEditModel::AddAll() {
    std::vector<int> all(others_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    // Every position goes through Add, so the member cap and its false result apply here too.
    return Add(std::move(all));
}

void GroupEditModel::RemoveAll() {
    // No cap applies in this direction: all members go back to the others.
    Merge(others_, members_);
    members_.clear();
}

GroupSave SaveGroup(const GroupFields& fields, bool is_new, const std::vector<std::string>& members,
                    const CServerSettings& settings, const AccountList& accounts) {
    // The member count is checked before any record is read or written.
    if (members.size() > static_cast<std::size_t>(kMaxGroupMembers)) return {false, kTextGroupFull};
    AccountRecord record;
    if (is_new) {
        const std::string_view refusal = CheckNewAccountName(fields.name, settings, accounts);
        // The refusal is reworded for a group and marks the name field for correction.
        if (!refusal.empty()) return {false, GroupNameText(refusal), true};
        record.IsGroup = 1;
        record.Name = fields.name;
        record.UserName = std::string(kTextGroupUserName);
        record.TimeStamp = AccountTimeStampNow();
    } else if (!LoadAccount(fields.name, record)) {
        return {false, kTextAccountGone};
    }
    record.Disabled = fields.disabled ? 1 : 0;
    // The description is flattened to one line and cut to kMaxAccountText.
    record.Comment = SingleLineText(fields.description).substr(0, kMaxAccountText);
    const AccountStoreResult result = StoreAccount(
        fields.name, record, is_new ? AccountStoreMode::kCreateOnly : AccountStoreMode::kUpdateOnly);
    if (result != AccountStoreResult::kStored) {
        return {false, GroupNameText(AccountStoreMessage(result)), RefusedField(result) == BasicInfoField::kName};
    }
    // Members are written only once the record itself is stored.
    if (!CEmailGroup().SaveMembers(fields.name, members, static_cast<int>(members.size())))
        return {false, kTextMembersNotSaved};
    return {true, {}};
}

}  // namespace quorvex::gui
