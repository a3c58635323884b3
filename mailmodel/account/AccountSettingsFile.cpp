// Locked, atomic access to an account's "maillist.ini".
#include "mailmodel/account/AccountSettingsFile.h"

#include "common/ProfileFile.h"
#include "mailmodel/account/AccountFolders.h"

namespace quorvex {

// Returns null when no path can be built. The load runs under AccountIniLock, so it never
// interleaves with a rewrite by EditAccountSettings.
std::shared_ptr<const IniDocument> LoadAccountSettings(std::string_view account) {
    const auto path = GetAccountSettingsPath(account);
    if (!path) return nullptr;
    std::lock_guard guard(AccountIniLock());
    return ProfileFile(*path).Load();
}

bool EditAccountSettings(std::string_view account, const std::function<bool(IniDocument&)>& change) {
    const auto path = GetAccountSettingsPath(account);
    if (!path) return false;
    std::lock_guard guard(AccountIniLock());
    return ProfileFile(*path).Edit(change);
}

// The explicit length of 3 puts NUL into the set; without it, the literal would end at the
// embedded '\0'.
bool IsStorableValue(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

std::string ReadValue(const IniDocument& doc, std::string_view section, std::string_view key, std::size_t limit,
                      std::string_view default_value) {
    // The cut to `limit` applies to the default as well as to a stored value.
    return std::string(doc.Find(section, key).value_or(default_value).substr(0, limit));
}

int ReadAccountNumber(const IniDocument& doc, std::string_view account, std::string_view section, std::string_view key,
                      int default_value, const NumberRange& range) {
    const auto value = doc.Find(section, key);
    // An absent key returns the default without logging. Only a value that is present but refused
    // reaches LoggedNumber, which names the file path, or the account text when no path can be
    // built.
    if (!value) return default_value;
    if (const auto number = NumberInRange(*value, range)) return *number;
    // Mail delivery reads these: only a refused value asks the account
    // list for the name of the file.
    const auto path = GetAccountSettingsPath(account);
    return LoggedNumber(doc, path ? *path : std::string(account), section, key, default_value, range);
}

}  // namespace quorvex
