// The SMTP server end to end: the real listener, job table, session and
// mailbox store on loopback, driven by clients nobody here wrote (Python
// smtplib, swaks) and by raw bytes where a real client would tidy them up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/AccountName.h"
#include "common/AtomicFile.h"
#include "common/Paths.h"
#include "common/PasswordDigest.h"
#include "common/ProfileFile.h"
#include "common/RunFlag.h"
#include "common/ServerSettings.h"
#include "common/TextHelpers.h"
#include "mailmodel/account/AccountList.h"
#include "mailmodel/store/MailStore.h"
#include "servers/jobs/JobTable.h"
#include "servers/jobs/ServerListener.h"
#include "servers/queue/OutgoingQueue.h"
#include "servers/smtp/SmtpCommand.h"
#include "servers/smtp/SmtpConnection.h"
#include "app/ServerSmtpServices.h"
#include "servers/support/LoopbackPeer.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/RecordedActivity.h"
#include "tests/support/TestPorts.h"
#include "servers/support/SmtpTestFiles.h"
#include "support/TempFolder.h"
#include "tests/support/ScopedProcessState.h"

namespace quorvex::smtp {
namespace {

using testing::Slurp;
using testing::TempFolder;

// Holds the exit code when the command ended normally, and -1 when it did not, for example when it
// was killed by a signal; output holds stdout and stderr together.
struct RunResult {
    int status = -1;
    std::string output;
};

// Runs a command with a deadline (the coreutils `timeout`), collecting its
// output.
RunResult RunCommand(const std::string& command, const std::string& output_file) {
    // The whole line goes through the shell unquoted, so arguments with shell characters must come
    // already quoted, as with '<>' in the bounce case; a client that hangs is cut off by timeout
    // after 120 seconds instead of blocking the test.
    const std::string line = "timeout 120 " + command + " >" + output_file + " 2>&1";
    RunResult result;
    const int status = std::system(line.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = Slurp(output_file);
    return result;
}

// Each test gets a new program folder with two accounts, alice and admin, under the domain
// example.test. Worker threads run one SMTP session for each accepted socket, and a listener runs
// on a loopback test port.
class SmtpEndToEnd : public ::testing::Test {
protected:
    // It is the first member, so its destructor runs after every other member (folder, queue,
    // listener, jobs) has been torn down.
    quorvex::testing::ScopedProcessState process_state_;  // restored last
    void SetUp() override {
        // The program folder is set before the cache is cleared and the accounts are written, so
        // every profile path resolves inside this test's temporary folder.
        SetProgramFolder(folder.path());
        ProfileFile::ClearCache();
        MakeFolders(JoinPath(folder.path(), "mail"));
        AddAccount("alice", "secret");
        AddAccount("admin", "adminpw");
        // Loaded only after both accounts exist on disk, so the account list sees alice and admin.
        Accounts().Load();
        UpdateSettings([&](CServerSettings& s) {
            // Settings start from defaults so nothing left by an earlier test carries over into
            // this one.
            s = CServerSettings{};
            s.SetProgramFolder(folder.path());
            s.LogFilePath = JoinPath(folder.path(), "log");
            s.Dominame = "example.test";
        });
        // Any stopped state left behind is cleared; the session loops need a nonzero run flag.
        ServerRunFlag = 1;
        // Created before the handler is installed and the workers start, because the handler
        // dereferences services for every connection.
        services = std::make_unique<ServerSmtpServices>(notices, queue);
        // The handler reads limits by reference when each connection runs. So a test can set
        // limits.activity or limits.proxy_port after SetUp and before it connects.
        jobs.SetHandler(JOB_SMTP, [this](Job& job) {
            const ConnectionClient client(job.client.HostText(), job.from_web_mail);
            RunSmtpConnection(job.socket.get(), client, *services, limits);
        });
        // Worker threads exist before the listener accepts, so the first connection already has a
        // thread to run on.
        jobs.CreateWorkerThreads();
        // OnTestPort tries ports until Start succeeds. The chosen port is kept as text because it
        // is only ever pasted into command lines.
        ASSERT_TRUE(testing::OnTestPort([&](int port) { return listener.Start(port, "127.0.0.1"); }) > 0);
        port = std::to_string(listener.port());
    }
    // The listener stops first so no new job arrives while the worker threads are being shut down.
    void TearDown() override {
        listener.Stop();
        jobs.Shutdown();
    }

    // Writes the account profile directly: a hashed password and Max set to 1. The full-mailbox
    // test sets Max and Volume to 0 to make a mailbox full.
    void AddAccount(const std::string& name, const std::string& password) {
        const std::string dir = JoinPath(folder.path(), "mail", name);
        MakeFolders(dir);
        ProfileFile(JoinPath(dir, "maillist.ini")).Edit([&](IniDocument& doc) {
            return doc.Set("System", "Password", HashAccountPassword(password)) && doc.Set("System", "Max", "1");
        });
    }

    // Every message in the account's inbox, unscrambled, without the trace
    // header this server puts in front.
    std::vector<std::string> Inbox(const std::string& account) {
        // The index is loaded under its lock. Counts[0] is taken as the number of entries in
        // Records to read.
        MailboxSnapshot snapshot;
        EXPECT_TRUE(LoadMailboxIndexLocked(account, snapshot));
        std::vector<std::string> messages;
        const auto key = MailStoreKey(account);
        for (int i = 0; i < snapshot.Counts[0]; ++i) {
            std::string bytes = Slurp(*GetMailFilePath(account, snapshot.Records[i].FileNumber));
            // Stored files are scrambled by XOR with the account's key; applying the same XOR
            // again gives back the plain bytes.
            for (char& c : bytes) c = static_cast<char>(c ^ key);
            const auto end = bytes.find(" SMTP; ");
            // Everything up to the end of the line holding " SMTP; " is dropped. Given "Received:
            // ... with SMTP; x\r\nSubject: a\r\n", the result starts at "Subject". Without the
            // marker, the file is kept whole.
            messages.push_back(end == std::string::npos ? bytes : bytes.substr(bytes.find("\r\n", end) + 2));
        }
        return messages;
    }

    std::string Python(const std::string& args) {
        const RunResult r = RunCommand("/usr/bin/python3 " + std::string(QUORVEX_SOURCE_DIR) +
                                    "/tests/e2e/support/smtp_clients.py " + args,
                                folder.File("python.out"));
        // The helper script must exit with 0; otherwise its output is printed with the failure.
        // The output is returned so callers can search it.
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    RunResult Swaks(const std::string& args) {
        // Transcript lines from swaks are matched on their prefixes: "<-  " for accepted replies
        // and "<** " for refusals, as the expectations below use them.
        return RunCommand("swaks --server 127.0.0.1:" + port + " --helo e2e.client " + args, folder.File("swaks.out"));
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = folder.File(name);
        // Written in binary so the CRLF line ends reach the client unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Files named temp_ or staged_ in the queue folder mean a transfer or store left a partial
    // file behind. A missing folder counts as none.
    bool SmtpFolderHasTempFiles() {
        if (!FolderExists(queue.folder())) return false;
        for (const auto& entry : std::filesystem::directory_iterator(queue.folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("temp_", 0) == 0 || name.rfind("staged_", 0) == 0) return true;
        }
        return false;
    }

    TempFolder folder;
    NullNoticeSink notices;
    // Initialized from folder, so it must stay declared after folder; the same holds for listener,
    // which needs jobs.
    OutgoingQueue queue{folder.path()};
    std::unique_ptr<ServerSmtpServices> services;
    JobTable jobs;
    CSmtpServer listener{jobs};
    std::string port;
    // Shared by every connection through the handler; tests change activity and proxy_port here.
    ConnectionLimits limits;
};

TEST_F(SmtpEndToEnd, SmtplibMessagesArriveByteForByte) {
    std::string text = "Subject: bytes\r\nFrom: x@remote.org\r\n\r\n";
    // The message mixes 8-bit bytes, a 998-byte line, a 5000-byte line and lines starting with
    // dots.
    text += "8-bit: \xc3\xa9\xff\x80\r\n";
    text += std::string(998, 'a') + "\r\n";
    text += std::string(5000, 'b') + "\r\n";
    text += ".leading dot\r\n..two dots\r\nend\r\n";
    quorvex::testing::RecordedActivity activity;
    // Hooked in before sending, so every byte of this one session is counted.
    limits.activity = &activity;
    Python("send " + port + " x@remote.org alice@example.test " + WriteFile("m.eml", text));
    // The slot was told every byte either way: the text, and the replies.
    ASSERT_TRUE(quorvex::testing::WaitUntil([&] { return jobs.ActiveJobCount() == 0; }));
    EXPECT_GT(activity.received, text.size());
    EXPECT_GT(activity.sent, 0u);
    const auto inbox = Inbox("alice");
    ASSERT_EQ(inbox.size(), 1u);
    // smtplib stuffs the leading dots; stored files keep the stuffed form,
    // and the 5000-byte line is kept in two pieces.
    std::string expected = "Subject: bytes\r\nFrom: x@remote.org\r\n\r\n8-bit: \xc3\xa9\xff\x80\r\n" +
                           std::string(998, 'a') + "\r\n" + std::string(3069, 'b') + "\r\n" +
                           std::string(5000 - 3069, 'b') + "\r\n..leading dot\r\n...two dots\r\nend\r\n";
    // The long line becomes 3069 b's, a CRLF, then 5000 - 3069 = 1931 b's.
    EXPECT_EQ(inbox[0], expected);
    // A stored message leaves no partial file in the queue folder.
    EXPECT_FALSE(SmtpFolderHasTempFiles());
}

TEST_F(SmtpEndToEnd, SmtplibAuthLoginRelaysToTheQueue) {
    Python("send " + port + " alice@example.test friend@elsewhere.org " + WriteFile("m.eml", "Subject: out\r\n\r\nhi\r\n") +
           " alice secret");
    // In this fresh folder the first queued message is number 1, so its record and message paths
    // can be named directly.
    const std::string record = queue.RecordPath(1);
    EXPECT_EQ(ReadProfileString(record, "Info", "DestAddr"), "friend@elsewhere.org");
    EXPECT_EQ(ReadProfileString(record, "Info", "ReplyAddr"), "alice@example.test");
    const std::string queued = Slurp(queue.MessagePath(1));
    EXPECT_NE(queued.find("\r\n\r\nhi\r\n"), std::string::npos);
    // The queued copy must begin with the Return-Path for the authenticated sender.
    EXPECT_EQ(queued.rfind("Return-Path: <alice@example.test>\r\n", 0), 0u);
    // The wrong password is refused.
    const RunResult r = RunCommand("/usr/bin/python3 " + std::string(QUORVEX_SOURCE_DIR) +
                                "/tests/e2e/support/smtp_clients.py send " + port +
                                " alice@example.test friend@elsewhere.org " + folder.File("m.eml") + " alice wrong",
                            folder.File("bad.out"));
    // With the wrong password the script fails, and the server's 535 refusal shows in its output.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("535"), std::string::npos) << r.output;
}

TEST_F(SmtpEndToEnd, SwaksDialogues) {
    struct Case {
        std::string name;
        std::function<void(CServerSettings&)> settings;
        std::string args;
        std::vector<std::string> expected;  // lines the transcript must hold
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"ehlo and a local delivery", nullptr, "--from x@remote.org --to alice@example.test",
         {"<-  250-AUTH=LOGIN", "<-  250 AUTH LOGIN", "<-  354 send the mail data, end with . ", "<-  250 "}, true},
        {"relay refused", nullptr, "--from x@remote.org --to y@elsewhere.org",
         {"<** 550 x@remote.org relay mail disabled and this mail server requires smtp authentication."
          "(from \"x@remote.org\" to \"y@elsewhere.org\" via \"example.test\") "},
         false},
        {"relay allowed after auth", nullptr,
         "--from alice@example.test --to y@elsewhere.org --auth LOGIN --auth-user alice --auth-password secret",
         {"<-  235 OK", "<-  250 "}, false},
        {"unknown user", nullptr, "--from x@remote.org --to ghost@example.test",
         {"<** 550 ghost@example.test is absent."}, false},
        {"unknown user with catch-all", [](CServerSettings& s) { s.EnableCatchAll = 1; },
         "--from x@remote.org --to ghost@example.test", {"<-  250 "}, false},
        {"too many recipients", [](CServerSettings& s) { s.MaxRcpts = 1; },
         "--from x@remote.org --to alice@example.test,admin@example.test", {"<** 452 too many receiver", "<-  250 "},
         true},
        {"message too big", [](CServerSettings& s) { s.MaxMailSize = 2000; },
         "--from x@remote.org --to alice@example.test --body " + std::string(3000, 'z'),
         {"<** 552 x@remote.org mail size too big"}, false},
        {"sender block list", [](CServerSettings& s) {
             s.EmailFilterEnable = 1;
             s.FromList = {"@spam.example"};
         },
         "--from x@remote.org --to alice@example.test --header 'From: boss@spam.example'",
         {"<** 554 Email from \"@spam.example\" is blocked by this mail server."}, false},
        {"client address block list", [](CServerSettings& s) {
             s.IPBlockEnable = 1;
             s.IPList = {"127.0.0.1-127.0.0.9"};
         },
         "--from x@remote.org --to alice@example.test", {"421 127.0.0.1 is blocked by this mail server."}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every setting that any case changes is reset before the case applies its own, so
        // MaxRcpts = 1 or a block list never leaks into the next case.
        UpdateSettings([&](CServerSettings& s) {
            s.EnableCatchAll = 0;
            s.MaxRcpts = 20;
            s.MaxMailSize = -1;
            s.EmailFilterEnable = 0;
            s.IPBlockEnable = 0;
            if (c.settings) c.settings(s);
        });
        // Alice's inbox grows across cases, so each case compares against the count before it.
        // "delivered" counts alice only: the catch-all copy goes to admin, and the relayed one
        // goes to the queue.
        const std::size_t before = Inbox("alice").size();
        const RunResult r = Swaks(c.args);
        for (const auto& line : c.expected) EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
        EXPECT_EQ(Inbox("alice").size(), before + (c.delivered ? 1 : 0));
    }
    // Only the catch-all case reaches admin. In the too-many-recipients case, admin is the
    // recipient refused with 452.
    EXPECT_EQ(Inbox("admin").size(), 1u);  // the catch-all case
    EXPECT_FALSE(SmtpFolderHasTempFiles());
}

// Raw bytes: a client that ends lines in ways the servers after us might
// read differently must not get a second transaction through.
TEST_F(SmtpEndToEnd, SmugglingStaysInsideOneMessage) {
    // A raw socket sends the line ends exactly as written; smtplib or swaks would turn bare LF
    // into CRLF first.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Only "\r\n.\r\n" ends the data. "\n.\n", "\r\n.\n" and "\n.\r\n" do not, so the embedded
    // MAIL, RCPT and DATA lines, with B and C, all belong to the first message, which ends after
    // D.
    const std::string dialogue =
        "HELO raw\r\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<alice@example.test>\r\nDATA\r\n"
        "Subject: one\r\n\r\nA\n.\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<admin@example.test>\r\nDATA\r\n"
        "B\r\n.\nC\n.\r\nD\r\n.\r\nQUIT\r\n";
    // Sent in one piece, as pipelined input. MSG_NOSIGNAL keeps an early close by the server from
    // raising SIGPIPE.
    ASSERT_EQ(::send(fd, dialogue.data(), dialogue.size(), MSG_NOSIGNAL), static_cast<ssize_t>(dialogue.size()));
    std::string replies;
    char block[4096];
    // Reads until the server closes the connection after 221, so every reply is collected.
    for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;) replies.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    // The greeting line is skipped. Exactly one 250 follows the data, which shows that the
    // smuggled commands never ran as commands.
    EXPECT_EQ(replies.substr(replies.find("\r\n") + 2),
              "250 welcome here\r\n250 OK\r\n250 OK\r\n354 send the mail data, end with . \r\n250 \r\n"
              "221 SMTP SERVICE CLOSED\r\n");
    const auto inbox = Inbox("alice");
    ASSERT_EQ(inbox.size(), 1u);
    // Bare LF is stored as CRLF, and each lone dot line is stored in its stuffed form "..".
    EXPECT_EQ(inbox[0],
              "Subject: one\r\n\r\nA\r\n..\r\nMAIL FROM:<x@remote.org>\r\nRCPT TO:<admin@example.test>\r\nDATA\r\n"
              "B\r\n..\r\nC\r\n..\r\nD\r\n");
    // The smuggled RCPT for admin never took effect.
    EXPECT_TRUE(Inbox("admin").empty());
}

TEST_F(SmtpEndToEnd, GroupsAndAutoReplies) {
    // A group that lists itself and alice twice; alice answers automatically.
    const std::string team = JoinPath(folder.path(), "mail", "team");
    MakeFolders(team);
    ProfileFile(JoinPath(team, "maillist.ini")).Edit([](IniDocument& doc) {
        // Member1 is the group itself, and Member3 names alice again with a different case and a
        // domain; alice must still receive exactly one copy.
        return doc.Set("System", "IsGroup", "1") && doc.Set("EmailGroup", "Count", "3") &&
               doc.Set("EmailGroup", "Member1", "team") && doc.Set("EmailGroup", "Member2", "alice") &&
               doc.Set("EmailGroup", "Member3", "Alice@example.test");
    });
    ProfileFile(JoinPath(folder.path(), "mail", "alice", "EmailAutoReply.ini")).Edit([](IniDocument& doc) {
        return doc.Set("EmailAutoReply", "Enable", "1") && doc.Set("EmailAutoReply", "Subject", "Away") &&
               doc.Set("EmailAutoReply", "Body", "Back on Monday.");
    });
    // Reloaded so the new group account is known before the first send.
    Accounts().Load();
    const RunResult group = Swaks("--from bob@remote.org --to team@example.test");
    EXPECT_NE(group.output.find("<-  250 "), std::string::npos) << group.output;
    EXPECT_EQ(Inbox("alice").size(), 1u);
    const RunResult direct = Swaks("--from bob@remote.org --to alice@example.test");
    EXPECT_NE(direct.output.find("<-  250 "), std::string::npos) << direct.output;
    ASSERT_EQ(Inbox("alice").size(), 2u);
    // The direct message was answered, from alice, with an empty envelope
    // sender; the group's copy was not (the recipient was the group).
    EXPECT_EQ(ReadProfileString(queue.RecordPath(1), "Info", "DestAddr"), "bob@remote.org");
    // The direct message came after the group one, so record 1 is the auto-reply to it: addressed
    // to bob, with an empty envelope sender.
    EXPECT_EQ(ReadProfileString(queue.RecordPath(1), "Info", "ReplyAddr"), "");
    EXPECT_NE(Slurp(queue.MessagePath(1)).find("alice@example.test"), std::string::npos);
    // No record 2, so the group's copy produced no auto-reply.
    EXPECT_FALSE(FileExists(queue.RecordPath(2)));
    // A bounce (empty sender) gets no answer.
    const RunResult bounce = Swaks("--from '<>' --to alice@example.test");
    EXPECT_NE(bounce.output.find("MAIL FROM:<>"), std::string::npos) << bounce.output;
    EXPECT_EQ(Inbox("alice").size(), 3u);
    // The bounce is stored in the inbox but still produces no queue record.
    EXPECT_FALSE(FileExists(queue.RecordPath(2)));
    EXPECT_FALSE(SmtpFolderHasTempFiles());
}

// A "user#host" login hands the whole session to the SMTP server on host,
// which then answers the credentials itself.
TEST_F(SmtpEndToEnd, MailProxyHandsTheSessionOver) {
    UpdateSettings([](CServerSettings& s) { s.MailProxy = 1; });
    std::vector<std::string> heard;
    // The upstream scripts replies to five client lines (EHLO, AUTH LOGIN, user name, password,
    // QUIT) and records each line it hears.
    testing::LoopbackPeer upstream([&](int fd) {
        testing::LoopbackPeer::Send(fd, "220 upstream ready\r\n");
        const std::vector<std::string> answers = {"250-upstream\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                                                  "334 UGFzc3dvcmQ6\r\n", "235 upstream welcomes joe\r\n",
                                                  "221 upstream bye\r\n"};
        std::string line;
        for (const auto& answer : answers) {
            if (!testing::LoopbackPeer::ReadLine(fd, line)) return;
            heard.push_back(line);
            testing::LoopbackPeer::Send(fd, answer);
        }
    });
    // Set before connecting; the handler passes limits to the session, which uses this port for
    // the host named after '#'.
    limits.proxy_port = upstream.port();
    // With --quit-after AUTH, swaks sends QUIT right after authenticating, which is the fifth line
    // the upstream hears.
    const RunResult r = Swaks("--quit-after AUTH --auth LOGIN --auth-user 'joe#127.0.0.1' --auth-password pw");
    // heard is filled on the upstream's thread, so it is read only after that thread has been
    // joined.
    upstream.Join();
    EXPECT_NE(r.output.find("<-  235 upstream welcomes joe"), std::string::npos) << r.output;
    ASSERT_EQ(heard.size(), 5u);
    // The server opens the upstream dialogue with its own EHLO before passing on the client's
    // AUTH.
    EXPECT_EQ(heard[0].rfind("EHLO ", 0), 0u);
    EXPECT_EQ(heard[1], "AUTH LOGIN\r\n");
    EXPECT_EQ(heard[2], "am9l\r\n");  // joe
    EXPECT_EQ(heard[3], "cHc=\r\n");  // pw
    EXPECT_EQ(heard[4], "QUIT\r\n");
}

// A recipient over its quota refuses the message for all: wherever it
// stands among the recipients, nobody gets a copy, so the sender's bounce or
// retry neither loses nor duplicates one.
TEST_F(SmtpEndToEnd, FullMailboxRefusesTheMessageForEveryRecipient) {
    AddAccount("bob", "pw");
    AddAccount("carol", "pw");
    ProfileFile(JoinPath(folder.path(), "mail", "carol", "maillist.ini")).Edit([](IniDocument& doc) {
        // Max and Volume set to 0 make carol's mailbox full, which produces the 552 refusal.
        return doc.Set("System", "Max", "0") && doc.Set("System", "Volume", "0");
    });
    Accounts().Load();
    // Carol is placed first, in the middle and last among the recipients.
    for (const std::string to : {"carol;alice", "alice;carol", "carol;alice;bob", "alice;carol;bob",
                                 "alice;bob;carol"}) {
        SCOPED_TRACE(to);
        std::string addresses;
        for (const auto& name : SplitList(to)) addresses += (addresses.empty() ? "" : ",") + name + "@example.test";
        const RunResult r = Swaks("--from x@remote.org --to " + addresses);
        EXPECT_NE(r.output.find("<** 552 carol@example.test mailbox full"), std::string::npos) << r.output;
        // The inboxes accumulate across iterations, so empty here means no order ever left a copy.
        EXPECT_TRUE(Inbox("alice").empty());
        EXPECT_TRUE(Inbox("bob").empty());
    }
    // A store that fails after alice's copy and an outside one were written
    // (carol's index is damaged): neither stays, so a retry duplicates none.
    ProfileFile(JoinPath(folder.path(), "mail", "carol", "maillist.ini")).Edit([](IniDocument& doc) {
        // Max goes back to 1 so carol passes the quota check, and the damaged index then makes the
        // store fail at carol.
        return doc.Set("System", "Max", "1");
    });
    Accounts().Load();
    std::ofstream(JoinPath(folder.path(), "mail", "carol", std::string(kMailboxIndexFile))) << "garbage";
    const RunResult r = Swaks("--from alice@example.test --to alice@example.test,friend@elsewhere.org,carol@example.test "
                              "--auth LOGIN --auth-user alice --auth-password secret");
    // The store failure is refused with 451, and neither alice's copy nor a partial file remains.
    EXPECT_NE(r.output.find("<** 451 "), std::string::npos) << r.output;
    EXPECT_TRUE(Inbox("alice").empty());
    EXPECT_FALSE(SmtpFolderHasTempFiles());
}

TEST_F(SmtpEndToEnd, TwentyMegabyteMessage) {
    std::string text = "Subject: big\r\n\r\n";
    // Each line is 76 x's plus CRLF, with no leading dots and nothing over 998 bytes, so the
    // stored copy must equal the text exactly.
    const std::string line = std::string(76, 'x') + "\r\n";
    while (text.size() < 20 * 1024 * 1024) text += line;
    Python("send " + port + " x@remote.org alice@example.test " + WriteFile("big.eml", text));
    const auto inbox = Inbox("alice");
    ASSERT_EQ(inbox.size(), 1u);
    // EXPECT_TRUE keeps a failure from printing both 20 MiB strings.
    EXPECT_TRUE(inbox[0] == text);
}

TEST_F(SmtpEndToEnd, FiftyParallelSendersStoreEveryMessageOnce) {
    // 50 concurrent senders deliver 2000 messages in all. The script reports "done 2000" when
    // every send has succeeded.
    const std::string out = Python("load " + port + " 50 2000 alice@example.test");
    EXPECT_NE(out.find("done 2000"), std::string::npos) << out;
    const auto inbox = Inbox("alice");
    ASSERT_EQ(inbox.size(), 2000u);
    std::set<std::string> subjects;
    for (const auto& m : inbox) subjects.insert(m.substr(0, m.find("\r\n")));
    // Each message's first line goes into a set. 2000 stored messages with 2000 distinct first
    // lines means no first line was stored twice.
    EXPECT_EQ(subjects.size(), 2000u);
    // Heavy concurrent load still leaves no partial file behind.
    EXPECT_FALSE(SmtpFolderHasTempFiles());
}

}  // namespace
}  // namespace quorvex::smtp
