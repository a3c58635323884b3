// Attachment checks and the clean-up after a send.
#include "webcom/smtp/ComposeFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/Paths.h"

namespace quorvex::webcom::smtp {

// Splits on each ";" and drops empty pieces, so "a;;b;" gives "a" and "b"; a last entry with no
// ";" after it is kept as well.
std::vector<std::string_view> AttachmentEntries(std::string_view list) {
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        const std::size_t semi = list.find(';');
        const std::string_view entry = list.substr(0, semi);
        if (!entry.empty()) entries.push_back(entry);
        if (semi == std::string_view::npos) break;
        list.remove_prefix(semi + 1);
    }
    return entries;
}

std::optional<std::vector<std::string>> ResolveAttachments(std::string_view list, const std::string& upload_root,
                                                           const std::optional<std::string>& work_folder) {
    std::vector<std::string> files;
    for (const std::string_view entry : AttachmentEntries(list)) {
        std::optional<std::string> resolved = ResolvedPathInside(std::string(entry), upload_root);
        // The work folder is tried only when the entry does not resolve inside the upload root,
        // and the entry is kept exactly as written, not resolved.
        if (!resolved && work_folder && IsPlainFileInside(entry, *work_folder)) resolved = std::string(entry);
        struct stat st {};
        // A single bad entry makes the whole list fail, so nothing is attached. Here stat follows
        // links, so a link must lead to a regular file.
        if (!resolved || resolved->find(';') != std::string::npos || ::stat(resolved->c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            return std::nullopt;
        files.push_back(std::move(*resolved));
    }
    return files;
}

void RemoveFolderIfEmpty(const std::string& folder) { ::rmdir(folder.c_str()); }

void RemoveListedUploads(std::string_view list, const std::string& folder) {
    // Entries are compared with the resolved folder. If the folder cannot be resolved, nothing is
    // deleted.
    const auto real_folder = ResolvedPath(folder);
    if (!real_folder) return;
    for (const std::string_view entry : AttachmentEntries(list)) {
        const auto resolved = ResolvedPathInside(std::string(entry), *real_folder);
        struct stat st {};
        // lstat does not follow links, so a link is skipped rather than deleted, and so is any
        // missing file.
        if (!resolved || ::lstat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(resolved->c_str()) != 0) continue;
        // The field's folder and the upload folder above it, once empty.
        for (std::string parent(DirName(*resolved)); parent.size() > real_folder->size();
             parent = std::string(DirName(parent))) {
            // The walk stops at the first folder that is not empty. Because the loop needs the
            // path to be longer than the root, the root itself is never removed here.
            if (::rmdir(parent.c_str()) != 0) break;
        }
    }
}

}  // namespace quorvex::webcom::smtp
