// Text from outside (a peer's reply, a mail subject, an address) as it may
// stand in a log line. Pure.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// `text` with every byte that could forge a line or drive a terminal
// written out: CR and LF as "\r" and "\n", other control characters (C0
// but TAB, DEL, and the C1 controls U+0080 to U+009F) and every byte that
// is not part of valid UTF-8 as "\xNN" (upper-case hex, one per byte).
// Valid UTF-8 text and TAB stay as they are.
std::string EscapeLogText(std::string_view text);

}  // namespace quorvex
