// SHA-256 (FIPS 180-4) of a text in memory, in its hexadecimal form. Written
// here rather than taken from OpenSSL so that the web-mail component, which
// names folders by it, loads no library beyond the C and C++ runtimes.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string Sha256HexDigest(std::string_view bytes);

}  // namespace quorvex
