// Text from peers as it may stand in a log line.
#include <gtest/gtest.h>

#include "common/LogText.h"

namespace quorvex {
namespace {

// Each row pairs raw text with its logged form. TAB, printable ASCII and whole well-formed UTF-8
// sequences stay, and each other byte becomes \xHH in upper-case hex. A sequence that is cut,
// overlong, a surrogate, past U+10FFFF or a C1 control has all its bytes written out. The plain
// bytes after such a sequence stay.
TEST(LogText, ControlsAndBytesThatAreNoUtf8AreWrittenOut) {
    const struct {
        const char* name;
        // An explicit length carries the embedded NUL and the sequence cut two bytes in, past
        // whose end no byte may be read.
        std::string_view text;
        std::string logged;
    } rows[] = {
        {"plain text and TAB stay", "550 no\tsuch user", "550 no\tsuch user"},
        {"line breaks", "a\r\nb", "a\\r\\nb"},
        {"terminal escapes and BEL", "550 \x1B[2J\x1B]0;t\x07", "550 \\x1B[2J\\x1B]0;t\\x07"},
        {"NUL and DEL", {"a\0b\x7F", 4}, "a\\x00b\\x7F"},
        {"a lone C1 byte", "a\x9B" "b", "a\\x9Bb"},
        {"the last C1 control in UTF-8", "a\xC2\x9F" "b", "a\\xC2\\x9Fb"},
        {"bytes that are never UTF-8", "\xFF\xFE", "\\xFF\\xFE"},
        {"valid UTF-8 stays", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x93\xAC \xC2\xA0", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x93\xAC \xC2\xA0"},
        {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"an overlong four-byte form, a lead past U+10FFFF", "\xF0\x8F\xBF\xBF\xF5\x80\x80\x80",
         "\\xF0\\x8F\\xBF\\xBF\\xF5\\x80\\x80\\x80"},
        {"a third byte that continues nothing", "\xE4\xB8" "A", "\\xE4\\xB8A"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a sequence cut by the end of the text, whatever follows in memory", {"\xE4\xB8\xAD", 2}, "\\xE4\\xB8"},
        {"a lead byte before text", "\xE4" "ab", "\\xE4ab"},
    };
    for (const auto& row : rows) EXPECT_EQ(EscapeLogText(row.text), row.logged) << row.name;
}

}  // namespace
}  // namespace quorvex
