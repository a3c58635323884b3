// The SMTP dialogue without sockets: replies byte for byte, the access and
// relay rules, AUTH LOGIN, the message text as stored, and the end of DATA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>

#include "common/Base64.h"
#include "servers/smtp/SmtpSession.h"
#include "servers/smtp/SmtpText.h"
#include "servers/support/FakeSmtpServices.h"
#include "support/RecordedActivity.h"
#include "support/TempFolder.h"

namespace quorvex::smtp {
namespace {

using testing::FakeSmtpServices;
using testing::RecordedActivity;
using testing::TempFolder;

// The greeting Start returns when blocking is off and no custom welcome is set;
// BlockedClientAndCustomGreeting checks the refusal and the custom form.
constexpr std::string_view kGreeting = "220 ESMTP QuorvexServer 5.3.2005.07.08 SMTP Service Ready\r\n";

// One client line and the exact bytes the session writes back for it. A reply may span several
// lines, as the two-line EHLO answer does, and in EachTransactionHasItsOwnSender one client string
// packs several commands joined by CR LF.
struct Step {
    std::string client;  // sent with CR LF appended
    std::string reply;   // expected bytes in answer
};

// A named scenario run on a fresh Harness. setup configures the services before Start, the steps
// run in order, and finished is the Finished() value expected after the last step.
struct DialogueCase {
    std::string name;
    std::function<void(FakeSmtpServices&)> setup;
    std::vector<Step> steps;
    bool finished;
};

// Holds everything one session needs. Declaration order matters: folder comes before services, so
// its path exists when the constructor hands it over. lines persists across Send calls, so a
// command split over several Sends is handled only once its line is complete.
class Harness {
public:
    // services is built over the temporary folder's path, which relies on folder being declared,
    // and so constructed, before services.
    Harness() : services(folder.path()) {}
    std::string Start(std::string client = "10.1.2.3") {
        // The web-mail flag is read before the next line moves client into ConnectionClient.
        const bool web_mail = services.IsWebMailAddress(client);
        // Replaces any earlier session, so one Harness can Start again, as
        // BlockedClientAndCustomGreeting and FailedLoginsAreReported do. services, activity and
        // any bytes left in lines carry over.
        session = std::make_unique<SmtpSession>(services, ConnectionClient(std::move(client), web_mail));
        session->SetActivity(activity);
        // Returns whatever the session says on connect: the greeting or a 421 refusal.
        return session->Start();
    }
    // Appends the raw bytes, lets the session handle what the buffer now holds, and returns all
    // replies written during this call joined together. In ByteByByteFeedGivesTheSameDialogue, a
    // line fed one byte at a time gets the same replies as when it is fed whole.
    std::string Send(std::string_view bytes) {
        std::string out;
        lines.Append(bytes);
        session->Process(lines, out);
        return out;
    }
    TempFolder folder;
    LineBuffer lines;
    FakeSmtpServices services;
    RecordedActivity activity;
    std::unique_ptr<SmtpSession> session;
};

// Three local addresses, of which only alice has a password. classes is keyed by full address,
// while passwords is keyed by the bare user name that AUTH LOGIN sends.
void LocalAccounts(FakeSmtpServices& s) {
    s.classes["alice@example.test"] = kAddressLocalAccount;
    s.classes["bob@example.test"] = kAddressLocalAccount;
    s.classes["admin@example.test"] = kAddressLocalAccount;
    s.passwords["alice"] = "secret";
}

// Each case gets a fresh harness and the default client address, and every reply is compared byte
// for byte with the table.
TEST(SmtpSession, DialoguesAnswerByteForByte) {
    const std::vector<DialogueCase> cases = {
        {"mail before helo is out of order and goes on", LocalAccounts,
         {{"MAIL FROM:<alice@example.test>", "503 command out of order\r\n"},
          {"NOOP", "503 command out of order\r\n"},
          {"RSET", "503 command out of order\r\n"},
          {"HELO client", "250 welcome here\r\n"},
          {"NOOP", "250 OK\r\n"},
          {"QUIT", "221 SMTP SERVICE CLOSED\r\n"}},
         true},
        {"ehlo lists auth login twice", LocalAccounts,
         {{"EHLO client.test", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"RCPT TO:<bob@example.test>", "503 command out of order\r\n"},
          {"DATA", "503 command out of order\r\n"}},
         false},
        {"helo of 277 characters ends the session", LocalAccounts,
         {{"HELO " + std::string(277, 'h'), "501 computer name is too long\r\n"}},
         true},
        {"helo of 276 characters is fine", LocalAccounts,
         {{"EHLO " + std::string(276, 'h'), "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"}},
         false},
        {"sender of 261 characters ends the session", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<" + std::string(250, 'x') + "@remote.org>", "503 mail address is too long\r\n"}},
         true},
        {"three unknown commands end the session", LocalAccounts,
         {{"HELP", "501 command argument is not acceptable\r\n"},
          {"VRFY x", "501 command argument is not acceptable\r\n"},
          {"EXPN y", "501 command argument is not acceptable\r\n"}},
         true},
        {"empty sender allows one recipient only", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<>", "250 OK\r\n"},
          {"RCPT TO:<alice@example.test>", "250 OK\r\n"},
          {"RCPT TO:<bob@example.test>", "503 spam-reject\r\n"}},
         true},
        {"data without recipient", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"DATA", "554 no mail receiver\r\n"},
          {"RSET", "250 OK\r\n"},
          {"RCPT TO:<alice@example.test>", "503 command out of order\r\n"}},
         false},
        {"unknown local sender", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<ghost@example.test>", "550 ghost@example.test is not authorized.(WRONG SENDER MAILADDR)\r\n"}},
         true},
        {"unknown local recipient", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<ghost@example.test>", "550 ghost@example.test is absent.\r\n"}},
         true},
        {"catch-all takes unknown local users", [](FakeSmtpServices& s) {
             // Keeps the three accounts and adds one setting. setup runs before Start, so the
             // session begins with that setting.
             LocalAccounts(s);
             // With catch-all on, the unknown user ghost at the local domain gets 250 instead of
             // the 550 "is absent" of the case above.
             s.settings.EnableCatchAll = 1;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<ghost@example.test>", "250 OK\r\n"}},
         false},
        {"short names refused without LocalAbbrv", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<alice>", "550 alice is absent.\r\n"}},
         true},
        {"short names taken with LocalAbbrv", [](FakeSmtpServices& s) {
             // Same accounts as the refused case just above; only LocalAbbrv differs.
             LocalAccounts(s);
             // A bare name stands for a local account. "Alice" with a capital letter is still
             // taken, so the bare-name match ignores case.
             s.settings.LocalAbbrv = 1;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<Alice>", "250 OK\r\n"}},
         false},
        {"short names refused with several domains", [](FakeSmtpServices& s) {
             // Same accounts and abbreviations as the case above, plus one domain setting.
             LocalAccounts(s);
             s.settings.LocalAbbrv = 1;
             // With DomainNameType 1, the bare name is refused again despite LocalAbbrv, with the
             // same 550 as when abbreviations are off.
             s.settings.DomainNameType = 1;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<alice>", "550 alice is absent.\r\n"}},
         true},
        {"relay refused for a stranger", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>",
           "550 x@remote.org relay mail disabled and this mail server requires smtp authentication."
           "(from \"x@remote.org\" to \"y@elsewhere.org\" via \"example.test\") \r\n"}},
         true},
        {"relay allowed for a local sender", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>", "250 OK\r\n"}},
         false},
        {"relay allowed with open relay", [](FakeSmtpServices& s) {
             // Same remote sender and remote recipient as the refused stranger case.
             LocalAccounts(s);
             // With OpenRelay on, the relay that the stranger case refuses goes through.
             s.settings.OpenRelay = 1;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>", "250 OK\r\n"}},
         false},
        {"permitted address relays as the anonymous sender", [](FakeSmtpServices& s) {
             // The permitted list is separated by semicolons.
             LocalAccounts(s);
             s.settings.PermittedIPSMTP = "10.9.9.9;10.1.2.3";
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>", "250 OK\r\n"},
          {"RCPT TO:<z@elsewhere.org>", "503 spam-reject\r\n"}},
         true},
        {"LAN server forwards nothing", [](FakeSmtpServices& s) {
             // Model 0 is checked with a local sender, which the default model would let relay.
             LocalAccounts(s);
             // Under MailServerModel 0, even alice cannot reach an outside address.
             s.settings.MailServerModel = 0;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>", "550 it is a LAN mail server and cannot forward mail.\r\n"}},
         true},
        {"model 2 needs a local sender", [](FakeSmtpServices& s) {
             // Model 2 with a remote sender.
             LocalAccounts(s);
             // The outside recipient is refused as not local, before any sender mapping is looked
             // at.
             s.settings.MailServerModel = 2;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>", "550 y@elsewhere.org is not local user.\r\n"}},
         true},
        {"model 2 needs the sender's Internet address", [](FakeSmtpServices& s) {
             // Model 2 with local sender alice but no inter_mail entry for her.
             LocalAccounts(s);
             // The relay is refused and the reply points at the missing Internet address.
             // ModelTwoRewritesTheFirstFromLine supplies the entry and the relay then passes.
             s.settings.MailServerModel = 2;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>",
           "550 y@elsewhere.org is blocked. You need to set up Internet POP3 mail address in mailbox options.\r\n"}},
         true},
        {"too many recipients", [](FakeSmtpServices& s) {
             // The limit is counted over accepted recipients.
             LocalAccounts(s);
             // With MaxRcpts 2, the third and fourth RCPT get 452 without ending the session. DATA
             // then proceeds with the two accepted recipients.
             s.settings.MaxRcpts = 2;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<alice@example.test>", "250 OK\r\n"},
          {"RCPT TO:<bob@example.test>", "250 OK\r\n"},
          {"RCPT TO:<admin@example.test>", "452 too many receiver\r\n"},
          {"RCPT TO:<admin@example.test>", "452 too many receiver\r\n"},
          {"DATA", "354 send the mail data, end with . \r\n"}},
         false},
        {"recipient of 257 characters", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<" + std::string(245, 'r') + "@example.test>", "503 mail address is too long\r\n"}},
         true},
        {"esmtp demands authentication of local senders", [](FakeSmtpServices& s) {
             // Only ESMTP changes from the default here.
             LocalAccounts(s);
             // A local sender at MAIL FROM without a prior AUTH is refused, and the session ends.
             s.settings.ESMTP = 1;
         },
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>",
           "550 alice@example.test esmtp authentication failed and this mail server requires smtp authentication.\r\n"}},
         true},
        {"auth login then relay", LocalAccounts,
         {{"EHLO c", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},  // alice
          {"c2VjcmV0", "235 OK\r\n"},            // secret
          {"MAIL FROM:<alice@example.test>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>", "250 OK\r\n"}},
         false},
        {"auth login with the user name on its line", LocalAccounts,
         {{"EHLO c", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},  // alice
          {"c2VjcmV0", "235 OK\r\n"}},
         false},
        {"auth sender must match mail from", LocalAccounts,
         {{"EHLO c", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"AUTH=LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},
          {"c2VjcmV0", "235 OK\r\n"},
          {"MAIL FROM:<bob@example.test>",
           "550 authentication failed: bob@example.test is different from esmtp user alice@example.test.\r\n"}},
         true},
        {"failed auth counts with unknown commands", LocalAccounts,
         {{"EHLO c", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},
          {"d3Jvbmc=", "535 authentication failed\r\n"},
          {"BOGUS", "501 command argument is not acceptable\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},
          {"d3Jvbmc=", "535 authentication failed\r\n"}},
         true},
        {"auth with a bad base64 user", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"!!!", "535 authentication failed(user)\r\n"}},
         true},
        {"auth with a bad base64 password", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},
          {"*", "535 authentication failed(password)\r\n"}},
         true},
        {"addresses with control characters are refused", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"MAIL FROM:<x\r@remote.org>", "501 mail address is not acceptable\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<alice@example.test\r[Info]>", "501 mail address is not acceptable\r\n"},
          {"RCPT TO:<alice@example.test>", "250 OK\r\n"}},
         false},
        {"auth before helo", LocalAccounts, {{"AUTH LOGIN", "503 command out of order\r\n"}}, false},
        {"proxy user refused when the proxy is off", LocalAccounts,
         {{"HELO c", "250 welcome here\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"dXNlciNob3N0", "334 UGFzc3dvcmQ6\r\n"},  // user#host
          {"cHc=", "535 mail proxy disabled\r\n"}},
         true},
        {"web-mail helo from a stranger is refused at mail from", LocalAccounts,
         {{"HELO alice:192.0.2.7:1:0", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>", "550 illegal connection\r\n"}},
         true},
        {"web-mail helo naming no account for its copy is refused before anything is sent",
         [](FakeSmtpServices& s) {
             // Marks the harness's own address as a web-mail front end, so its HELO in
             // account:address:flags form is taken as one.
             LocalAccounts(s);
             // The account ghost is not in classes, so MAIL FROM fails and names it, even for a
             // known sender.
             s.webmail_peers = {"10.1.2.3"};
         },
         {{"HELO ghost:192.0.2.7:1:0", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>", "550 ghost is absent.\r\n"}},
         true},
        {"web-mail helo naming no account without flags", [](FakeSmtpServices& s) { s.webmail_peers = {"10.1.2.3"}; },
         {{"HELO nosuch:192.0.2.1:0:0", "250 welcome here\r\n"}, {"MAIL FROM:<x@y.org>", "550 nosuch is absent.\r\n"}},
         true},
        {"web-mail helo with an empty account says so", [](FakeSmtpServices& s) { s.webmail_peers = {"10.1.2.3"}; },
         {{"HELO :192.0.2.1:0:0", "250 welcome here\r\n"},
          {"MAIL FROM:<x@y.org>", "550 the account of the HELO is empty.\r\n"}},
         true},
        {"web-mail helo of an IPv6 end user: the flags come from the end",
         [](FakeSmtpServices& s) {
             // The forwarded address may itself contain colons.
             LocalAccounts(s);
             s.webmail_peers = {"10.1.2.3"};
         },
         {{"HELO alice:2001:db8::7:0:0", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>", "250 OK\r\n"},
          {"HELO ghost:::ffff:192.0.2.7:1:0", "250 welcome here\r\n"},
          {"MAIL FROM:<alice@example.test>", "550 ghost is absent.\r\n"}},
         true},
        {"web-mail helo naming the unspecified address is refused",
         [](FakeSmtpServices& s) { s.webmail_peers = {"10.1.2.3"}; },
         {{"HELO alice:::0:0", "250 welcome here\r\n"}, {"MAIL FROM:<x@remote.org>", "550 illegal connection\r\n"}},
         true},
        {"an over-long line is one error, and none of it a command", LocalAccounts,
         {{"NOOP " + std::string(5000, 'x') + "HELO evil", "500 line too long\r\n"},
          {std::string(3069, 'j') + "NOOP", "500 line too long\r\n"},
          {"HELO c", "250 welcome here\r\n"},
          {std::string(3070, 'k'), "500 line too long\r\n"}},
         true},
        {"an over-long line of AUTH LOGIN abandons the login only", LocalAccounts,
         {{"EHLO c", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {std::string(4000, 'Q'), "500 line too long\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"}},
         false},
        {"a disabled account does not log in", [](FakeSmtpServices& s) {
             // disabled is keyed by the user name.
             LocalAccounts(s);
             // alice's correct password still gets 535. The session goes on unauthenticated, so
             // the later relay is refused as for a stranger.
             s.disabled.insert("alice");
         },
         {{"EHLO c", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},
          {"c2VjcmV0", "535 authentication failed\r\n"},
          {"MAIL FROM:<x@remote.org>", "250 OK\r\n"},
          {"RCPT TO:<y@elsewhere.org>",
           "550 x@remote.org relay mail disabled and this mail server requires smtp authentication."
           "(from \"x@remote.org\" to \"y@elsewhere.org\" via \"example.test\") \r\n"}},
         true},
        {"a locked address does not log in, right password or not", [](FakeSmtpServices& s) {
             // locked is keyed by the client address, here the harness default.
             LocalAccounts(s);
             // The right password still gets 535, and the session stays open (finished is false).
             s.locked.insert("10.1.2.3");
         },
         {{"EHLO c", "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {"YWxpY2U=", "334 UGFzc3dvcmQ6\r\n"},
          {"c2VjcmV0", "535 authentication failed\r\n"}},
         false},
    };
    // A new Harness per case keeps settings, accounts and counters from leaking between cases.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Harness h;
        // setup must run before Start, because the session keeps the settings it started with.
        test.setup(h.services);
        // No case in this table enables blocking or a custom welcome, so each expects the standard
        // greeting.
        EXPECT_EQ(h.Start(), kGreeting);
        for (const auto& step : test.steps) {
            SCOPED_TRACE(step.client);
            // A step after the session has ended would be a table error; ASSERT stops the case
            // there.
            ASSERT_FALSE(h.session->Finished());
            // The CR LF is appended here. A client string that holds a CR of its own, as in the
            // control-character case, therefore carries it inside the line.
            EXPECT_EQ(h.Send(step.client + "\r\n"), step.reply);
        }
        // Checked even when the last step's reply matched, since a 550 may or may not end the
        // session.
        EXPECT_EQ(h.session->Finished(), test.finished);
    }
}

// Every failed AUTH LOGIN is reported with the connection's address, the
// user as given and the outcome; a locked address is not even checked.
TEST(SmtpSession, FailedLoginsAreReported) {
    Harness h;
    LocalAccounts(h.services);
    // bob is disabled and given a real password, so his correct login reports "disabled" rather
    // than "wrong-password".
    h.services.disabled.insert("bob");
    h.services.passwords["bob"] = "pw";
    // Raised so that the failed logins below are all answered instead of the session ending
    // partway.
    h.services.settings.MaxPasswordTries = 10;
    // A distinct address, so the reports can be told apart from the harness default.
    h.Start("192.0.2.5");
    // Sends all three AUTH LOGIN lines in one Send and returns their three replies together, as
    // the check after locking shows.
    const auto login = [&](const std::string& user, const std::string& password) {
        return h.Send("AUTH LOGIN\r\n" + Base64Encode(user) + "\r\n" + Base64Encode(password) + "\r\n");
    };
    h.Send("EHLO c\r\n");
    login("alice", "wrong");
    // A full address that is not in classes is reported as unknown-account.
    login("nobody@example.test", "x");
    login("bob", "pw");
    // A remote address is reported the same way.
    login("carl@elsewhere.org", "x");
    // One entry per failed login, in order: connection address, the user as typed, then the
    // outcome.
    EXPECT_EQ(h.services.failed_logins,
              (std::vector<std::string>{"192.0.2.5 alice wrong-password", "192.0.2.5 nobody@example.test unknown-account",
                                        "192.0.2.5 bob disabled", "192.0.2.5 carl@elsewhere.org unknown-account"}));
    // The SMTP log shows each beside the session's other lines.
    EXPECT_NE(std::find(h.services.log.begin(), h.services.log.end(),
                        "192.0.2.5 login failed: service=smtp address=192.0.2.5 account=bob outcome=disabled"),
              h.services.log.end());
    // After locking, the exchange still runs to a 535, but the count stays at four, so the attempt
    // is neither checked nor reported.
    h.services.locked.insert("192.0.2.5");
    EXPECT_EQ(login("alice", "wrong"), "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n535 authentication failed\r\n");
    EXPECT_EQ(h.services.failed_logins.size(), 4u);
    // A web-mail front end's login counts against the address its HELO forwards.
    h.services.webmail_peers.push_back("192.0.2.5");
    h.Start("192.0.2.5");
    h.Send("HELO alice:10.9.9.9\r\n");
    login("alice", "wrong");
    EXPECT_EQ(h.services.failed_logins.back(), "10.9.9.9 alice wrong-password");
}

// Client text in the trace header cannot break its lines.
TEST(SmtpSession, HeloTextNeverBreaksTheTraceHeader) {
    Harness h;
    LocalAccounts(h.services);
    h.Start();
    // The HELO argument holds a lone CR before "X-Injected". The whole envelope goes in one Send,
    // and its replies are not checked here.
    h.Send("HELO evil\rX-Injected yes\r\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<alice@example.test>\r\nDATA\r\n");
    // Only the end-of-text reply is in this Send's output.
    EXPECT_EQ(h.Send("body\r\n.\r\n"), "250 \r\n");
    ASSERT_EQ(h.services.deliveries.size(), 1u);
    const std::string& stored = h.services.deliveries[0].bytes;
    // In the stored Received line the CR became '?', and the rest of the HELO text stays on that
    // same line.
    EXPECT_NE(stored.find("Received: from evil?X-Injected yes (unknown [10.1.2.3])\r\n"), std::string::npos);
    // No CR followed by X survives anywhere in the stored message.
    EXPECT_EQ(stored.find("\rX"), std::string::npos);
}

TEST(SmtpSession, BlockedClientAndCustomGreeting) {
    Harness h;
    h.services.settings.IPBlockEnable = 1;
    h.services.settings.IPList = {"10.0.0.1-10.0.0.9", "192.168.1.1"};
    // A blocked client gets 421 with its address at connect, and the session is finished before
    // any command.
    EXPECT_EQ(h.Start("10.0.0.5"), "421 10.0.0.5 is blocked by this mail server.\r\n");
    EXPECT_TRUE(h.session->Finished());
    EXPECT_EQ(h.Start("192.168.1.2"), kGreeting);
    EXPECT_EQ(h.Start("192.168.1.1"), "421 192.168.1.1 is blocked by this mail server.\r\n");
    // With blocking off, the same listed address is greeted normally: the list alone blocks
    // nothing.
    h.services.settings.IPBlockEnable = 0;
    EXPECT_EQ(h.Start("10.0.0.5"), kGreeting);
    // HideWelcomeMessage swaps the standard text for WelcomeMessage after "220 ".
    h.services.settings.HideWelcomeMessage = 1;
    h.services.settings.WelcomeMessage = "mail.example.test at your service";
    EXPECT_EQ(h.Start(), "220 mail.example.test at your service\r\n");
}

// A whole envelope for one Send, ending in DATA. The mixed-case recipient is stored lowercased, as
// the delivery check below shows.
constexpr std::string_view kEnvelope =
    "HELO client.test\r\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<Alice@Example.Test>\r\nDATA\r\n";
// The four replies in order; the last, 354, opens the message text.
constexpr std::string_view kEnvelopeReplies =
    "250 welcome here\r\n250 OK\r\n250 OK\r\n354 send the mail data, end with . \r\n";

TEST(SmtpSession, StoresTheTextBehindATraceHeader) {
    Harness h;
    LocalAccounts(h.services);
    h.Start();
    EXPECT_EQ(h.Send(kEnvelope), kEnvelopeReplies);
    // The line "..dot stuffed" keeps both dots in the stored body and the final dot line is
    // dropped, so what is stored is the text as transmitted.
    EXPECT_EQ(h.Send("Subject: hi\r\n\r\n..dot stuffed\r\nlast\r\n.\r\n"), "250 \r\n");
    ASSERT_EQ(h.services.deliveries.size(), 1u);
    const auto& d = h.services.deliveries[0];
    EXPECT_EQ(d.recipient, "alice@example.test");
    EXPECT_EQ(d.sender, "x@remote.org");
    // The delivery tag is the client address.
    EXPECT_EQ(d.tag, "10.1.2.3");
    // rfind at position 0 checks a prefix: Return-Path, then the Received line with the HELO name
    // and address, then the by-line up to the point where the date begins.
    EXPECT_EQ(d.bytes.rfind("Return-Path: <x@remote.org>\r\nReceived: from client.test (unknown [10.1.2.3])\r\n"
                            "\tby example.test with QuorvexServer 5.3 SMTP; ",
                            0),
              0u);
    EXPECT_EQ(FakeSmtpServices::Body(d.bytes), "Subject: hi\r\n\r\n..dot stuffed\r\nlast\r\n");
    // One auto reply, for the local user alice, back to the envelope sender.
    EXPECT_EQ(h.services.auto_replies, (std::vector<std::pair<std::string, std::string>>{{"alice", "x@remote.org"}}));
    // The next transaction starts from HELO state; the temporary file is gone.
    EXPECT_EQ(h.Send("RCPT TO:<bob@example.test>\r\nMAIL FROM:<x@remote.org>\r\n"),
              "503 command out of order\r\n250 OK\r\n");
    // A transaction in progress takes no second sender; after RSET one
    // with another sender begins.
    EXPECT_EQ(h.Send("MAIL FROM:<y@remote.org>\r\n"), "503 command out of order\r\n");
    // RSET drops the open transaction, so a second sender is then accepted.
    EXPECT_EQ(h.Send("RSET\r\nMAIL FROM:<y@remote.org>\r\n"), "250 OK\r\n250 OK\r\n");
    // No temporary file is left once the message has been stored.
    EXPECT_TRUE(std::filesystem::is_empty(h.folder.path()));
}

// A message held in memory is written to a spool file for the virus
// scanner, and what the scanner left in the file is what gets delivered.
TEST(SmtpSession, ScannedMessageIsDeliveredAsTheScannerLeftIt) {
    Harness h;
    LocalAccounts(h.services);
    // Scanning makes the session write the message to a spool file and pass its path to scanner.
    h.services.settings.AntiVirusEnable = 1;
    // Appends a line to the spool file. The expected body ends with that line, so delivery reads
    // the file back after the scan.
    h.services.scanner = [](const std::string& path) { std::ofstream(path, std::ios::app) << "scanned\r\n"; };
    h.Start();
    h.Send(kEnvelope);
    EXPECT_EQ(h.Send("Subject: hi\r\n\r\nbody\r\n.\r\n"), "250 \r\n");
    ASSERT_EQ(h.services.scanned.size(), 1u);
    ASSERT_EQ(h.services.deliveries.size(), 1u);
    EXPECT_EQ(FakeSmtpServices::Body(h.services.deliveries[0].bytes), "Subject: hi\r\n\r\nbody\r\nscanned\r\n");
    // The spool file is removed after delivery.
    EXPECT_TRUE(std::filesystem::is_empty(h.folder.path()));
}

// The two out-of-space codes give 452. Every other value in this table, 0 included, gives 451.
TEST(SmtpText, ReplyForWriteError) {
    const struct {
        int error;
        std::string_view reply;
    } cases[] = {
        {ENOSPC, "452 insufficient system storage\r\n"}, {EDQUOT, "452 insufficient system storage\r\n"},
        {EIO, "451 file system error\r\n"},              {EACCES, "451 file system error\r\n"},
        {EROFS, "451 file system error\r\n"},            {ENOENT, "451 file system error\r\n"},
        {0, "451 file system error\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplyForWriteError(c.error), c.reply) << c.error;
}

// "FromEqualEsmtpUser" compares each transaction's sender with the user the
// session logged in as, and nothing else: a session without AUTH may send
// for anyone the relay rules allow, one transaction after the other.
TEST(SmtpSession, EachTransactionHasItsOwnSender) {
    // AUTH LOGIN with its two lines, ending in CR LF so more commands can follow in the same Step.
    const std::string auth = "AUTH LOGIN\r\nYWxpY2U=\r\nc2VjcmV0\r\n";  // alice / secret
    const std::vector<DialogueCase> cases = {
        {"unauthenticated: a second sender after a message", LocalAccounts,
         {{std::string(kEnvelope) + "x\r\n.\r\nMAIL FROM:<y@remote.org>", std::string(kEnvelopeReplies) + "250 \r\n250 OK\r\n"},
          {"RCPT TO:<bob@example.test>", "250 OK\r\n"},
          {"DATA", "354 send the mail data, end with . \r\n"},
          {"y\r\n.", "250 \r\n"}},
         false},
        {"unauthenticated: a second sender after RSET", LocalAccounts,
         {{"HELO c\r\nMAIL FROM:<x@remote.org>\r\nRSET\r\nMAIL FROM:<y@remote.org>",
           "250 welcome here\r\n250 OK\r\n250 OK\r\n250 OK\r\n"}},
         false},
        {"authenticated: the sender must be the user", LocalAccounts,
         {{"EHLO c\r\n" + auth + "MAIL FROM:<ALICE@example.test>\r\nRSET\r\nMAIL FROM:<bob@example.test>",
           "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 OK\r\n250 OK\r\n250 OK\r\n"
           "550 authentication failed: bob@example.test is different from esmtp user alice@example.test.\r\n"}},
         true},
        {"authenticated: the same name at another domain is another sender", LocalAccounts,
         {{"EHLO c\r\n" + auth + "MAIL FROM:<alice@other.test>",
           "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 OK\r\n"
           "550 authentication failed: alice@other.test is different from esmtp user alice@example.test.\r\n"}},
         true},
        {"a failed AUTH changes nothing: still no user to compare with", LocalAccounts,
         {{"EHLO c\r\nAUTH LOGIN\r\nYWxpY2U=\r\nd3Jvbmc=\r\nMAIL FROM:<x@remote.org>",
           "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n535 authentication failed\r\n"
           "250 OK\r\n"}},
         false},
    };
    // Unlike the first dialogue test, nothing stops the steps early, and each step may hold
    // several lines joined by CR LF.
    for (const DialogueCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.setup(h.services);
        h.Start();
        for (const Step& step : c.steps) EXPECT_EQ(h.Send(step.client + "\r\n"), step.reply) << step.client;
        EXPECT_EQ(h.session->Finished(), c.finished);
    }
}

// A session works with the settings it started with: a change published
// meanwhile applies to the next session, never half-way through a dialogue.
TEST(SmtpSession, WorksWithTheSettingsItStartedWith) {
    Harness h;
    LocalAccounts(h.services);
    // Set before Start, so this session keeps a limit of one recipient.
    h.services.settings.MaxRcpts = 1;
    h.Start();
    // These changes come after Start. The second RCPT still gets 452 under the old limit of one.
    h.services.settings.MaxRcpts = 5;
    // With a limit of one, the single BOGUS would count. The session stays open, so the change is
    // not seen.
    h.services.settings.MaxPasswordTries = 1;
    EXPECT_EQ(h.Send("HELO c\r\nBOGUS\r\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<alice@example.test>\r\n"
                     "RCPT TO:<bob@example.test>\r\n"),
              "250 welcome here\r\n501 command argument is not acceptable\r\n250 OK\r\n250 OK\r\n452 too many receiver\r\n");
    EXPECT_FALSE(h.session->Finished());

    // A session started after the change uses 5, and both RCPTs pass.
    Harness next;
    LocalAccounts(next.services);
    next.services.settings.MaxRcpts = 5;
    next.Start();
    EXPECT_EQ(next.Send("HELO c\r\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<alice@example.test>\r\n"
                        "RCPT TO:<bob@example.test>\r\n"),
              "250 welcome here\r\n250 OK\r\n250 OK\r\n250 OK\r\n");
}

// The end of the text is only "." CR LF on a line of its own, after a line
// that ended in CR LF: other ways of writing a lone dot stay in the message.
TEST(SmtpSession, OnlyAWholeDotLineEndsTheText) {
    Harness h;
    LocalAccounts(h.services);
    h.Start();
    h.Send(kEnvelope);
    // Lone dots appear after a bare LF, before a bare LF, and around mixed endings; only the final
    // "D\r\n.\r\n" is a whole CR LF dot line after a CR LF line.
    const std::string smuggled =
        "Subject: one\r\n\r\nA\n.\nMAIL FROM:<evil@remote.org>\r\nB\r\n.\nC\n.\r\nRCPT TO:<bob@example.test>\r\nD\r\n.\r\n";
    // One 250 for everything: the MAIL FROM and RCPT lines inside were text, not commands.
    EXPECT_EQ(h.Send(smuggled), "250 \r\n");
    ASSERT_EQ(h.services.deliveries.size(), 1u);
    // Bare LF line ends are stored as CR LF, and each lone dot is stored stuffed as "..".
    EXPECT_EQ(FakeSmtpServices::Body(h.services.deliveries[0].bytes),
              "Subject: one\r\n\r\nA\r\n..\r\nMAIL FROM:<evil@remote.org>\r\nB\r\n..\r\nC\r\n..\r\n"
              "RCPT TO:<bob@example.test>\r\nD\r\n");
}

TEST(SmtpSession, LongLinesAreStoredInPieces) {
    Harness h;
    LocalAccounts(h.services);
    h.Start();
    h.Send(kEnvelope);
    // 998 characters fit in one stored line.
    const std::string exact(998, 'a');
    // Expected to be stored as its first kMaxCommandLine bytes on one line and the remainder on
    // the next.
    const std::string longer(5000, 'b');
    // A cut line whose rest is a lone dot must not end the text either.
    const std::string cut_dot = std::string(kMaxCommandLine, 'c') + ".";
    // A cut just before a dot: the dot is text, and the stored form keeps
    // it (stuffed), so a reader of the stored message still sees ".b".
    const std::string cut_before_dot = std::string(kMaxCommandLine, 'd') + ".b";
    // Everything goes in one Send and ends with a true dot line, so exactly one message results.
    EXPECT_EQ(h.Send(exact + "\r\n" + longer + "\r\n" + cut_dot + "\r\n" + cut_before_dot + "\r\n.\r\n"),
              "250 \r\n");
    ASSERT_EQ(h.services.deliveries.size(), 1u);
    EXPECT_EQ(FakeSmtpServices::Body(h.services.deliveries[0].bytes),
              exact + "\r\n" + longer.substr(0, kMaxCommandLine) + "\r\n" + longer.substr(kMaxCommandLine) + "\r\n" +
                  std::string(kMaxCommandLine, 'c') + "\r\n..\r\n" + std::string(kMaxCommandLine, 'd') +
                  "\r\n..b\r\n");
}

TEST(SmtpSession, ByteByByteFeedGivesTheSameDialogue) {
    // Mixes a 4000-character line, a dot ended by a bare LF, an empty line, a stuffed ".." line,
    // the real end, then RSET and QUIT.
    const std::string client = std::string(kEnvelope) + "Subject: x\r\n\r\n" + std::string(4000, 'z') +
                               "\r\n.\n\r\n..\r\n.\r\nRSET\r\nQUIT\r\n";
    std::string whole_out, trickle_out, whole_bytes, trickle_bytes;
    {
        Harness h;
        LocalAccounts(h.services);
        h.Start();
        whole_out = h.Send(client);
        ASSERT_EQ(h.services.deliveries.size(), 1u);
        whole_bytes = FakeSmtpServices::Body(h.services.deliveries[0].bytes);
    }
    {
        Harness h;
        LocalAccounts(h.services);
        h.Start();
        // One byte per Send. Each call's output is added, so trickle_out gathers the replies
        // wherever they fall.
        for (const char c : client) trickle_out += h.Send(std::string_view(&c, 1));
        ASSERT_EQ(h.services.deliveries.size(), 1u);
        trickle_bytes = FakeSmtpServices::Body(h.services.deliveries[0].bytes);
        // After QUIT the session reports a clean end.
        EXPECT_TRUE(h.session->EndedCleanly());
    }
    // Envelope replies, 250 for the message, 250 for RSET, 221 for QUIT.
    EXPECT_EQ(whole_out, std::string(kEnvelopeReplies) + "250 \r\n250 OK\r\n221 SMTP SERVICE CLOSED\r\n");
    EXPECT_EQ(trickle_out, whole_out);
    EXPECT_EQ(trickle_bytes, whole_bytes);
    // The expected body is built as kMaxCommandLine z's plus CR LF, then the other 4000 -
    // kMaxCommandLine z's. It continues with ".." for the LF-ended dot, an empty line, then ".."
    // kept as sent.
    EXPECT_EQ(whole_bytes, "Subject: x\r\n\r\n" + std::string(4000 - kMaxCommandLine, 'z').insert(0, std::string(kMaxCommandLine, 'z') + "\r\n") +
                               "\r\n..\r\n\r\n..\r\n");
}

TEST(SmtpSession, MessageOverTheSizeLimitIsRefused) {
    Harness h;
    LocalAccounts(h.services);
    h.services.settings.MaxMailSize = 1000;
    h.Start();
    h.Send(kEnvelope);
    std::string text;
    // 20 lines of 102 bytes, 2040 in all, already over 1000 before any header is counted.
    for (int i = 0; i < 20; ++i) text += std::string(100, 'q') + "\r\n";
    // The 552 names the envelope sender and ends the session; nothing is delivered.
    EXPECT_EQ(h.Send(text + ".\r\n"), "552 x@remote.org mail size too big\r\n");
    EXPECT_TRUE(h.session->Finished());
    EXPECT_TRUE(h.services.deliveries.empty());
    EXPECT_TRUE(std::filesystem::is_empty(h.folder.path()));
    // At the boundary: a message of exactly MaxMailSize bytes as stored
    // (trace header included) is taken, one byte more is not.
    const auto send = [](long long limit) {
        Harness b;
        LocalAccounts(b.services);
        b.services.settings.MaxMailSize = limit;
        b.Start();
        b.Send(kEnvelope);
        const std::string reply = b.Send("Subject: s\r\n\r\nbody\r\n.\r\n");
        return std::make_pair(reply, b.services.deliveries.empty() ? 0 : b.services.deliveries[0].bytes.size());
    };
    // Delivery with limit -1 gives the stored size, header included, that the next two checks
    // build on.
    const auto stored = static_cast<long long>(send(-1).second);
    // A limit equal to that size is accepted, and the stored size is unchanged.
    EXPECT_EQ(send(stored), std::make_pair(std::string("250 \r\n"), static_cast<std::size_t>(stored)));
    // One byte under is refused with the same 552.
    EXPECT_EQ(send(stored - 1).first, "552 x@remote.org mail size too big\r\n");
}

// One reply answers for every recipient: a refusal known before delivery
// stores nothing for anybody, copies included; a store failing later takes
// back what the recipients before it got.
TEST(SmtpSession, RefusedMessageIsStoredForNobody) {
    // One recipient, bob, is made to fail. Its refusal is either known before storing or a store
    // that fails.
    struct Case {
        std::vector<std::string> recipients;
        std::string failing;  // its refusal: "552 ..." known before, "" a failing store
        std::string reply;
        std::vector<std::string> withdrawn;
    };
    const std::string full = "552 bob@example.test mailbox full\r\n";
    // Known refusal: its reply alone, nothing withdrawn. Failing store: 451, and the audit copy,
    // alice and admin, stored before bob, are withdrawn in that order.
    const std::vector<Case> cases = {
        {{"alice", "admin", "bob"}, full, full, {}},
        {{"alice", "admin", "bob"}, "", "451 local delivery failed, try again later\r\n",
         {"audit", "alice", "admin"}},
    };
    for (const Case& c : cases) {
        Harness h;
        LocalAccounts(h.services);
        h.services.settings.EnableMailsCopyTo = 1;
        h.services.settings.MailsCopyTo = "audit@example.test";
        // Keyed by full address; an empty string makes that store fail instead of being refused.
        h.services.refusals["bob@example.test"] = c.failing;
        h.Start();
        std::string envelope = "HELO c\r\nMAIL FROM:<x@remote.org>\r\n";
        for (const auto& r : c.recipients) envelope += "RCPT TO:<" + r + "@example.test>\r\n";
        h.Send(envelope + "DATA\r\n");
        SCOPED_TRACE(envelope + c.failing);
        EXPECT_EQ(h.Send("x\r\n.\r\n"), c.reply);
        EXPECT_TRUE(h.session->Finished());
        std::vector<std::string> withdrawn;
        for (const auto& r : c.withdrawn) withdrawn.push_back(r + "@example.test");
        EXPECT_EQ(h.services.withdrawn, withdrawn);
        // With a known refusal nothing reaches deliveries. With a failing store, deliveries keeps
        // the earlier stores and withdrawn records them taken back.
        EXPECT_EQ(h.services.deliveries.empty(), !c.failing.empty());
        // No auto reply goes out when the message is not accepted.
        EXPECT_TRUE(h.services.auto_replies.empty());
        EXPECT_TRUE(std::filesystem::is_empty(h.folder.path()));
    }
}

TEST(SmtpSession, StorageFailureIsNeverAcknowledged) {
    Harness h;
    LocalAccounts(h.services);
    // An empty refusal makes alice's store fail after the text is in.
    h.services.refusals["alice@example.test"] = "";
    h.Start();
    h.Send(kEnvelope);
    EXPECT_EQ(h.Send("x\r\n.\r\n"), "451 local delivery failed, try again later\r\n");
    // A message for addresses outside only was not delivered locally.
    Harness outside;
    outside.services.settings.OpenRelay = 1;
    // A failing store for a remote recipient yields "file system error", not the local-delivery
    // reply.
    outside.services.refusals["y@remote.org"] = "";
    outside.Start();
    outside.Send("HELO c\r\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<y@remote.org>\r\nDATA\r\n");
    EXPECT_EQ(outside.Send("x\r\n.\r\n"), "451 file system error\r\n");
    // Without a spool file a small message still goes in from memory; one
    // too large for memory is refused at its end, and nothing delivered.
    Harness no_file;
    LocalAccounts(no_file.services);
    // No spool file can be created.
    no_file.services.fail_temp_file = true;
    no_file.Start();
    no_file.Send(kEnvelope);
    // A small message still goes in from memory.
    EXPECT_EQ(no_file.Send("x\r\n.\r\n"), "250 \r\n");
    // A second transaction on the same session.
    no_file.Send("MAIL FROM:<x@remote.org>\r\nRCPT TO:<alice@example.test>\r\nDATA\r\n");
    std::string big;
    while (big.size() <= kMessageMemoryLimit) big += std::string(998, 'b') + "\r\n";
    // Refused at the end of the text.
    EXPECT_EQ(no_file.Send(big + ".\r\n"), "451 file system error\r\n");
    // The count stays at 1, from the first message.
    EXPECT_EQ(no_file.services.deliveries.size(), 1u);
}

TEST(SmtpSession, ModelTwoRewritesTheFirstFromLine) {
    Harness h;
    LocalAccounts(h.services);
    h.services.settings.MailServerModel = 2;
    // Maps alice to the address that replaces her in outgoing mail.
    h.services.inter_mail["alice"] = "alice@isp.example";
    h.Start();
    EXPECT_EQ(h.Send("HELO c\r\nMAIL FROM:<alice@example.test>\r\nRCPT TO:<y@elsewhere.org>\r\nDATA\r\n"),
              "250 welcome here\r\n250 OK\r\n250 OK\r\n354 send the mail data, end with . \r\n");
    // The header "from:" is found despite its lowercase name and replaced whole, display name
    // included. The "From:" line after the empty line is body text and stays.
    EXPECT_EQ(h.Send("Subject: s\r\nfrom: Alice <alice@example.test>\r\n\r\nFrom: body line\r\n.\r\n"), "250 \r\n");
    ASSERT_EQ(h.services.deliveries.size(), 1u);
    EXPECT_EQ(FakeSmtpServices::Body(h.services.deliveries[0].bytes),
              "Subject: s\r\nFrom: alice@isp.example\r\n\r\nFrom: body line\r\n");
}

TEST(SmtpSession, FromBlockListStopsTheMessage) {
    // A domain entry with a leading @ in different case, and a full address; both must match.
    for (const std::string entry : {"@Spam.Example", "boss@spam.example"}) {
        Harness h;
        LocalAccounts(h.services);
        h.services.settings.EmailFilterEnable = 1;
        // FromList is consulted only while EmailFilterEnable is set.
        h.services.settings.FromList = {"other@x.org", entry};
        h.Start();
        h.Send(kEnvelope);
        // The header From has a display name and an uppercase user, and both entries still match,
        // so the comparison ignores case. The reply quotes the entry as configured.
        EXPECT_EQ(h.Send("Subject: a\r\nFrom: \"Boss\" <BOSS@spam.example>\r\n\r\nhi\r\n.\r\n"),
                  "554 Email from \"" + entry + "\" is blocked by this mail server.\r\n");
        EXPECT_TRUE(h.services.deliveries.empty());
        EXPECT_TRUE(std::filesystem::is_empty(h.folder.path()));
    }
    // A From: line in the body is not a header line.
    Harness h;
    LocalAccounts(h.services);
    h.services.settings.EmailFilterEnable = 1;
    // Entry in lowercase, matching the body line exactly.
    h.services.settings.FromList = {"@spam.example"};
    h.Start();
    h.Send(kEnvelope);
    // Accepted: only header lines before the empty line are checked.
    EXPECT_EQ(h.Send("Subject: a\r\n\r\nFrom: boss@spam.example\r\n.\r\n"), "250 \r\n");
}

TEST(SmtpSession, WebMailDraftIsStoredOnlyAsTheSendersCopy) {
    Harness h;
    LocalAccounts(h.services);
    h.Start("127.0.0.1");
    // Flags 1:1 make this a draft. The final reply is 250 with an identifier instead of an empty
    // text.
    EXPECT_EQ(h.Send("HELO alice:192.0.2.7:1:1\r\nMAIL FROM:<alice@example.test>\r\nRCPT TO:<bob@example.test>\r\n"
                     "DATA\r\nSubject: draft\r\n\r\nx\r\n.\r\n"),
              "250 welcome here\r\n250 OK\r\n250 OK\r\n354 send the mail data, end with . \r\n"
              "250 alice.example.test.quorvexserver.7\r\n");
    // bob gets nothing.
    EXPECT_TRUE(h.services.deliveries.empty());
    ASSERT_EQ(h.services.sent_copies.size(), 1u);
    // The only copy is stored for alice. Its Received line names the forwarded address, not
    // 127.0.0.1.
    EXPECT_EQ(h.services.sent_copies[0].first, "alice");
    EXPECT_NE(h.services.sent_copies[0].second.find("Received: from alice (unknown [192.0.2.7])"), std::string::npos);
    // peer() reports the forwarded address.
    EXPECT_EQ(h.session->peer(), "192.0.2.7");
    // The forwarded address is recorded once in activity.
    EXPECT_EQ(h.activity.forwarded, std::vector<std::string>{"192.0.2.7"});
}

// Only what changes something is progress: a client that sends nothing
// else counts as idle, however often it sends.
TEST(SmtpSession, ProgressIsWhatChangesSomething) {
    const std::string user = Base64Encode("alice");
    // Three dialogues: repeats, refusals and out-of-order commands are not progress; every step of
    // a transaction is, text lines and the end dot included; AUTH counts only when it succeeds
    // with the last password line.
    const std::vector<std::vector<std::pair<std::string, bool>>> cases = {
        {{"NOOP", false}, {"HELO c", true}, {"NOOP", false}, {"RSET", false}, {"HELO again", false},
         {"VRFY x", false}, {"MAIL FROM:<a\x01@remote.org>", false}, {"RCPT TO:<alice@example.test>", false}},
        {{"EHLO c", true}, {"MAIL FROM:<x@remote.org>", true}, {"RCPT TO:<alice@example.test>", true},
         {"DATA", true}, {"Subject: hi", true}, {"", true}, {".", true}, {"NOOP", false}},
        {{"EHLO c", true}, {"AUTH LOGIN", false}, {user, false}, {Base64Encode("nope"), false},
         {"AUTH LOGIN " + user, false}, {Base64Encode("secret"), true}},
    };
    for (const auto& steps : cases) {
        Harness h;
        LocalAccounts(h.services);
        h.Start();
        for (const auto& [line, progress] : steps) {
            // Progress is judged by the counter rising during this one line.
            const int before = h.activity.progress;
            h.Send(line + "\r\n");
            EXPECT_EQ(h.activity.progress > before, progress) << line;
        }
    }
}

// The web-mail copy that cannot be stored is never acknowledged with 250:
// for a draft it is the only copy.
TEST(SmtpSession, WebMailCopyThatCannotBeStoredIsATemporaryFailure) {
    // A draft (flags 1:1) and a normal web-mail message (1:0) both need the copy stored.
    for (const std::string helo : {"alice:192.0.2.7:1:1", "alice:192.0.2.7:1:0"}) {
        SCOPED_TRACE(helo);
        Harness h;
        LocalAccounts(h.services);
        // Storing the sender's copy fails.
        h.services.sent_copy_fails = true;
        h.Start("127.0.0.1");
        // The end of text gets 451 instead of 250 in both cases.
        EXPECT_EQ(h.Send("HELO " + helo + "\r\nMAIL FROM:<alice@example.test>\r\nRCPT TO:<bob@example.test>\r\n"
                         "DATA\r\nSubject: draft\r\n\r\nx\r\n.\r\n"),
                  "250 welcome here\r\n250 OK\r\n250 OK\r\n354 send the mail data, end with . \r\n"
                  "451 copy of the message could not be stored, try again later\r\n");
        // The session ends, no copy is recorded and the spool file is removed.
        EXPECT_TRUE(h.session->Finished());
        EXPECT_TRUE(h.services.sent_copies.empty());
        EXPECT_TRUE(std::filesystem::is_empty(h.folder.path()));  // the temporary file is gone
    }
}

TEST(SmtpSession, ProxyUserHandsTheSessionOver) {
    Harness h;
    // With MailProxy on, a user name holding '#' is handed over instead of being refused.
    h.services.settings.MailProxy = 1;
    h.Start();
    // There is no reply to the password line: the session hands over instead of answering.
    EXPECT_EQ(h.Send("EHLO c\r\nAUTH LOGIN\r\ndXNlciNob3N0\r\ncHc=\r\n"),
              "250-AUTH=LOGIN\r\n250 AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n");
    // The user name was split at '#' into user and host, and the password is kept for the
    // handover.
    ASSERT_TRUE(h.session->proxy_request().has_value());
    EXPECT_EQ(h.session->proxy_request()->user, "user");
    EXPECT_EQ(h.session->proxy_request()->host, "host");
    EXPECT_EQ(h.session->proxy_request()->password, "pw");
    // A handed-over session counts as finished.
    EXPECT_TRUE(h.session->Finished());
}

}  // namespace
}  // namespace quorvex::smtp
