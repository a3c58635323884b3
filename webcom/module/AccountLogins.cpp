// The record of logins in this process.
#include "webcom/module/AccountLogins.h"

#include "common/AsciiCase.h"

namespace quorvex::webcom {
namespace {

// Equal texts, in a time that depends on their lengths only: a page
// guessing a token learns nothing from how long a refusal took.
bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

void AccountLogins::Record(std::string_view account, std::string_view token, const std::string& work_folder) {
    std::lock_guard guard(lock_);
    logins_.emplace(AsciiLowerCase(account), Login{std::string(token), work_folder});
}

void AccountLogins::Forget(std::string_view account, std::string_view token) {
    std::lock_guard guard(lock_);
    auto [first, last] = logins_.equal_range(AsciiLowerCase(account));
    for (auto it = first; it != last; ++it) {
        if (SameSecret(it->second.token, token)) {
            logins_.erase(it);
            return;
        }
    }
}

void AccountLogins::ForgetAccount(std::string_view account) {
    std::lock_guard guard(lock_);
    logins_.erase(AsciiLowerCase(account));
}

std::optional<std::string> AccountLogins::WorkFolderOf(std::string_view account, std::string_view token) const {
    if (token.empty()) return std::nullopt;
    std::lock_guard guard(lock_);
    std::optional<std::string> found;
    auto [first, last] = logins_.equal_range(AsciiLowerCase(account));
    for (auto it = first; it != last; ++it)
        if (SameSecret(it->second.token, token)) found = it->second.work_folder;
    return found;
}

}  // namespace quorvex::webcom
