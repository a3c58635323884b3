/*
 * Escapes outside text for a log line byte by byte: CR and LF become letter escapes, other control
 * bytes and every byte outside valid UTF-8 become upper-case "\xNN", and valid sequences are
 * copied whole. Utf8SequenceLength validates one sequence at a time, so an invalid lead or a
 * cut-off tail is escaped one byte at a time and the scan resumes at the next byte.
 */
#include "common/LogText.h"

#include <algorithm>
#include <cstddef>

#include "common/HexDigits.h"

namespace quorvex {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kUpperHexDigits[byte >> 4];
    out += kUpperHexDigits[byte & 0x0F];
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `text` (shortest
// form, no surrogate, at most U+10FFFF); 0 when it is none.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;   // the bounds of the second byte
    unsigned char high = 0xBF;
    // Narrowing the second byte's range refuses overlong forms (E0 below A0, F0 below 90),
    // surrogates (ED above 9F) and code points above U+10FFFF (F4 above 8F); leads C0, C1 and F5
    // to FF never start a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() < length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
    }
    return length;
}

}  // namespace

std::string EscapeLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0, step = 1; i < text.size(); i += step) {
        const auto byte = static_cast<unsigned char>(text[i]);
        step = 1;
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\n') {
            out += "\\n";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            AppendHex(out, byte);
        } else if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text.substr(i));
            // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
            const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            // For an invalid sequence the step is one byte, so only the lead is escaped and each
            // following byte is judged on its own: E2 82 at the end gives "\xE2\x82".
            step = std::max<std::size_t>(length, 1);
            if (length == 0 || c1) {
                for (std::size_t k = 0; k < step; ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
            } else {
                out.append(text.substr(i, step));
            }
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace quorvex
