// The bodies a deletion's commit still has to remove, kept beside the index
// from before the index that drops them is put in place until their files
// are gone: a process killed in between, or a file that cannot be removed,
// leaves them to the next reconcile, which removes them instead of listing
// them as new mail. A record names the index it was written for and is
// honoured only beside that index. Not for use outside mailmodel/store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailmodel/store/MailboxIndex.h"

namespace quorvex::store {

// What names an index in the record: its last UID and last body number,
// which a later store always raises.
struct IndexIdentity {
    std::int32_t last_uid = 0;
    std::int32_t last_file_number = 0;
    bool operator==(const IndexIdentity&) const = default;
};
IndexIdentity IdentityOf(const MailboxIndexHeader& header);

// The numbers kept for the index `index` (sorted, each once); none when
// there is no record. A record written for another index (or naming none),
// a damaged one, or one beside no index (`index` null) is set aside,
// logged: the mail it names may come back, none is lost. Anything at its
// name but a regular file of a sane size is set aside too.
std::vector<std::int32_t> ReadPendingRemovals(const std::string& folder, const IndexIdentity* index);
// The record of `numbers` for the index `index`.
std::string PendingRemovalsText(const std::vector<std::int32_t>& numbers, const IndexIdentity& index);
// Removes the bodies `numbers` (one already gone counts as removed) and
// flushes the folder, so that the removals are durable before the record
// of them goes. The numbers whose files could not be removed come back,
// each one logged.
std::vector<std::int32_t> RemoveBodies(const std::string& folder, const std::vector<std::int32_t>& numbers);
// Records `left` as the numbers still to remove beside the index `index`,
// or removes the record when none is left.
void KeepPendingRemovals(const std::string& folder, const std::vector<std::int32_t>& left, const IndexIdentity& index);

}  // namespace quorvex::store
