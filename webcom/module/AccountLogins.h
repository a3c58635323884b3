// The logins with a password in this process, each known by the secret
// token its POP3 object made and with the work folder it works in. An SMTP
// object attaches a fetched file only from the work folder of the login
// whose token the page handed it: naming an account proves nothing, nor
// does some other object's login of that name. A login lasts as long as
// its object, until it logs in anew or the account logs out. One record
// per loaded library, handed to every object it makes; objects of several
// threads share it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::webcom {

class AccountLogins {
public:
    // A login of `account` with its password, known by `token` (a new one:
    // every login, and every fresh work folder, is recorded after the
    // earlier record of its object was forgotten), working in `work_folder`.
    void Record(std::string_view account, std::string_view token, const std::string& work_folder);
    // The login known by `token` ended.
    void Forget(std::string_view account, std::string_view token);
    // The account logged out or made a fresh work folder: every login of it
    // ended.
    void ForgetAccount(std::string_view account);
    // The work folder of the account's login known by `token` (accounts
    // compare without regard to case, tokens in constant time); nothing
    // for any other account or token, and for an empty token.
    std::optional<std::string> WorkFolderOf(std::string_view account, std::string_view token) const;

private:
    struct Login {
        std::string token;
        std::string work_folder;
    };
    mutable std::mutex lock_;
    std::multimap<std::string, Login> logins_;  // lower-cased account -> its logins
};

}  // namespace quorvex::webcom
