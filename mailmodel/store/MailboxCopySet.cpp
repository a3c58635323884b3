// The accounts' mailbox copies: MailboxCopies under the stored names.
#include "mailmodel/store/MailboxCopySet.h"

#include "mailmodel/account/AccountList.h"

namespace quorvex {

namespace {

// Each call maps the account name to its stored name through Accounts() and forwards to the one
// MailboxCopies member. All copies of a delivery therefore share its holds and a single commit.
class AccountMailboxCopies final : public MailboxCopySet {
public:
    MailboxHold Reserve(std::string_view account, std::int64_t size, std::int64_t quota) override {
        return copies_.Reserve(Accounts().StoredName(account), size, quota);
    }
    bool StageText(std::string_view account, std::string_view text, int folder, bool read) override {
        // Both staging calls always pass true as the fourth argument.
        return copies_.StageText(Accounts().StoredName(account), text, folder, true, read);
    }
    bool StageFile(std::string_view account, const std::string& path, int folder, bool read) override {
        return copies_.StageFile(Accounts().StoredName(account), path, folder, true, read);
    }
    bool Commit(const std::function<void()>& publish) override { return copies_.Commit(publish); }
    std::string Uid(std::size_t k) override {
        const auto stored = copies_.Stored(k);
        // A copy that Stored has no entry for gives an empty string, not "0".
        return stored ? std::to_string(stored->uid) : std::string();
    }

private:
    MailboxCopies copies_;
};

}  // namespace

std::unique_ptr<MailboxCopySet> NewAccountMailboxCopies() { return std::make_unique<AccountMailboxCopies>(); }

}  // namespace quorvex
