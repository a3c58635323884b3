// Matching a caller's changes to the current records by message identity.
#include "mailmodel/store/MailboxChanges.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "common/ErrorLog.h"
#include "mailmodel/store/MailboxFolder.h"

namespace quorvex::store {

namespace {

using Identity = std::pair<std::int32_t, std::uint32_t>;  // body number, UID

}  // namespace

bool MatchMailboxChanges(const MailboxSnapshot& snapshot, MailboxIndexFile& index, const std::string& folder,
                         std::vector<std::uint16_t>& pending) {
    // pending starts with one zero for each slot of index, so its entries line up with the slot
    // numbers that slot_of gives. A slot that no listed record matches keeps 0.
    pending.assign(index.slots.size(), 0);
    std::map<Identity, std::size_t> slot_of;
    for (std::size_t i = 0; i < index.slots.size(); ++i) {
        const MailboxRecord& r = index.slots[i];
        // Only used slots are mapped. emplace keeps the first slot when two used records share an
        // identity, so a later duplicate never receives a change.
        if (!r.IsFree()) slot_of.emplace(Identity{r.FileNumber, r.Uid}, i);
    }
    // Only the first Counts[0] + Counts[1] records are listed, and a negative count counts as 0.
    // The loop also stops at Records.size(), so Counts {3, 2} with 4 records visits 4.
    const std::size_t listed = static_cast<std::size_t>(std::max(0, snapshot.Counts[0])) +
                               static_cast<std::size_t>(std::max(0, snapshot.Counts[1]));
    int asked = 0;
    int not_applied = 0;
    for (std::size_t i = 0; i < listed && i < snapshot.Records.size(); ++i) {
        const MailboxRecord& s = snapshot.Records[i];
        if (s.Changes != 0) ++asked;
        const auto found = slot_of.find(Identity{s.FileNumber, s.Uid});
        if (found == slot_of.end()) {
            // A changed record whose identity is gone counts as not applied only when its body may
            // still exist. Any lstat error other than ENOENT keeps it counted.
            if (s.Changes != 0 && BodyMayExist(folder, s.FileNumber)) ++not_applied;
            continue;
        }
        MailboxRecord& f = index.slots[found->second];
        std::uint16_t& change = pending[found->second];
        // Only the exact value 2 deletes. Changes 6 (both bits) falls through and is treated as a
        // move.
        if (s.Changes == kChangeDelete) {
            change = kChangeDelete;
            continue;
        }
        // A move to a folder that does not exist is ignored rather than
        // written into the index.
        if ((s.Changes & kChangeMove) && s.MoveTarget < kMailboxFolderCount) {
            change |= kChangeMove;
            f.MoveTarget = s.MoveTarget;
        }
        // Marks are compared with the current record rather than checked against kChangeMarks. A
        // new value applies without the bit, and an unchanged value sets no bit.
        if (s.Marks != f.Marks) {
            f.Marks = s.Marks;
            change |= kChangeMarks;
        }
    }
    // index has already been edited in place by now, so on false the caller holds a modified index
    // that must not be committed.
    if (not_applied == 0) return true;
    QUORVEX_ERROR_LOG("mailbox changes not committed in " + folder + ": " + std::to_string(not_applied) + " of " +
                      std::to_string(asked) +
                      " changed messages are no longer listed as they were loaded (the index was rebuilt or replaced)");
    return false;
}

}  // namespace quorvex::store
