// Remote POP3 box list in maillist.ini.
#include "mailmodel/account/EmailPOP3Remote.h"

#include <algorithm>

#include "common/AccountName.h"
#include "common/PasswordScramble.h"
#include "mailmodel/account/AccountSettingsFile.h"

namespace quorvex {

namespace {

// Every key of a remote box lives in this one section.
constexpr std::string_view kSection = "POP3Remote";
// Three digits per clear character.
constexpr std::size_t kMaxStoredPassword = 3 * kMaxRemoteBoxText;

std::string Numbered(std::string_view key, int number) { return std::string(key) + std::to_string(number); }

bool IsBoxText(std::string_view text) { return text.size() <= kMaxRemoteBoxText && IsStorableValue(text); }

// All three texts must pass the length and CR/LF rule. Empty texts pass here; AddMailbox refuses a
// box only when all three are empty.
bool IsStorable(const RemotePop3Mailbox& box) {
    return IsBoxText(box.POP3Server) && IsBoxText(box.POP3Account) && IsBoxText(box.POP3Password);
}

}  // namespace

bool CEmailPOP3Remote::Load(std::string_view account) {
    // An over-long name is refused before anything is touched, so the held boxes, count and
    // account stay as they were.
    if (account.size() > kMaxAccountNameLength) return false;
    const auto doc = LoadAccountSettings(account);
    if (!doc) return false;
    account_ = account;
    // Any number is accepted and clamped: 25 gives 20, and a negative count gives 0.
    count_ = std::clamp(ReadAccountNumber(*doc, account, kSection, "Count", 0, kAnyNumber), 0, kMaxRemoteBoxes);
    // Every slot is reset, including those past Count, to Enable 0, LeaveCopy 0, empty texts and
    // port 110. These differ from the struct's own defaults, where Enable is 1.
    boxes_.fill(RemotePop3Mailbox{0, 0, "", "", "", 110});
    for (int i = 1; i <= count_; ++i) {
        RemotePop3Mailbox& box = boxes_[static_cast<std::size_t>(i - 1)];
        box.POP3Server = ReadValue(*doc, kSection, Numbered("POP3Server", i), kMaxRemoteBoxText);
        // The whole stored digit text is read, so every password that was
        // accepted into a record (up to 256 characters) comes back whole.
        box.POP3Password = UnscrambledPassword(ReadValue(*doc, kSection, Numbered("POP3Password", i), kMaxStoredPassword),
                                              kMaxStoredPassword + 1)
                               .substr(0, kMaxRemoteBoxText);
        box.POP3Account = ReadValue(*doc, kSection, Numbered("POP3Account", i), kMaxRemoteBoxText);
        // An absent Enable reads as 0 and an absent LeaveCopy as 1.
        box.Enable = ReadAccountNumber(*doc, account, kSection, Numbered("Enable", i), 0, kSwitchRange);
        box.LeaveCopy = ReadAccountNumber(*doc, account, kSection, Numbered("LeaveCopy", i), 1, kSwitchRange);
    }
    return true;
}

// Writes Count and only the first count_ records. Keys of higher-numbered records from an earlier,
// longer list are not removed.
bool CEmailPOP3Remote::Save() {
    return EditAccountSettings(account_, [&](IniDocument& doc) {
        bool ok = doc.Set(kSection, "Count", std::to_string(count_));
        for (int i = 1; ok && i <= count_; ++i) {
            const RemotePop3Mailbox& box = boxes_[static_cast<std::size_t>(i - 1)];
            ok = doc.Set(kSection, Numbered("POP3Server", i), box.POP3Server) &&
                 doc.Set(kSection, Numbered("POP3Password", i), ScrambledPassword(box.POP3Password, kScrambleWorkBuffer)) &&
                 doc.Set(kSection, Numbered("POP3Account", i), box.POP3Account) &&
                 doc.Set(kSection, Numbered("Enable", i), box.Enable ? "1" : "0") &&
                 doc.Set(kSection, Numbered("LeaveCopy", i), box.LeaveCopy ? "1" : "0");
        }
        return ok;
    });
}

bool CEmailPOP3Remote::AddMailbox(const RemotePop3Mailbox& box) {
    if (count_ >= kMaxRemoteBoxes || !IsStorable(box)) return false;
    if (box.POP3Server.empty() && box.POP3Account.empty() && box.POP3Password.empty()) return false;
    // Post-increment: with 3 boxes, the new one goes into slot 3 and count_ becomes 4.
    boxes_[static_cast<std::size_t>(count_++)] = box;
    return true;
}

bool CEmailPOP3Remote::DeleteMailbox(int index) {
    if (index < 0 || index >= count_) return false;
    // Later boxes move down one slot. The last old slot keeps a moved-from record past count_,
    // which is no longer read.
    std::move(boxes_.begin() + index + 1, boxes_.begin() + count_, boxes_.begin() + index);
    --count_;
    return true;
}

bool CEmailPOP3Remote::SetMailbox(int index, const RemotePop3Mailbox& box) {
    // There is no emptiness test here, so a record may be set to all-empty texts.
    if (index < 0 || index >= count_ || !IsStorable(box)) return false;
    boxes_[static_cast<std::size_t>(index)] = box;
    return true;
}

bool CEmailPOP3Remote::GetMailbox(int index, RemotePop3Mailbox& out) const {
    if (index < 0 || index >= count_) return false;
    out = boxes_[static_cast<std::size_t>(index)];
    return true;
}

}  // namespace quorvex
