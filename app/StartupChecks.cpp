/*
 * Checks the program folder and the settings file before startup and turns each failure into one
 * sentence naming the path, its owner and mode, or the system's reason and the refused user.
 * CheckProgramFolder runs its checks in order and stops where later ones would mean nothing.
 * ForeignFolderProblem adds root-only checks of ownership and of every enclosing folder, along
 * both the given path and the path its links resolve to. PortChangeNote and
 * ReadableByOthersWarning only build advisory text. The checks query the file system (stat,
 * access, realpath, a one-byte read) and write nothing.
 */
#include "app/StartupChecks.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/Paths.h"
#include "common/UniqueFd.h"

namespace quorvex::app {

// getpwuid_r fills a fixed 4096-byte buffer; any lookup error, including a buffer too small, and a
// user without an entry both give nullopt, so callers fall back to the number.
std::optional<std::string> LoginNameOf(uid_t user) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
    return std::string(found->pw_name);
}

namespace {

// A user's login name, or its number when it has none.
std::string UserName(uid_t user) { return LoginNameOf(user).value_or(std::to_string(user)); }

// The system's reason for `error`, with the user it was refused to.
std::string ErrorReason(int error) {
    std::string reason = std::strerror(error);
    // Only permission refusals name the effective user, because those depend on who runs the
    // check: EACCES under user nobody gives "Permission denied for user nobody".
    if (error == EACCES || error == EPERM) reason += " for user " + UserName(::geteuid());
    return reason;
}

// "0755" for the permission bits of `st`.
std::string ModeText(const struct stat& st) {
    char mode[8];
    // Masking with 07777 keeps the setuid, setgid, sticky and permission bits and drops the file
    // type, so a folder of mode 040755 prints "0755" and a sticky 041777 prints "1777".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return mode;
}

}  // namespace

std::string UnsafeFolderProblem(const std::string& folder, const struct stat& st) {
    // Either group or other write refuses, with or without the sticky bit; the owner's own bits
    // are not looked at.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
    return "The program folder " + folder + " (owner " + UserName(st.st_uid) + ", mode " + ModeText(st) +
           ") can be written by other users than its owner and root: make it writable by its owner only (chmod go-w).";
}

namespace {

// The folders around `folder` from "/" down to its parent, for an
// absolute path; "." and ".." are left to the system, which resolves them
// as it walks.
std::vector<std::string> EnclosingFolders(const std::string& folder) {
    // Searching from index 1 keeps the leading slash from adding an empty entry: "/srv/mail/q"
    // gives "/", "/srv" and "/srv/mail", never the folder itself.
    std::vector<std::string> found{"/"};
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        found.push_back(folder.substr(0, slash));
    }
    return found;
}

// The refusal of the first folder around `folder` that another user than
// root can change; empty when none can.
std::string ChangeableEnclosingFolder(const std::string& folder, const std::string& shown) {
    for (const std::string& around : EnclosingFolders(folder)) {
        struct stat st {};
        if (::stat(around.c_str(), &st) != 0) continue;  // the folder check names what is missing
        // A group- or world-writable folder counts as changeable only without the sticky bit, so a
        // root-owned /tmp of mode 1777 passes, since there others cannot rename or remove entries
        // they do not own.
        const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
        // Any owner other than root fails even at mode 0755, since an owner can always replace the
        // entries of his folder.
        if (st.st_uid == 0 && !others_write) continue;
        return "The program folder " + shown + " is inside " + around + " (owner " + UserName(st.st_uid) +
               ", mode " + ModeText(st) +
               "), which another user than root can change: he could put a folder of his own in its place. Run "
               "the server as the program folder's owner, or move the folder into one that only root can change.";
    }
    return {};
}

}  // namespace

std::string ForeignFolderProblem(const std::string& folder, uid_t runner) {
    // Only a root run is checked; every other runner passes here.
    if (runner != 0) return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};  // the folder check names it
    if (st.st_uid != 0) {
        const std::string owner = UserName(st.st_uid);
        return "The program folder " + folder + " is owned by the user " + owner +
               ", not by root: root runs no server on another user's folder, whose settings would act with root's "
               "rights. Run it as " + owner + ", or give the folder to root.";
    }
    // The literal walk needs a leading slash, so a relative path is checked only through its
    // resolved form below.
    if (folder.starts_with('/')) {
        if (std::string problem = ChangeableEnclosingFolder(folder, folder); !problem.empty()) return problem;
    }
    // The resolved path is walked as well, because a link can lead through folders the given path
    // never names; `shown` keeps the given name in the sentence. When realpath fails, the result
    // is empty.
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return {};
    return ChangeableEnclosingFolder(resolved, folder);
}

std::string ReadProblemReason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ErrorReason(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    // A FIFO or device is refused before open, which on a FIFO would wait for a writer.
    if (!S_ISREG(st.st_mode)) return "it is a device or another special file, not a regular file";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return ErrorReason(errno);
    char probe;
    // The one-byte read proves the contents can be read, not only opened; an empty file reads 0
    // bytes and passes.
    if (::read(fd.get(), &probe, 1) < 0) return ErrorReason(errno);
    return {};
}

std::vector<std::string> CheckProgramFolder(const std::string& folder, const std::string& config_path) {
    std::vector<std::string> problems;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        // errno is saved before any string is built, since building may change it.
        const int error = errno;
        problems.push_back(error == ENOENT || error == ENOTDIR
                               ? "The program folder " + folder + " does not exist."
                               : "The program folder " + folder + " cannot be reached (" + ErrorReason(error) + ").");
        return problems;
    }
    if (!S_ISDIR(st.st_mode)) {
        problems.push_back("The program folder " + folder + " is not a folder.");
        return problems;
    }
    if (std::string unsafe = UnsafeFolderProblem(folder, st); !unsafe.empty()) {
        problems.push_back(std::move(unsafe));
        return problems;
    }
    // Creating entries in a folder needs both write and search permission; a failure here is
    // recorded but the settings file is still checked, so both problems are reported together.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        problems.push_back("The program folder " + folder + " cannot be written (" + ErrorReason(errno) + ").");
    }
    // Only a file that is certainly not there is called missing: a folder
    // this user cannot enter hides whether it is.
    if (::stat(config_path.c_str(), &st) != 0 && errno == ENOENT) {
        problems.push_back("The settings file " + config_path + " does not exist.");
        return problems;
    }
    // Other stat failures, such as a refused search, come here; ReadProblemReason stats again and
    // reports the system's reason.
    if (const std::string reason = ReadProblemReason(config_path); !reason.empty()) {
        problems.push_back("The settings file " + config_path + " cannot be read (" + reason + ").");
        return problems;
    }
    if (::access(config_path.c_str(), W_OK) != 0) {
        problems.push_back("The settings file " + config_path + " cannot be written (" + ErrorReason(errno) + ").");
    }
    return problems;
}

// With SMTP 25, POP3 0 and admin 8080 in use, and 2525, 110 and 8080 configured, POP3 is skipped
// as not running and admin as unchanged, giving "The new ports take effect at the next start: SMTP
// 2525 (in use: 25)."
std::string PortChangeNote(const ListenerPorts& in_use, const ListenerPorts& configured) {
    const struct {
        const char* name;
        int used;
        int wanted;
    } rows[] = {{"SMTP", in_use.smtp, configured.smtp},
                {"POP3", in_use.pop3, configured.pop3},
                {"account server", in_use.admin, configured.admin}};
    std::string changed;
    for (const auto& row : rows) {
        if (row.used == 0 || row.used == row.wanted) continue;
        if (!changed.empty()) changed += ", ";
        changed += std::string(row.name) + " " + std::to_string(row.wanted) + " (in use: " + std::to_string(row.used) +
                   ")";
    }
    if (changed.empty()) return {};
    return "The new ports take effect at the next start: " + changed + ".";
}

std::optional<std::string> ReadableByOthersWarning(const std::string& config_path,
                                                   const std::vector<std::string>& account_settings_paths) {
    // At most three paths are named and the rest counted: five found gives "a, b, c and 2 more".
    constexpr std::size_t kNamed = 3;
    const auto readable_by_others = [](const std::string& path) {
        struct stat st {};
        // Only the bit for others counts; a group-readable file, or one that cannot be stat'ed,
        // gives no warning.
        return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0;
    };
    std::vector<std::string> found;
    if (readable_by_others(config_path)) found.push_back(config_path);
    for (const std::string& path : account_settings_paths) {
        if (readable_by_others(path)) found.push_back(path);
    }
    if (found.empty()) return std::nullopt;
    std::string text = "Warning: other users can read ";
    for (std::size_t i = 0; i < found.size() && i < kNamed; ++i) text += (i ? ", " : "") + found[i];
    if (found.size() > kNamed) text += " and " + std::to_string(found.size() - kNamed) + " more";
    text += " (passwords are stored there): make them readable by their owner only (chmod go-rwx).";
    return text;
}

}  // namespace quorvex::app
