// Edits made to a copy of a list, laid over another reading of that list
// (another program changed the file meanwhile): an entry the edit removed
// goes, an entry it added or changed takes the edited value (added at the
// end where the other reading lacks it), and every other entry stays as
// the other reading has it. `same` tells whether two values are the same
// entry (a domain line by its name); `==` whether the entry was changed.
#pragma once

#include <algorithm>
#include <vector>

namespace quorvex {

template <class T, class Same>
void LayOverListEdits(const std::vector<T>& before, const std::vector<T>& edited, std::vector<T>& target,
                      Same same) {
    const auto find = [&](auto& list, const T& entry) {
        return std::find_if(list.begin(), list.end(), [&](const T& other) { return same(other, entry); });
    };
    for (const T& entry : before) {
        if (find(edited, entry) != edited.end()) continue;
        std::erase_if(target, [&](const T& other) { return same(other, entry); });
    }
    for (const T& entry : edited) {
        const auto was = find(before, entry);
        if (was != before.end() && *was == entry) continue;
        if (const auto at = find(target, entry); at != target.end()) {
            *at = entry;
        } else {
            target.push_back(entry);
        }
    }
}

}  // namespace quorvex
