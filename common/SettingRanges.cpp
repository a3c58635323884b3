/*
 * Turns a settings-file value into a number, or into a sentence refusing it. ParseWholeNumber
 * reads the text; NumberInRange and RefusedNumberText both go through it and NumberRange::Accepts,
 * so a value is taken exactly when no refusal is made for it. CheckNumberKey collects refusals,
 * LoggedNumber logs them and keeps the default, and NumberOrDefault falls back silently.
 */
#include "common/SettingRanges.h"

#include "common/ErrorLog.h"

namespace quorvex {

namespace {

// Only space and tab are trimmed, so a value with any other whitespace, such as a carriage return,
// is not a number.
constexpr std::string_view kBlanks = " \t";
// More digits than this cannot be in any range (and would overflow).
constexpr std::size_t kMaxDigits = 18;

// A number as the settings files hold one (NumberInRange); nothing for
// other text. One too long for any range reads as LLONG_MAX (LLONG_MIN).
std::optional<long long> ParseWholeNumber(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    const bool negative = text.front() == '-';
    if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Eighteen digits always fit a long long, so the loop below cannot overflow. A longer digit
    // string, leading zeros included, reads as the extreme value and falls outside every range.
    // Example: " -12 " trims to "-12", which gives the digits "12" and the result -12.
    if (text.size() > kMaxDigits) return negative ? LLONG_MIN : LLONG_MAX;
    long long value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return negative ? -value : value;
}

}  // namespace

std::string NumberRange::Expected() const {
    std::string text;
    if (minus_one != nullptr) text.append("-1 (").append(minus_one).append(") or ");
    text.append("a ").append(noun);
    // A range that takes every int and has a note shows the note instead of its bounds:
    // kSwitchRange gives "a whole number (0 is off, any other number on)", while kMailSizeRange
    // gives "-1 (no limit) or a whole number from 1 to 2147483647".
    if (low == INT_MIN && high == INT_MAX && note != nullptr) return text.append(" (").append(note).append(")");
    return text.append(" from ").append(std::to_string(low)).append(" to ").append(std::to_string(high));
}

std::optional<int> NumberInRange(std::string_view text, const NumberRange& range) {
    const auto number = ParseWholeNumber(text);
    if (!number || !range.Accepts(*number)) return std::nullopt;
    return static_cast<int>(*number);
}

namespace {

// `The settings file <file> gives [<section>] <key> the value "<value>", which is <what>.`
std::string ValueSentence(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view value, std::string_view what) {
    std::string text = "The settings file ";
    text.append(file).append(" gives [").append(section).append("] ").append(key);
    return text.append(" the value \"").append(value).append("\", which is ").append(what).append(".");
}

}  // namespace

std::string RefusedValueText(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view value, std::string_view expected) {
    return ValueSentence(file, section, key, value, "not " + std::string(expected));
}

std::string RefusedNumberText(std::string_view file, std::string_view section, std::string_view key,
                              std::string_view value, const NumberRange& range) {
    const auto number = ParseWholeNumber(value);
    if (number && range.Accepts(*number)) return {};
    // Example: "abc" for kTriesRange gives "...which is not a whole number: the key takes a whole
    // number from 1 to 1000."
    const std::string what = number ? "out of range" : "not a whole number";
    return ValueSentence(file, section, key, value, what + ": the key takes " + range.Expected());
}

void CheckNumberKey(const IniDocument& doc, std::string_view file, std::string_view section, std::string_view key,
                    const NumberRange& range, std::vector<std::string>& refused) {
    const auto value = doc.Find(section, key);
    // A missing key is never refused.
    if (!value) return;
    if (std::string text = RefusedNumberText(file, section, key, *value, range); !text.empty()) {
        refused.push_back(std::move(text));
    }
}

int NumberOrDefault(const IniDocument& doc, std::string_view section, std::string_view key, int default_value,
                    const NumberRange& range) {
    const auto value = doc.Find(section, key);
    // Unlike LoggedNumber, this writes nothing to the log when it falls back.
    return value ? NumberInRange(*value, range).value_or(default_value) : default_value;
}

int LoggedNumber(const IniDocument& doc, std::string_view file, std::string_view section, std::string_view key,
                 int default_value, const NumberRange& range) {
    const auto value = doc.Find(section, key);
    if (!value) return default_value;
    if (const auto number = NumberInRange(*value, range)) return *number;
    QUORVEX_ERROR_LOG(RefusedNumberText(file, section, key, *value, range) + " It keeps its default, " +
                      std::to_string(default_value) + ".");
    return default_value;
}

std::optional<PortClash> FindPortClash(int smtp, int pop3, int admin) {
    // Only the first clashing pair is reported, in this order: with all three ports at 25, the
    // result names SMTP and POP3. The Admin server is called "account" in the sentence, but its
    // key stays Admin.
    if (smtp == pop3) return PortClash{"SMTP", "POP3", "SMTP", "POP3", smtp};
    if (smtp == admin) return PortClash{"SMTP", "account", "SMTP", "Admin", smtp};
    if (pop3 == admin) return PortClash{"POP3", "account", "POP3", "Admin", pop3};
    return std::nullopt;
}

}  // namespace quorvex
