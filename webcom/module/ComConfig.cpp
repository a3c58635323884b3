// QuorvexCOM.ini keys and their defaults.
#include "webcom/module/ComConfig.h"

#include "common/ConfigWriter.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "common/SettingRanges.h"
#include "common/Translation.h"
#include "mailmodel/account/WebMailFiles.h"

namespace quorvex::webcom {

// Only '/' separates folders here. For example, "/opt/q/QuorvexCOM.so" becomes
// "/opt/q/QuorvexCOM.ini", while "/opt/q.d/lib" has its last dot before the last slash and becomes
// "/opt/q.d/lib.ini".
std::string ConfigPathFromLibrary(const std::string& library_path) {
    const std::size_t slash = library_path.rfind('/');
    const std::size_t dot = library_path.rfind('.');
    // Only a dot in the file name starts an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return library_path + ".ini";
    return library_path.substr(0, dot + 1) + "ini";
}

std::string FixedConfigPath(const std::string& library_folder) { return JoinPath(library_folder, "QuorvexCOM.ini"); }

// The document is loaded once here, and every getter reads that loaded copy. Of and FixedOf build
// a new ComConfig on each call, so each call sees the file as it was at that moment.
ComConfig::ComConfig(const std::string& path, std::string library_folder)
    : path_(path), doc_(ProfileFile(path).Load()), library_folder_(std::move(library_folder)) {}

ComConfig ComConfig::Of(const LibraryLocation& library) {
    return ComConfig(ConfigPathFromLibrary(library.path), library.folder);
}

ComConfig ComConfig::FixedOf(const LibraryLocation& library) {
    return ComConfig(FixedConfigPath(library.folder), library.folder);
}

// Every text key passes through here, so all of them share the same buffer limit.
std::string ComConfig::Text(const char* section, const char* key, const std::string& default_value) const {
    return ReadConfigText(*doc_, section, key, default_value, kConfigTextBuffer);
}

// The host comes from [system] and the port from [Port] under the server's own key, so each half
// falls back to its default on its own.
ServerAddress ComConfig::AdminServer() const {
    return {Text("system", "AdminServerAddr", kDefaultServerAddress), Port("Admin", kDefaultAdminPort)};
}

ServerAddress ComConfig::Pop3Server() const {
    return {Text("system", "POP3ServerAddr", kDefaultServerAddress), Port("POP3", kDefaultPop3Port)};
}

ServerAddress ComConfig::SmtpServer() const {
    return {Text("system", "SMTPServerAddr", kDefaultServerAddress), Port("SMTP", kDefaultSmtpPort)};
}

// path_ is passed so that the log line names the file the bad value came from.
int ComConfig::Port(const char* key, int default_value) const {
    return LoggedNumber(*doc_, path_, "Port", key, default_value, kPortRange);
}

// The library folder is the base of the default root when the key is absent.
std::string ComConfig::Pop3WorkPath() const { return WebMailWorkRoot(*doc_, library_folder_); }

std::string ComConfig::WebWorkPath() const { return WebMailComposeRoot(*doc_, library_folder_); }

// The key is read as spelled; an unset key gives an empty domain.
std::string ComConfig::Domain() const { return Text("system", "Dominame", ""); }

std::string ComponentLanguage(const std::string& library_folder) {
    std::string language = ReadProfileString(FixedConfigPath(library_folder), "system", "Language", "");
    // The fallback runs only when the first value is empty, and it reads section "System" rather
    // than "system". A Language key set to an empty text therefore also falls through to
    // config.ini.
    if (language.empty()) language = ReadProfileString(JoinPath(library_folder, "config.ini"), "System", "Language", "");
    return language;
}

std::string ComponentLanguageFile(const std::string& library_folder) {
    return LanguageFilePath(library_folder, ComponentLanguage(library_folder));
}

std::string ComponentCharset(const std::string& library_folder) {
    return LanguageCharset(ComponentLanguageFile(library_folder));
}

}  // namespace quorvex::webcom
