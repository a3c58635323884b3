// An account's files in the web-mail component's two work areas, and their
// removal when the account goes. The work root (POP3WorkPath of
// QuorvexCOM.ini, by default "maildata" in the program folder) holds a user
// folder per account, named as the account list spells the name, holding
// work folders of 32 hexadecimal digits; each records the account that made
// it in its owner file. The compose root (WebWorkPath, by default
// "websmtp") holds a compose folder per account as the pages spelled the
// name, holding only folders and message files the component named with
// hexadecimal digits. A new account of a deleted account's name must never
// meet the old one's fetched messages or uploads, so deleting an account
// removes both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/IniDocument.h"

namespace quorvex {

// The owner file inside a work folder.
inline constexpr std::string_view kOwnerFileName = ".owner";
// Random bytes in a work folder's name.
inline constexpr std::size_t kWorkFolderNameBytes = 16;

// The work root and the compose root as QuorvexCOM.ini (`doc`) names them,
// by default "maildata" and "websmtp" in `folder` (the component's folder).
std::string WebMailWorkRoot(const IniDocument& doc, const std::string& folder);
std::string WebMailComposeRoot(const IniDocument& doc, const std::string& folder);

// Whether a folder name is one a work folder is given.
bool IsWorkFolderName(std::string_view name);

// Whether the entry `name` of the user folder `path` belongs to `account`:
// a work folder whose owner file names the account (in any case), or an
// entry of no recorded owner where no other account could have made it.
// Work folders made before owner files existed have none; earlier user
// folder names turned every "." into "-", so such a folder is taken as the
// account's own only in a user folder whose name holds a "." or no "-".
bool BelongsToAccount(const std::string& path, std::string_view account, const std::string& name);
// The same for a work folder of the account: a folder (no link) of a work
// folder's name that belongs to it.
bool IsAccountsWorkFolder(const std::string& path, std::string_view account, const std::string& name);

// Deletes what belongs to the account in its user folder below `root` (its
// work folders with everything in them; the folder itself once nothing
// else is left), and in every user folder of another spelling of its name
// (earlier versions named them as each login gave the name).
void DeleteUserFolder(const std::string& root, const std::string& account);

// The web-mail files of an account that is being deleted (a valid account
// name, as the account list spells it), below the roots that
// QuorvexCOM.ini in `program_folder` names.
void DeleteWebMailFiles(const std::string& program_folder, const std::string& account);

}  // namespace quorvex
