// Blocks held beside the index so that a deletion commits on a full file
// system: one reserve for the index a deletion writes, one for the record
// of the bodies it removes. A deletion writes each file into its reserve's
// own blocks and renames the reserve over the file, so that the space is
// never handed back to the file system between being held and being used;
// the reserve is taken again afterwards. Not for use outside mailmodel/store.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex::store {

enum class ReserveKind { kIndex, kRecord };
inline constexpr int kReserveKinds = 2;

// The reserve's file name in the mailbox folder.
std::string_view ReserveName(ReserveKind kind);

// The bytes a reserve holds for an index of so many record slots: the
// whole index (or a record naming every slot) with its last block and a
// folder block, in steps so that a growing mailbox seldom takes more.
std::int64_t ReserveBytesFor(ReserveKind kind, std::size_t slots);

// The bytes of allocated blocks the reserve holds now (a sparse copy holds
// none); 0 when there is none. Anything at its name but a regular file is
// set aside (logged).
std::int64_t HeldReserveBytes(const std::string& folder, ReserveKind kind);

// Takes `bytes` of allocated blocks as the reserve: a new file under a
// temporary name, its blocks allocated and flushed, renamed over the old
// reserve. False (errno tells why, nothing left of the new file) when they
// cannot be had; the old reserve stays then.
bool TakeReserve(const std::string& folder, ReserveKind kind, std::int64_t bytes);

// Writes `bytes` into the reserve's own blocks, flushes it and renames it
// over `target`, which keeps its owner and mode; the folder is flushed.
// False (errno ENOSPC when the reserve is missing or holds too few blocks)
// with `target` untouched. `written`, when given, receives the new file's
// status.
bool WriteIntoReserve(const std::string& folder, ReserveKind kind, const std::string& target, std::string_view bytes,
                      struct stat* written);

}  // namespace quorvex::store
