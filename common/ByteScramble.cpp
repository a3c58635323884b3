// Word-wise XOR with a repeated one-byte key.
#include "common/ByteScramble.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/FileSteps.h"
#include "common/UniqueFd.h"

namespace quorvex {

void ScrambleBytes(const char* from, char* to, std::size_t size, std::uint8_t key) {
    if (key == 0) {
        if (from != to && size > 0) std::memcpy(to, from, size);
        return;
    }
    // The key in every byte of a word. Loads and stores go through memcpy,
    // which the compiler turns into plain unaligned word moves; four words
    // per round give it independent work.
    const std::uint64_t mask = 0x0101010101010101ULL * key;
    std::size_t i = 0;
    for (; size - i >= 32; i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, from + i, sizeof words);
        for (std::uint64_t& word : words) word ^= mask;
        std::memcpy(to + i, words, sizeof words);
    }
    for (; size - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, from + i, sizeof word);
        word ^= mask;
        std::memcpy(to + i, &word, sizeof word);
    }
    for (; i < size; ++i) to[i] = static_cast<char>(from[i] ^ static_cast<char>(key));
}

// A file is copied a block at a time.
constexpr std::size_t kBlock = 64 * 1024;

bool ScrambleCopyInto(const std::string& source, int out, std::uint8_t key, const std::string& out_path) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    std::unique_ptr<char[]> block(new char[kBlock]);
    for (;;) {
        const ssize_t n = ::read(in.get(), block.get(), kBlock);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (key != 0) ScrambleBytes(block.get(), static_cast<std::size_t>(n), key);
        if (!fs::WriteAll(out, std::string_view(block.get(), static_cast<std::size_t>(n)), out_path)) return false;
    }
}

}  // namespace quorvex
