/*
 * Collects the account sheet's, group dialog's and welcome editor's lookup texts into one list
 * that the screenshot tool's pseudo-translation walks.
 */
#include "gui/support/AccountTexts.h"

namespace quorvex::gui {

const std::vector<std::string_view>& AllAccountToolTexts() {
    // A function-local static is built once, on the first call, and C++ makes that first build
    // thread-safe; later calls return the same vector.
    static const std::vector<std::string_view> texts = {
        kTextAccountSheetTitle, kTextTabBasicInfo, kTextTabRemotePop3,
        kTextTabForwarding, kTextTabFilter, kTextTabAutoReply, kTextNameCharacters, kTextNameNeedsDomain,
        kTextDomainMissing, kTextNameEmpty, kTextNameExists, kTextNameTooLong, kTextAccountGone, kTextAccountLimit,
        kTextSpaceLimit, kTextAccountNotSaved, kTextPageNotSaved, kTextReplyTooLong, kTextCompareChoices,
        kTextDeliverChoices, kTextFolderChoices, kTextOtherFolderFormat, kTextNewGroupTitle, kTextEditGroupTitle,
        kTextGroupFull, kTextMembersNotSaved, kTextGroupNameCharacters, kTextGroupNameNeedsDomain,
        kTextGroupNameEmpty, kTextGroupNameExists, kTextGroupNameTooLong, kTextWelcomeTitle, kTextWelcomeNotSaved,
        kTextWelcomeTooLong,
    };
    return texts;
}

}  // namespace quorvex::gui
