// Mail filter rules and their file.
#include "servers/filters/EmailFilter.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "common/SettingRanges.h"
#include "mailmodel/account/AccountFolders.h"

namespace quorvex {

namespace {

// Gives the rule file's path inside the account's folder, or nullopt when the account has no
// folder path, in which case both Load and Save return false.
std::optional<std::string> RulePath(std::string_view account) {
    const auto folder = GetAccountFolderPath(account);
    if (!folder) return std::nullopt;
    return JoinPath(*folder, kEmailFilterFile);
}

// Builds the numbered key of one rule. For example, Key("Subject", 3) gives "Subject3", and the
// file numbers its rules from 1.
std::string Key(std::string_view name, int n) { return std::string(name) + std::to_string(n); }

// A rule's byte: a value beyond one byte is named in the error log, never
// read as another action or folder.
unsigned char Byte(const IniDocument& doc, const std::string& path, const std::string& key, int default_value) {
    return static_cast<unsigned char>(LoggedNumber(doc, path, "EmailFilter", key, default_value, kRuleByteRange));
}

}  // namespace

// A rule matches only when it is enabled and has at least one active condition, meaning a compare
// byte of 0 and non-empty text. Each active text must appear in its field, ignoring ASCII case.
// For example, a Subject of "sale" with an empty From matches any subject containing "SALE",
// whatever the sender.
bool FilterRule::Matches(std::string_view subject, std::string_view from) const {
    if (Enable == 0) return false;
    const bool subject_active = SubjectCompare == 0 && !Subject.empty();
    const bool from_active = FromCompare == 0 && !From.empty();
    if (!subject_active && !from_active) return false;
    const auto contains = [](std::string_view text, const std::string& needle) {
        return FindNoCase(text, needle) != std::string_view::npos;
    };
    return (!subject_active || contains(subject, Subject)) && (!from_active || contains(from, From));
}

// The old rules are dropped first, so a load that fails leaves none. The count is clamped to
// 0..kMaxFilterRules: a stored -5 reads nothing, and a count past the limit reads only the first
// kMaxFilterRules rules. Texts are cut to kMaxFilterText bytes. Missing keys fall back to
// defaults, which are 4 for FolderDeliverTo and 0 for the rest.
bool CEmailFilter::Load(std::string_view account) {
    account_ = account;
    rules_.clear();
    const auto path = RulePath(account);
    if (!path) return false;
    const auto doc = ProfileFile(*path).Load();
    const int count = std::clamp(LoggedNumber(*doc, *path, "EmailFilter", "Count", 0, kAnyNumber), 0, kMaxFilterRules);
    for (int n = 1; n <= count; ++n) {
        FilterRule rule;
        rule.Subject = std::string(doc->Find("EmailFilter", Key("Subject", n)).value_or("").substr(0, kMaxFilterText));
        rule.SubjectCompare = Byte(*doc, *path, Key("SubjectCompare", n), 0);
        rule.From = std::string(doc->Find("EmailFilter", Key("From", n)).value_or("").substr(0, kMaxFilterText));
        rule.FromCompare = Byte(*doc, *path, Key("FromCompare", n), 0);
        rule.EmailDeliver = Byte(*doc, *path, Key("EmailDeliver", n), 0);
        rule.FolderDeliverTo = Byte(*doc, *path, Key("FolderDeliverTo", n), 4);
        rule.Enable = Byte(*doc, *path, Key("Enable", n), 0);
        rules_.push_back(std::move(rule));
    }
    return true;
}

// Writes Count and the seven keys of every rule within one edit. The first Set that fails ends the
// loop and makes the edit return false. Keys left over from rules past the new count remain in the
// file, but Load never reads them.
bool CEmailFilter::Save() const {
    const auto path = RulePath(account_);
    if (!path) return false;
    return ProfileFile(*path).Edit([&](IniDocument& doc) {
        bool ok = doc.Set("EmailFilter", "Count", std::to_string(rules_.size()));
        for (std::size_t i = 0; ok && i < rules_.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            const FilterRule& r = rules_[i];
            ok = doc.Set("EmailFilter", Key("Subject", n), r.Subject) &&
                 doc.Set("EmailFilter", Key("SubjectCompare", n), std::to_string(r.SubjectCompare)) &&
                 doc.Set("EmailFilter", Key("From", n), r.From) &&
                 doc.Set("EmailFilter", Key("FromCompare", n), std::to_string(r.FromCompare)) &&
                 doc.Set("EmailFilter", Key("EmailDeliver", n), std::to_string(r.EmailDeliver)) &&
                 doc.Set("EmailFilter", Key("FolderDeliverTo", n), std::to_string(r.FolderDeliverTo)) &&
                 doc.Set("EmailFilter", Key("Enable", n), std::to_string(r.Enable));
        }
        return ok;
    });
}

// Refuses a new rule when the list is full or when both texts are empty, because such a rule could
// never match.
bool CEmailFilter::AddRule(const FilterRule& rule) {
    if (GetCount() >= kMaxFilterRules || (rule.Subject.empty() && rule.From.empty())) return false;
    rules_.push_back(rule);
    return true;
}

// The index here starts at 0, unlike the keys in the file, which start at 1.
bool CEmailFilter::GetRule(int index, FilterRule& rule) const {
    if (!InRange(index)) return false;
    rule = rules_[static_cast<std::size_t>(index)];
    return true;
}

bool CEmailFilter::SetRule(int index, const FilterRule& rule) {
    if (!InRange(index)) return false;
    rules_[static_cast<std::size_t>(index)] = rule;
    return true;
}

bool CEmailFilter::DeleteRule(int index) {
    if (!InRange(index)) return false;
    rules_.erase(rules_.begin() + index);
    return true;
}

// Moving the first rule up, or the last one down, changes nothing but still returns true. False
// comes only from an index out of range.
bool CEmailFilter::MoveRuleUp(int index) {
    if (!InRange(index)) return false;
    if (index > 0) std::swap(rules_[static_cast<std::size_t>(index)], rules_[static_cast<std::size_t>(index) - 1]);
    return true;
}

bool CEmailFilter::MoveRuleDown(int index) {
    if (!InRange(index)) return false;
    if (index + 1 < GetCount()) std::swap(rules_[static_cast<std::size_t>(index)], rules_[static_cast<std::size_t>(index) + 1]);
    return true;
}

}  // namespace quorvex
