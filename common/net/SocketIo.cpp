// Sliced waits, line reads, block sends and the two-way relay. Every loop
// tests ServerRunFlag at the start of each slice.
#include "common/net/SocketIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "common/ErrorLog.h"
#include "common/RunFlag.h"
#include "common/net/TrafficDump.h"

namespace quorvex {
namespace {

// One receive into `data`, waiting in slices when nothing is there yet.
// The first attempt does not wait, so a busy peer costs one system call
// per read.
IoStatus ReceiveRaw(int fd, char* data, std::size_t size, bool peek, std::size_t& received,
                    const SocketTimeouts& timeouts) {
    // Zero on every return that is not kOk, so a caller can read `received` whatever the status.
    received = 0;
    // MSG_DONTWAIT keeps each recv from blocking whatever mode the socket is in, so all waiting
    // happens in WaitReadable's slices. MSG_PEEK leaves the bytes queued for a later receive.
    const int flags = MSG_DONTWAIT | (peek ? MSG_PEEK : 0);
    for (;;) {
        const ssize_t got = ::recv(fd, data, size, flags);
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            // Only bytes taken from the socket are dumped, so bytes that ReceiveLine peeks and
            // then takes appear in the dump once.
            if (!peek) DumpSocketTraffic(std::string_view(data, received));
            return IoStatus::kOk;
        }
        // A zero return is the peer's orderly shutdown. Callers never ask for zero bytes, which
        // would also return zero and read as a close.
        if (got == 0) return IoStatus::kClosed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::kError;
        // Nothing is queued yet, so this waits for readability and loops to retry the receive.
        // kTimeout, kStopped and kError from the wait pass straight out.
        if (const IoStatus waited = WaitReadable(fd, timeouts); waited != IoStatus::kOk) return waited;
    }
}

// The same, appended to `out`.
IoStatus ReceiveOnce(int fd, std::string& out, std::size_t size, bool peek, const SocketTimeouts& timeouts) {
    // `out` grows by `size`, the receive writes straight into the new tail, and it then shrinks to
    // what arrived. For example, "ab" with size 10 and 3 bytes received becomes 12 long, then 5.
    // On failure `out` keeps its old contents.
    const std::size_t old_size = out.size();
    out.resize(old_size + size);
    std::size_t received = 0;
    const IoStatus status = ReceiveRaw(fd, out.data() + old_size, size, peek, received, timeouts);
    out.resize(old_size + received);
    return status;
}

IoStatus ReceiveExact(int fd, std::string& out, std::size_t size, const SocketTimeouts& timeouts) {
    // The target is fixed once and each pass asks only for the remainder. Asking for 100 bytes
    // that come as 60 then 40 takes two receives. On failure the bytes that did arrive stay in
    // `out`.
    const std::size_t target = out.size() + size;
    while (out.size() < target) {
        const IoStatus status = ReceiveOnce(fd, out, target - out.size(), false, timeouts);
        if (status != IoStatus::kOk) return status;
    }
    return IoStatus::kOk;
}

LineStatus ToLineStatus(IoStatus status) {
    switch (status) {
        case IoStatus::kOk: return LineStatus::kLine;
        case IoStatus::kClosed: return LineStatus::kClosed;
        case IoStatus::kTimeout: return LineStatus::kTimeout;
        case IoStatus::kStopped: return LineStatus::kStopped;
        case IoStatus::kError: break;
    }
    // kError, and any value outside the listed ones, maps to kError.
    return LineStatus::kError;
}

}  // namespace

IoStatus WaitReadable(int fd, const SocketTimeouts& timeouts) {
    using Clock = std::chrono::steady_clock;
    // Counts consecutive silent polls; it needs no reset because any readiness returns.
    int idle_slices = 0;
    std::optional<Clock::time_point> stop_ends;
    for (;;) {
        if (!ServersRunning()) {
            // The deadline is set the first time the flag is seen cleared. With the default
            // ms_past_stop of 0, the deadline is "now" and kStopped comes back at once.
            if (!stop_ends) stop_ends = Clock::now() + std::chrono::milliseconds(timeouts.ms_past_stop);
            if (Clock::now() >= *stop_ends) return IoStatus::kStopped;
        }
        pollfd watch{fd, POLLIN, 0};
        // poll also reports hang-up and error as ready; the receive that follows tells them apart.
        const int ready = ::poll(&watch, 1, timeouts.slice_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return IoStatus::kError;
        }
        if (ready == 0) {
            // With 60 idle slices, the 61st silent poll returns kTimeout, about 61 s at 1000 ms
            // slices.
            if (++idle_slices > timeouts.idle_slices) return IoStatus::kTimeout;
            continue;
        }
        return IoStatus::kOk;
    }
}

IoStatus ReceiveSome(int fd, char* data, std::size_t size, std::size_t& received, const SocketTimeouts& timeouts) {
    received = 0;
    // A zero size is refused because recv would return 0, which looks like a close.
    if (size == 0) return IoStatus::kError;
    return ReceiveRaw(fd, data, size, false, received, timeouts);
}

IoStatus ReceiveWithTimeout(int fd, std::string& out, std::size_t size, ReceiveMode mode,
                            const SocketTimeouts& timeouts) {
    // Cleared first, so exact mode appends from empty and every mode replaces the old contents.
    out.clear();
    if (size == 0) return IoStatus::kError;
    if (mode == ReceiveMode::kExact) return ReceiveExact(fd, out, size, timeouts);
    return ReceiveOnce(fd, out, size, mode == ReceiveMode::kPeek, timeouts);
}

LineStatus ReceiveLine(int fd, std::string& line, std::size_t capacity, const SocketTimeouts& timeouts) {
    line.clear();
    if (capacity <= 3) return LineStatus::kError;
    // Three bytes are kept back for CR LF and a terminator: a capacity of 3072 leaves room for
    // 3069 bytes of text.
    std::size_t room = capacity - 3;
    std::string peeked;
    peeked.reserve(room);
    for (;;) {
        if (room == 0) {
            // The text fills the capacity without a line feed: hand out what
            // came as a line of its own; the rest follows with the next read.
            line += "\r\n";
            return LineStatus::kTooLong;
        }
        peeked.clear();
        if (const IoStatus status = ReceiveOnce(fd, peeked, room, true, timeouts); status != IoStatus::kOk) {
            line.clear();  // a line the peer never finished is not handed out
            return ToLineStatus(status);
        }
        const std::size_t lf = peeked.find('\n');
        // Takes up to and including the LF, or everything peeked if there is none. Peeking
        // "ab\ncd" gives lf 2 and take 3; "cd" stays in the socket.
        const std::size_t take = lf == std::string::npos ? peeked.size() : lf + 1;
        // Take exactly the bytes of this line (they are already queued in
        // the socket, so this does not wait).
        if (const IoStatus status = ReceiveExact(fd, line, take, timeouts); status != IoStatus::kOk) {
            line.clear();
            return ToLineStatus(status);
        }
        if (lf != std::string::npos) {
            line.pop_back();  // the LF
            // Only one CR goes: "abc\r\r\n" becomes "abc\r" followed by CR LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line += "\r\n";
            return LineStatus::kLine;
        }
        // No LF came yet, so the next peek asks for less. 1000 bytes into a room of 3069 leaves
        // 2069, which keeps the whole line within capacity.
        room -= take;
    }
}

LineStatus ReceiveTextLine(int fd, std::string& line, const SocketTimeouts& timeouts) {
    const LineStatus status = ReceiveLine(fd, line, kTextLineCapacity, timeouts);
    // Also strips the CR LF that ReceiveLine appends to a kTooLong piece.
    if (HasLine(status) && line.size() >= 2) line.resize(line.size() - 2);
    return status;
}

namespace {

bool SendWithin(int fd, std::string_view data, const SocketTimeouts& timeouts,
                std::optional<std::chrono::steady_clock::time_point> due, SessionActivity& activity) {
    std::string_view rest = data;
    int idle_slices = 0;
    do {
        // An empty block sends nothing: sent is 0 and the loop condition ends the loop, so the
        // block is dumped and true returned.
        const ssize_t sent = rest.empty() ? 0 : ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            rest.remove_prefix(static_cast<std::size_t>(sent));
            if (sent > 0) activity.Sent(static_cast<std::uint64_t>(sent));
            // Any progress resets the count, so the idle limit counts only consecutive slices in
            // which the peer took nothing.
            idle_slices = 0;
            continue;
        }
        if (errno == EINTR) continue;
        // MSG_NOSIGNAL turns a broken pipe into EPIPE here instead of a signal, so such errors
        // fail at once.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // While the servers stop, what the socket takes at once still goes
        // out (the "250" of a message already stored, which its sender
        // would otherwise send again), but nothing waits for a slow peer.
        if (!ServersRunning()) return false;
        int wait_ms = timeouts.slice_ms;
        if (due) {
            // Rounded up so a deadline a fraction of a millisecond away still gets a 1 ms poll.
            // With 250 ms left, a 1000 ms slice shrinks to 250.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                errno = ETIMEDOUT;
                return false;
            }
            wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait_ms, left.count()));
        }
        pollfd watch{fd, POLLOUT, 0};
        const int ready = ::poll(&watch, 1, wait_ms);
        // After EINTR, or readiness, the loop retries the send.
        if (ready < 0 && errno != EINTR) return false;
        // A peer that stops reading must not hold the session for ever.
        if (ready == 0 && ++idle_slices > timeouts.idle_slices) return false;
    } while (!rest.empty());
    // Dumped only once every byte was accepted; a send that fails is not dumped.
    DumpSocketTraffic(data);
    return true;
}

}  // namespace

bool SendBuffer(int fd, std::string_view data, const SocketTimeouts& timeouts, SessionActivity& activity) {
    return SendWithin(fd, data, timeouts, std::nullopt, activity);
}

bool SendBufferBy(int fd, std::string_view data, const SocketTimeouts& timeouts,
                  std::chrono::steady_clock::time_point due) {
    // Bytes sent this way are reported to no session activity.
    return SendWithin(fd, data, timeouts, due, NoSessionActivity());
}

bool SendLine(int fd, std::string_view text, bool append_crlf, SessionActivity& activity) {
    // Without CR LF the text is neither cut nor logged.
    if (!append_crlf) return SendBuffer(fd, text, kDefaultSocketTimeouts, activity);
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    // A 4095-byte text plus CR LF is 4097 bytes and is cut to 4096, losing the final LF.
    if (line.size() > kMaxSendLineLength) {
        line.resize(kMaxSendLineLength);
        WriteErrorLog(__FILE__, __LINE__, "Buffer overflow");
    }
    return SendBuffer(fd, line, kDefaultSocketTimeouts, activity);
}

int RelayBetweenSockets(int socket_a, int socket_b, const SocketTimeouts& timeouts, SessionActivity& activity) {
    constexpr std::size_t kRelayBlock = 4096;
    // Reused across blocks; ReceiveWithTimeout clears it before each receive.
    std::string block;
    int idle_slices = 0;
    while (ServersRunning()) {
        pollfd watch[2] = {{socket_a, POLLIN, 0}, {socket_b, POLLIN, 0}};
        const int ready = ::poll(watch, 2, timeouts.slice_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return kRelayWaitFailed;
        }
        if (ready == 0) {
            // Silence in both directions together counts; data either way resets it.
            if (++idle_slices > timeouts.idle_slices) return kRelayClosed;
            continue;
        }
        idle_slices = 0;
        // When both sides are ready, a is served first. poll reports b again on the next pass
        // because its data is still queued.
        const bool from_a = watch[0].revents != 0;
        const int source = from_a ? socket_a : socket_b;
        const int target = from_a ? socket_b : socket_a;
        const IoStatus status = ReceiveWithTimeout(source, block, kRelayBlock, ReceiveMode::kNormal, timeouts);
        // A close or error on either side ends the relay as kRelayClosed, while kTimeout or
        // kStopped from the receive give the per-side receive codes.
        if (status == IoStatus::kClosed || status == IoStatus::kError) return kRelayClosed;
        if (status != IoStatus::kOk) return from_a ? kRelayReceiveA : kRelayReceiveB;
        // Bytes from a are counted here. Bytes sent to a are counted through SendBuffer's
        // activity, and sends to b report nothing, so only a's side is counted.
        if (from_a) activity.Received(block.size());
        if (!SendBuffer(target, block, timeouts, from_a ? NoSessionActivity() : activity)) {
            return from_a ? kRelaySendAFailed : kRelaySendBFailed;
        }
    }
    // Reached only when the flag is seen cleared at the top of a pass.
    return kRelayStopped;
}

}  // namespace quorvex
