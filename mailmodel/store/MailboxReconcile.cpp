// Reconciling an index with the files of its folder.
#include "mailmodel/store/MailboxReconcile.h"

#include <algorithm>
#include <array>

#include "common/ErrorLog.h"
#include "mailmodel/store/PendingRemovals.h"

namespace quorvex::store {

namespace {

// Bodies still to remove: those the index lists were never dropped by a
// committed deletion (the process stopped before its index was in place,
// or an older index was put back) and stay; the others go.
std::vector<std::int32_t> RemoveLeftBodies(const std::string& folder, const MailboxIndexFile& index,
                                           FolderBodies& found, std::vector<std::int32_t>& removals, int& removed) {
    // Only occupied slots count as listed; sorting them lets each pending removal be checked by
    // binary search.
    std::vector<std::int32_t> listed;
    for (const MailboxRecord& r : index.slots)
        if (!r.IsFree()) listed.push_back(r.FileNumber);
    std::sort(listed.begin(), listed.end());
    std::vector<std::int32_t> to_remove;
    // A number is removed only when no record lists it and the scan found its body: removals {3,
    // 7, 9} with 7 listed and 9 absent give {3}. to_remove keeps the order of `removals`, which
    // must be sorted for the binary searches below.
    for (const std::int32_t n : removals)
        if (!std::binary_search(listed.begin(), listed.end(), n) && found.Named(n)) to_remove.push_back(n);
    // Only numbers whose unlink failed come back, and they replace `removals` in the caller, so
    // listed numbers and numbers without a body stop being pending.
    std::vector<std::int32_t> left = RemoveBodies(folder, to_remove);
    removed = static_cast<int>(to_remove.size() - left.size());
    // Removed bodies leave the scan so later steps neither keep records for them nor list them; a
    // body whose removal failed stays in the scan but also stays pending.
    std::erase_if(found.regular, [&](const FolderBodies::Body& b) {
        return std::binary_search(to_remove.begin(), to_remove.end(), b.number) &&
               !std::binary_search(left.begin(), left.end(), b.number);
    });
    return left;
}

// Drops records whose body is gone and takes each size from its file;
// the positions of each folder close up and its totals are counted again.
void CheckRecords(const std::string& folder, MailboxIndexFile& index, const FolderBodies& found, Reconciled& out) {
    std::array<std::vector<MailboxRecord*>, kMailboxFolderCount> kept;
    for (MailboxRecord& r : index.slots) {
        if (r.IsFree()) continue;
        // A record goes only when the scan did not name its body and BodyMayExist does not vouch
        // for it either; its slot is marked deleted with position -1.
        if (!found.Named(r.FileNumber) && !BodyMayExist(folder, r.FileNumber)) {
            r.Position = -1;
            r.Changes = kChangeDelete;
            ++out.dropped;
            continue;
        }
        kept[r.Folder].push_back(&r);
    }
    for (int k = 0; k < kMailboxFolderCount; ++k) {
        // Sorting by the old position keeps the order while closing gaps: positions 2, 5, 9 become
        // 0, 1, 2.
        std::sort(kept[k].begin(), kept[k].end(),
                  [](const MailboxRecord* a, const MailboxRecord* b) { return a->Position < b->Position; });
        // Sizes taken from the files may pass the folder's 32-bit total:
        // then the folder keeps its recorded sizes.
        std::int64_t from_files = 0;
        // The trial sum uses the file's size where there is one and the recorded size otherwise,
        // in 64 bits so it cannot overflow before the comparison.
        for (const MailboxRecord* r : kept[k]) {
            const FolderBodies::Body* body = found.Find(r->FileNumber);
            from_files += body ? body->size : r->Size;
        }
        const bool take_sizes = from_files <= kMaxFolderBytes;
        if (!take_sizes) QUORVEX_ERROR_LOG("record sizes in " + folder + " left as recorded: the files' sizes pass the total");
        std::int64_t bytes = 0;
        for (std::size_t i = 0; i < kept[k].size(); ++i) {
            MailboxRecord& r = *kept[k][i];
            r.Position = static_cast<std::int32_t>(i);
            const FolderBodies::Body* body = found.Find(r.FileNumber);
            if (take_sizes && body && body->size != r.Size) {
                r.Size = static_cast<std::int32_t>(body->size);
                ++out.resized;
            }
            bytes += r.Size;
        }
        index.header.SetMessageCount(k, static_cast<std::int32_t>(kept[k].size()));
        index.header.SetTotalBytes(k, static_cast<std::int32_t>(bytes));
    }
}

// The last UID is past every record's, and a value no mailbox reaches is
// not believed.
void CheckLastUid(const std::string& folder, MailboxIndexFile& index, std::uint32_t kept_uid, Reconciled& out) {
    std::uint32_t highest = 0;
    for (const MailboxRecord& r : index.slots)
        if (!r.IsFree()) highest = std::max(highest, r.Uid);
    auto last = static_cast<std::uint32_t>(index.header.LastUid());
    // The header's value is replaced only when it is implausible and also above every record's
    // UID: 4000000000 with records up to 500 and kept_uid 480 becomes 500 and sets uid_reset.
    if (!PlausibleLastUid(last) && last > highest) {
        QUORVEX_ERROR_LOG("damaged last UID " + std::to_string(last) + " in the index of " + folder +
                          ", numbering goes on after " + std::to_string(std::max(highest, kept_uid)));
        last = std::max(highest, kept_uid);
        out.uid_reset = true;
    }
    // A record above the header raises it only while that UID fits the header's signed 32-bit
    // field; kept_uid is then a floor in every case.
    if (highest > last && highest <= INT32_MAX) last = highest;
    last = std::max(last, kept_uid);
    index.header.SetLastUid(static_cast<std::int32_t>(last));
}

}  // namespace

Reconciled ReconcileWithFolder(const std::string& folder, MailboxIndexFile& index, bool on_disk,
                               std::uint32_t kept_uid, std::vector<std::int32_t>& removals) {
    Reconciled out;
    // When the folder cannot be scanned, all counts stay zero and both the index and `removals`
    // are left untouched.
    auto found = ScanFolderBodies(folder);
    if (!found) {
        QUORVEX_ERROR_LOG("cannot read the mailbox folder " + folder + " to check its index");
        return out;
    }
    // Removals go first so removed bodies leave the scan; records are then checked against that
    // scan, and the last UID is settled before unlisted bodies are added.
    removals = RemoveLeftBodies(folder, index, *found, removals, out.removed);
    CheckRecords(folder, index, *found, out);
    CheckLastUid(folder, index, kept_uid, out);
    // The numbers still pending are passed so their bodies are not listed as new mail.
    out.found = ListUnlistedBodies(folder, index, *found, removals);

    if (out.removed > 0)
        QUORVEX_ERROR_LOG("message files of committed deletions removed from " + folder + ": " +
                          std::to_string(out.removed));
    if (out.dropped > 0)
        QUORVEX_ERROR_LOG("records whose message file is gone dropped from the index of " + folder + ": " +
                          std::to_string(out.dropped));
    if (out.resized > 0)
        QUORVEX_ERROR_LOG("record sizes corrected to their message files in " + folder + ": " +
                          std::to_string(out.resized));
    const BodiesListed& f = out.found;
    // `on_disk` picks the wording: an index read from disk, or a new one made because none was
    // found.
    if (f.listed + f.unlisted > 0) {
        const std::string kept =
            f.unlisted > 0 ? ", kept unlisted (mailbox full): " + std::to_string(f.unlisted) : std::string();
        QUORVEX_ERROR_LOG((on_disk ? "message files the index did not list listed in " + folder + ": "
                                   : "mailbox index missing in " + folder + ", message files found listed in a new one: ") +
                          std::to_string(f.listed) + kept);
    }
    return out;
}

}  // namespace quorvex::store
