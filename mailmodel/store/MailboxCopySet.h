// The mailbox copies of one delivery as local delivery uses them, under
// account names: the accounts' stored names and store keys are the
// store's own business.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mailmodel/store/MailStore.h"

namespace quorvex {

// The mailbox copies of one delivery, filtered copies included: each
// written and flushed where nobody sees it yet; the commit writes and
// flushes every mailbox's new index before any is renamed into place, so
// that a message refused before then reaches nobody.
class MailboxCopySet {
public:
    virtual ~MailboxCopySet() = default;
    // Holds `size` bytes of the account's mailbox until the copies are
    // committed or given up; kNoRoom when the bytes committed and those
    // this set holds leave no room for them under `quota` (-1: none),
    // kBusy when only bytes held by other deliveries in flight do,
    // kUnreadable when the mailbox cannot be read now.
    virtual MailboxHold Reserve(std::string_view account, std::int64_t size, std::int64_t quota) = 0;
    // Writes a copy of the message (its text, or the file at `path`) for
    // the account's folder 0 or 1, marked read or not; false when it
    // cannot be written.
    virtual bool StageText(std::string_view account, std::string_view text, int folder, bool read) = 0;
    virtual bool StageFile(std::string_view account, const std::string& path, int folder, bool read) = 0;
    // Commits every staged copy; `publish` runs once they are in place, as
    // MailboxCopies::Commit tells. False when none is listed.
    virtual bool Commit(const std::function<void()>& publish) = 0;
    // The UID number of the k-th staged copy once listed, else empty.
    virtual std::string Uid(std::size_t k) = 0;
};

// A new, empty set of copies for the accounts' mailboxes, scrambled with
// their store keys.
std::unique_ptr<MailboxCopySet> NewAccountMailboxCopies();

}  // namespace quorvex
