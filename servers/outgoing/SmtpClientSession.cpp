// The SMTP client dialogue over the shared socket helpers.
#include "servers/outgoing/SmtpClientSession.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "common/Base64.h"
#include "servers/outgoing/SmtpClientText.h"

namespace quorvex::outgoing {

namespace {

// A reply longer than this is not waited for any further.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// The message file is read, converted and sent in blocks of this size, and after each block the
// socket is checked once for an early reply.
constexpr std::size_t kDataBlock = 64 * 1024;
// The reply to the final dot says whether the host took the message: it is
// still read this long into a stop, so that a message the host accepted is
// not sent again after the restart (the senders are given 5 s to end).
constexpr int kFinalReplyMsPastStop = 3000;

}  // namespace

// The server's reply, or a local error text, becomes an answer-kind failure. It is cut to
// kMaxResponseText bytes, so a reply gathered up to kMaxReplyBytes is not kept whole.
void SmtpClientSession::Fail(std::string_view text) {
    last_failure_ = {HostFailureKind::kAnswer, std::string(text.substr(0, kMaxResponseText))};
}

// Used wherever no usable reply came at all: no socket, a failed write, silence, a closed or
// broken connection.
void SmtpClientSession::FailTimedOut() { last_failure_ = HostFailure::TimedOut(); }

// Clearing pending_ matters: bytes left from one connection would otherwise be taken as the next
// connection's greeting.
void SmtpClientSession::Close() {
    socket_.reset();
    connected_ = false;
    pending_.clear();
}

// A failed write, or a write on a socket that is already closed, counts as a timed-out connection
// rather than as an answer.
bool SmtpClientSession::Send(std::string_view bytes) {
    if (!socket_.valid() || !SendBuffer(socket_.get(), bytes, options_.timeouts)) {
        FailTimedOut();
        return false;
    }
    return true;
}

bool SmtpClientSession::ExpectReply(int code) { return ExpectReply(code, options_.timeouts); }

// A reply already complete in pending_ (several replies arrived in one read) is taken without
// reading. Otherwise 4096-byte chunks are added until CompleteReplyLength finds its end. If more
// than kMaxReplyBytes gather unfinished, those bytes become the failure text.
bool SmtpClientSession::ExpectReply(int code, const SocketTimeouts& timeouts) {
    if (!socket_.valid()) {
        FailTimedOut();
        return false;
    }
    std::size_t length = CompleteReplyLength(pending_);
    std::string chunk;
    while (length == 0) {
        if (pending_.size() > kMaxReplyBytes) {
            Fail(pending_);
            return false;
        }
        const IoStatus status = ReceiveWithTimeout(socket_.get(), chunk, 4096, ReceiveMode::kNormal, timeouts);
        if (status != IoStatus::kOk || chunk.empty()) {
            // Closed, silent past the idle limit, stopped or broken: the
            // server will not answer.
            FailTimedOut();
            return false;
        }
        pending_ += chunk;
        length = CompleteReplyLength(pending_);
    }
    // length counts the reply's final CR LF, which the reply text leaves off. Example: with
    // pending_ "250 OK\r\n354 Go\r\n", length is 8, the reply is "250 OK", and "354 Go\r\n" stays
    // for the next call.
    std::string reply = pending_.substr(0, length - 2);
    pending_.erase(0, length);
    // last_code_ is set before the comparison, so LastReplyCode shows what the server said even
    // when it was not the code expected.
    last_code_ = ReplyCode(reply);
    if (last_code_ != code) {
        Fail(reply);
        return false;
    }
    return true;
}

bool SmtpClientSession::Open(std::string_view host, int port, std::string_view helo_name) {
    // The failure is cleared first, so after this call it tells only about this attempt.
    last_failure_ = {};
    Close();
    local_address_.clear();
    socket_ = ConnectToHost(host, port, options_.proxy, &local_address_, options_.timeouts);
    if (!socket_.valid()) {
        FailTimedOut();
        return false;
    }
    connected_ = true;
    bool ok = ExpectReply(220);
    if (ok && options_.authenticate) {
        // The chain stops at the first failing step and keeps that step's reason. User and
        // password each go base64-encoded on their own line, each after a 334 prompt.
        ok = Send(EhloCommand(helo_name)) && ExpectReply(250) && Send("AUTH LOGIN\r\n") && ExpectReply(334) &&
             Send(Base64Encode(options_.user) + "\r\n") && ExpectReply(334) &&
             Send(Base64Encode(options_.password) + "\r\n") && ExpectReply(235);
    } else if (ok) {
        ok = Send(HeloCommand(helo_name)) && ExpectReply(250);
    }
    // After a failed open the socket is closed and connected_ is false, so a later Quit sends
    // nothing.
    if (!ok) Close();
    return ok;
}

bool SmtpClientSession::SendRecipient(std::string_view recipient) {
    return Send(RcptToCommand(recipient)) && ExpectReply(250);
}

bool SmtpClientSession::SendData(const std::string& file) {
    UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        Fail(file + " open error");
        // Without an open file the dialogue is marked as not connected, so Quit(true) then only
        // closes.
        connected_ = false;
        return false;
    }
    std::string block(kDataBlock, '\0');
    std::string data;
    DataLineEnds line_ends;
    for (;;) {
        const ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n < 0) {
            Fail(file + " read error");
            return false;
        }
        if (n == 0) break;
        data.clear();
        // The same line_ends object is given every block in turn, and Finish is called once after
        // the last block.
        line_ends.Convert(std::string_view(block.data(), static_cast<std::size_t>(n)), data);
        if (!data.empty() && !Send(data)) return false;
        // A server that speaks during the data has refused it.
        pollfd watch{socket_.get(), POLLIN, 0};
        // A zero timeout only checks and never waits. Anything the server says here ends the data
        // as a failure: a 250 gets its own failure text, any other reply is itself the failure
        // text.
        if (::poll(&watch, 1, 0) > 0) {
            if (ExpectReply(250)) Fail("server replied during the message data");
            return false;
        }
    }
    data.clear();
    line_ends.Finish(data);
    // Only the wait for the reply to the final dot gets the longer time past a stop; every other
    // wait keeps the usual timeouts.
    SocketTimeouts final_reply = options_.timeouts;
    final_reply.ms_past_stop = kFinalReplyMsPastStop;
    return Send(data) && ExpectReply(250, final_reply);
}

bool SmtpClientSession::SendMessage(const std::string& file, std::string_view sender, std::string_view recipient) {
    return Send(MailFromCommand(sender)) && ExpectReply(250) && SendRecipient(recipient) && Send("DATA\r\n") &&
           ExpectReply(354) && SendData(file);
}

// The result of writing QUIT is not checked; only a 221 reply makes the result true. Close runs in
// every case.
bool SmtpClientSession::Quit(bool send) {
    bool answered = false;
    if (send && connected_ && socket_.valid()) {
        SendBuffer(socket_.get(), "QUIT\r\n", options_.timeouts);
        answered = ExpectReply(221);
    }
    Close();
    return answered;
}

}  // namespace quorvex::outgoing
