// Web-mail work and compose folders of an account.
#include "mailmodel/account/WebMailFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/AccountName.h"
#include "common/AtomicFile.h"
#include "common/ConfigWriter.h"
#include "common/FolderTree.h"
#include "common/HexDigits.h"
#include "common/Paths.h"
#include "common/ProfileFile.h"
#include "mailmodel/FolderListing.h"

namespace quorvex {
namespace {

constexpr std::size_t kRootPathBuffer = 260;

bool UnrecordedIsOwn(std::string_view user_folder) {
    return user_folder.find('.') != std::string_view::npos || user_folder.find('-') == std::string_view::npos;
}

enum class Owner { kUnrecorded, kAccount, kOther };

// The owner file of a work folder, compared with `account`. A file that is
// there but cannot be read as a name counts as another account's.
Owner OwnerOf(const std::string& work_folder, std::string_view account) {
    const std::string path = JoinPath(work_folder, kOwnerFileName);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Owner::kUnrecorded : Owner::kOther;
    std::string owner;
    if (!S_ISREG(st.st_mode) || !ReadWholeFile(path, owner)) return Owner::kOther;
    return SameName(owner, account) ? Owner::kAccount : Owner::kOther;
}

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes a folder tree or a file; a link goes as a link.
void DeleteEntry(const std::string& path) {
    if (IsRealFolder(path)) DeleteFolderTree(path);
    else ::unlink(path.c_str());
}

// Deletes what belongs to the account in the user folder `folder` (one of
// its spellings).
void DeleteOwnedIn(const std::string& root, const std::string& folder) {
    const std::string path = JoinPath(root, folder);
    if (!IsRealFolder(path)) return;  // a link leads out of the work root
    for (const std::string& name : ListFolder(path))
        if (BelongsToAccount(path, folder, name)) DeleteEntry(JoinPath(path, name));
    ::rmdir(path.c_str());  // only once nothing of another account is left in it
}

// A name the component gives in a compose folder: hexadecimal digits and
// "-" (an object's folder, an upload key's folder), with ".eml" for a
// message file.
bool IsComposeEntryName(std::string_view name) {
    if (name.ends_with(".eml")) name.remove_suffix(4);
    return !name.empty() && name.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

// Every entry of `root` that is a spelling of `account`, the stored one first.
std::vector<std::string> Spellings(const std::string& root, std::string_view account) {
    std::vector<std::string> names{std::string(account)};
    for (std::string& name : ListFolder(root))
        if (name != account && SameName(name, account)) names.push_back(std::move(name));
    return names;
}

// Deletes the compose folders of every spelling of the account below
// `root`: what the component named in them, then each folder once empty.
void DeleteComposeFolders(const std::string& root, std::string_view account) {
    for (const std::string& folder : Spellings(root, account)) {
        const std::string path = JoinPath(root, folder);
        if (!IsRealFolder(path)) continue;  // a link leads out of the compose root
        for (const std::string& name : ListFolder(path))
            if (IsComposeEntryName(name)) DeleteEntry(JoinPath(path, name));
        ::rmdir(path.c_str());
    }
}

// A root as QuorvexCOM.ini names it, by default `fallback` in `folder`.
std::string Root(const IniDocument& doc, std::string_view key, const std::string& folder, std::string_view fallback) {
    return ReadConfigText(doc, "system", key, JoinPath(folder, fallback), kRootPathBuffer);
}

}  // namespace

std::string WebMailWorkRoot(const IniDocument& doc, const std::string& folder) {
    return Root(doc, "POP3WorkPath", folder, "maildata");
}

std::string WebMailComposeRoot(const IniDocument& doc, const std::string& folder) {
    return Root(doc, "WebWorkPath", folder, "websmtp");
}

bool IsWorkFolderName(std::string_view name) {
    return name.size() == 2 * kWorkFolderNameBytes && name.find_first_not_of(kLowerHexDigits) == std::string_view::npos;
}

bool BelongsToAccount(const std::string& path, std::string_view account, const std::string& name) {
    const std::string entry = JoinPath(path, name);
    const Owner owner = IsWorkFolderName(name) && IsRealFolder(entry) ? OwnerOf(entry, account) : Owner::kUnrecorded;
    return owner == Owner::kAccount || (owner == Owner::kUnrecorded && UnrecordedIsOwn(account));
}

bool IsAccountsWorkFolder(const std::string& path, std::string_view account, const std::string& name) {
    return IsWorkFolderName(name) && IsRealFolder(JoinPath(path, name)) && BelongsToAccount(path, account, name);
}

void DeleteUserFolder(const std::string& root, const std::string& account) {
    // Names compare without regard to case: every spelling is this account.
    for (const std::string& folder : Spellings(root, account)) DeleteOwnedIn(root, folder);
}

void DeleteWebMailFiles(const std::string& program_folder, const std::string& account) {
    if (!IsValidAccountName(account)) return;
    const auto doc = ProfileFile(JoinPath(program_folder, "QuorvexCOM.ini")).Load();
    DeleteUserFolder(WebMailWorkRoot(*doc, program_folder), account);
    DeleteComposeFolders(WebMailComposeRoot(*doc, program_folder), account);
}

}  // namespace quorvex
