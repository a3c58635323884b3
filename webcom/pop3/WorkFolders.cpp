// User and work folders.
#include "webcom/pop3/WorkFolders.h"

#include "common/AccountName.h"
#include "common/AtomicFile.h"
#include "common/FolderTree.h"
#include "common/Paths.h"
#include "common/RandomText.h"
#include "mailmodel/FolderListing.h"

namespace quorvex::webcom::pop3 {
namespace {

// A new work folder of `account` in the user folder `path`; empty without
// a name. A folder whose owner file cannot be written is removed again:
// no later login could tell whose it is.
std::string MakeNewWorkFolder(const std::string& path, std::string_view account) {
    // An empty name means no random bytes were available, and the caller gets an empty path
    // without any folder being made.
    const std::string name = NewWorkFolderName();
    if (name.empty()) return {};
    const std::string work = JoinPath(path, name);
    // The owner file is written only when the folder could be made; otherwise the unmade path is
    // still returned.
    if (MakeWorkFolder(work) && !AtomicWriteFile(JoinPath(work, kOwnerFileName), account, kSharedFileMode))
        DeleteFolderTree(work);
    return work;
}

}  // namespace

std::optional<std::string> UserFolderName(std::string_view user_text) {
    // With no ":" find gives npos and the whole text is taken: "anna:x" gives "anna", "anna" gives
    // "anna".
    const std::string_view user = user_text.substr(0, user_text.find(':'));
    if (!IsValidAccountName(user)) return std::nullopt;
    return std::string(user);
}

UserFolderAction DecideUserFolderCall(std::string_view user_text, std::string_view logged_in_user) {
    // Length is checked before anything else, so a 4097-character text is ignored even when it
    // names no valid account.
    if (user_text.size() >= kMaxLogoutText) return UserFolderAction::kIgnore;
    if (!UserFolderName(user_text)) return UserFolderAction::kIllegalAccount;
    if (logged_in_user.empty()) return UserFolderAction::kNotLoggedIn;
    if (!SameName(user_text.substr(0, user_text.find(':')), logged_in_user)) return UserFolderAction::kOtherAccount;
    return UserFolderAction::kOwn;
}

std::string NewWorkFolderName() { return RandomHexText(kWorkFolderNameBytes); }

bool MakeWorkFolder(const std::string& path) { return MakeFolders(path, kSharedFolderMode); }

std::string ResetUserFolder(const std::string& root, const std::string& account) {
    // The delete may remove the user folder itself once it is empty, so it is made again before
    // the new work folder goes into it.
    DeleteUserFolder(root, account);
    const std::string path = JoinPath(root, account);
    MakeWorkFolder(path);
    return MakeNewWorkFolder(path, account);
}

std::string ChooseWorkFolder(const std::string& root, const std::string& account) {
    const std::string path = JoinPath(root, account);
    MakeWorkFolder(path);
    // The first folder the account owns wins, so logins of one account share a work folder until a
    // reset.
    for (const std::string& name : ListFolder(path)) {
        if (IsAccountsWorkFolder(path, account, name)) return JoinPath(path, name);
    }
    return MakeNewWorkFolder(path, account);
}

}  // namespace quorvex::webcom::pop3
