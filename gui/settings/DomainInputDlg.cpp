/*
 * Shows one mail domain's name and three limits in a dialog, prefilled from a DomainInput. On OK
 * it first refuses numbers outside their ranges, then passes the four values to the caller's
 * `apply` callback. The dialog closes only when `apply` returns kNone; otherwise it shows the
 * refusal's text and moves focus as needed. The number fields are built with their ranges and
 * labels.
 */
#include "gui/settings/DomainInputDlg.h"

#include <QGridLayout>
#include <QLabel>

#include "gui/settings/FormWidgets.h"
#include "gui/settings/SettingsStrings.h"
#include "gui/support/DialogButtons.h"
#include "gui/support/FieldFocus.h"
#include "gui/support/Prompts.h"
#include "gui/support/TabOrder.h"
#include "gui/support/WidgetTranslator.h"

namespace quorvex::gui {

namespace {
constexpr int kNameFieldLength = 256;
constexpr const char* kLabelMailboxes = "Domain Mailbox";
constexpr const char* kLabelSpace = "Domain Space";
constexpr const char* kLabelDefaultSize = "Default mailbox size ";

// Only the refusals this dialog can explain have a text. kNone and kNoSelection yield an empty
// view, so accept() shows no message for them.
std::string_view RefusalText(DomainRefusal refusal) {
    switch (refusal) {
        case DomainRefusal::kEmptyName: return kTextDomainNameEmpty;
        case DomainRefusal::kDuplicate: return kTextDomainDuplicate;
        case DomainRefusal::kTableFull: return kTextDomainTableFull;
        case DomainRefusal::kNone:
        case DomainRefusal::kNoSelection: break;
    }
    return {};
}

}  // namespace

DomainInputDlg::DomainInputDlg(const DomainInput& input, Prompts& prompts, Apply apply, QWidget* parent)
    : QDialog(parent), prompts_(prompts), apply_(std::move(apply)),
      name_(MakeTextField(this, "domainName", input.name, kNameFieldLength)),
      mailboxes_(MakeNumberField(this, "domainMailboxes", kDomainMailboxesRange, input.max_accounts, kLabelMailboxes)),
      space_(MakeNumberField(this, "domainSpace", kDomainSpaceRange, input.max_space, kLabelSpace)),
      default_size_(MakeNumberField(this, "defaultMailboxSize", kMailboxSizeRange, input.default_size,
                                    kLabelDefaultSize)) {
    setObjectName(QStringLiteral("domainInputDialog"));
    setWindowTitle(QStringLiteral("Domain Name Input"));
    name_->setMinimumWidth(260);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Domain Name"), this), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 2);
    grid->addWidget(MakeLabel(this, kLabelMailboxes), 1, 0);
    grid->addWidget(mailboxes_, 1, 1);
    grid->addWidget(MakeLabel(this, kLabelSpace), 2, 0);
    grid->addWidget(space_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("M"), this), 2, 2);
    grid->addWidget(MakeLabel(this, kLabelDefaultSize), 3, 0);
    grid->addWidget(default_size_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("M"), this), 3, 2);
    QDialogButtonBox* buttons = MakeOkCancelButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 4, 0, 1, 3);
    // Translation and tab order run after every widget is placed in the grid.
    TranslateWidgetTree(this);
    SetTabOrderFromLayout(this);
}

DomainInput DomainInputDlg::value() const {
    return DomainInput{FieldText(name_), mailboxes_->value(), space_->value(), default_size_->value()};
}

void DomainInputDlg::accept() {
    // A number outside its range stops OK before `apply` sees the values.
    if (RefuseOutOfRange(this, prompts_)) return;
    // Without a callback, any values are accepted as typed.
    const DomainRefusal refusal = apply_ ? apply_(value()) : DomainRefusal::kNone;
    if (refusal == DomainRefusal::kNone) {
        QDialog::accept();
        return;
    }
    // The refusal's text is shown, but the dialog stays open with the fields as typed.
    if (const std::string_view text = RefusalText(refusal); !text.empty()) prompts_.Information(this, Tr(text));
    // A full table is not the name's fault, so focus stays where it is. For any other refusal,
    // focus goes back to the name field.
    if (refusal != DomainRefusal::kTableFull) FocusField(name_);
}

}  // namespace quorvex::gui
