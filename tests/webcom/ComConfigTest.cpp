// QuorvexCOM.ini: where it is found, its defaults and how its texts are
// read; the component's language; its error log beside the library.
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "WebcomTestEnvironment.h"
#include "common/ErrorLog.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "support/TempFolder.h"
#include "webcom/admin/CAdmin.h"
#include "webcom/module/ComConfig.h"

namespace quorvex::webcom {
namespace {

using testing::TempFolder;

// Writes the text as raw bytes, so the "\r\n" endings reach the file unchanged. The temporary
// stream is closed at the end of the statement, before the cache is cleared. Clearing the cache
// makes the next settings read see the new contents rather than a copy read earlier.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    ProfileFile::ClearCache();
}

// The config path comes from the library path by replacing only the last extension of the file
// name with ".ini", or by adding ".ini" when there is none. For example "lib.so.1" keeps "lib.so"
// and becomes "lib.so.ini". The fixed form always names QuorvexCOM.ini in the folder it is given.
TEST(ComConfig, FileNamedAfterTheLibraryOrFixed) {
    const struct {
        const char* library;
        const char* config;
    } cases[] = {
        {"/opt/q/QuorvexCOM.so", "/opt/q/QuorvexCOM.ini"},
        {"/opt/q/Other.so", "/opt/q/Other.ini"},
        {"/opt/q/lib.so.1", "/opt/q/lib.so.ini"},
        {"/opt/q.d/QuorvexCOM", "/opt/q.d/QuorvexCOM.ini"},  // a dot in a folder is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(ConfigPathFromLibrary(c.library), c.config) << c.library;
    EXPECT_EQ(FixedConfigPath("/opt/q"), "/opt/q/QuorvexCOM.ini");
}

// The file is never written, so every value here is a built-in default. Both work paths fall under
// the folder passed as the second constructor argument, not under the file's folder.
TEST(ComConfig, MissingFileGivesTheDefaults) {
    TempFolder folder;
    const ComConfig config(folder.File("QuorvexCOM.ini"), folder.path());
    EXPECT_EQ(config.AdminServer().host, "127.0.0.1");
    EXPECT_EQ(config.AdminServer().port, 8011);
    EXPECT_EQ(config.Pop3Server().host, "127.0.0.1");
    EXPECT_EQ(config.Pop3Server().port, 110);
    EXPECT_EQ(config.SmtpServer().host, "127.0.0.1");
    EXPECT_EQ(config.SmtpServer().port, 25);
    EXPECT_EQ(config.Pop3WorkPath(), folder.File("maildata"));
    EXPECT_EQ(config.WebWorkPath(), folder.File("websmtp"));
    EXPECT_EQ(config.Domain(), "");
}

// The host is 300 characters, and the object keeps its first 259. Section names are matched
// without regard to case: "[System]" and "[system]" hit the same keys, as do "[port]" and
// "[Port]".
TEST(ComConfig, KeysAreReadAnewAndTextsCutAt259) {
    TempFolder folder;
    const std::string path = folder.File("QuorvexCOM.ini");
    const std::string long_host(300, 'h');
    WriteFile(path, "[System]\r\nPOP3ServerAddr=" + long_host +
                        "\r\nPOP3WorkPath=/srv/mail\r\nDominame=example.test\r\n[port]\r\nPOP3=1100\r\n");
    const ComConfig config(path, folder.path());
    EXPECT_EQ(config.Pop3Server().host, long_host.substr(0, 259));
    EXPECT_EQ(config.Pop3Server().port, 1100);
    EXPECT_EQ(config.Pop3WorkPath(), "/srv/mail");
    EXPECT_EQ(config.Domain(), "example.test");
    // A second object built after the file changes reports the new domain, so values are read from
    // the file when the object is made and not kept from an earlier object.
    WriteFile(path, "[system]\r\nDominame=changed.test\r\n");
    EXPECT_EQ(ComConfig(path, folder.path()).Domain(), "changed.test");
}

// A port that is no port number is named in the error log; the default is used.
TEST(ComConfig, PortsTheKeysCannotTakeKeepTheDefault) {
    TempFolder folder;
    const std::string path = folder.File("QuorvexCOM.ini");
    std::string logged;
    // The hook collects every alert line, and each row clears the collected text before its own
    // read.
    SetErrorLogAlertHook([&](std::string_view text) { logged += text; });
    using Row = std::tuple<const char*, int, const char*>;  // value, port, what the log says ("": nothing)
    for (const auto& [value, port, said] :
         {Row{"2525", 2525, ""}, Row{"2525x", 25, "\"2525x\", which is not a whole number: the key takes a port number"},
          Row{"65561", 25, "\"65561\", which is out of range: the key takes a port number from 1 to 65535."}}) {
        logged.clear();
        WriteFile(path, std::string("[Port]\r\nSMTP=") + value + "\r\n");
        EXPECT_EQ(ComConfig(path, folder.path()).SmtpServer().port, port) << value;
        // When the row expects a message, the log text must begin with it (find returns 0). When
        // the row expects nothing, the collected text must be empty (size 0). For "2525x" and
        // "65561" the port stays at the default 25.
        EXPECT_EQ(*said ? logged.find("The settings file " + path + " gives [Port] SMTP the value " + said) : logged.size(), 0u) << logged;
    }
    // The hook captures `logged` by reference, so it is removed before that string goes out of
    // scope.
    SetErrorLogAlertHook(nullptr);
}

// With neither file present the language is empty. config.ini answers while it is the only file.
// Once QuorvexCOM.ini gives a language, its value wins.
TEST(ComConfig, LanguageFromQuorvexComIniThenConfigIni) {
    TempFolder folder;
    EXPECT_EQ(ComponentLanguage(folder.path()), "");
    WriteFile(folder.File("config.ini"), "[System]\r\nLanguage=German\r\n");
    EXPECT_EQ(ComponentLanguage(folder.path()), "German");
    WriteFile(folder.File("QuorvexCOM.ini"), "[system]\r\nLanguage=French\r\n");
    EXPECT_EQ(ComponentLanguage(folder.path()), "French");
}

TEST(ComConfig, ErrorLogIsComlogBesideTheLibraryAndRestarts) {
    CAdmin admin{quorvex::testing::TestLibrary()};  // the first object prepares the component
    // The log sits in the library's folder under a fixed name.
    const std::string log = JoinPath(testing::WebcomLibraryFolder(), "comlog.txt");
    EXPECT_EQ(ErrorLogPath(), log);
    // The file is made one byte larger than the restart size, so the next logged line must start
    // the file over.
    WriteFile(log, std::string(kErrorLogRestartBytes + 1, 'x'));
    QUORVEX_ERROR_LOG("component line");
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fewer than 200 bytes left means the thousands of filler bytes were dropped, not appended to.
    EXPECT_LT(text.size(), 200u);
    // Each logged line names the calling source file, followed by a parenthesis.
    EXPECT_NE(text.find("ComConfigTest.cpp("), std::string::npos);
    EXPECT_TRUE(text.ends_with("component line\r\n"));
}

}  // namespace
}  // namespace quorvex::webcom
