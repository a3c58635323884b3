/*
 * The Basic Info page of the account sheet: a form for an account's name, password, user name,
 * description, contact address, mailbox size, disabled flag and one of three permission levels.
 * For an existing account it is filled from the stored record. The other pages read the name
 * through account_name(). CheckNameForHandOver tests a new name once and then locks its field, and
 * CheckBeforeSave tests a limited mailbox size. Save hands the fields and record_ to
 * SaveBasicInfo; after a success the account counts as existing and its name stays locked.
 */
#include "gui/dialogs/account/AccBaseInfoDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "common/AccountName.h"
#include "common/SettingRanges.h"
#include "gui/logic/account/AccountNameCheck.h"
#include "gui/logic/account/BasicInfoForm.h"
#include "gui/support/FieldFocus.h"
#include "gui/support/GuiStrings.h"
#include "gui/support/Prompts.h"
#include "gui/support/TextCodec.h"
#include "gui/support/WidgetTranslator.h"

namespace quorvex::gui {

namespace {

// The same text labels the size row and names the refused field in the size warning.
constexpr const char* kMailboxSizeLabel = "Mailbox size (M)";

// Builds a named line edit that accepts at most max_length characters.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int max_length) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(max_length);
    return edit;
}

}  // namespace

// An empty account string means a new account. In that case nothing is loaded and the name field
// stays editable.
AccBaseInfoDlg::AccBaseInfoDlg(std::string account, SettingsSnapshot settings, const AccountList& accounts,
                               Prompts& prompts, QWidget* parent)
    : AccountSheetPage(parent), settings_(std::move(settings)), accounts_(accounts), prompts_(prompts),
      is_new_(account.empty()),
      account_(MakeEdit(this, "account", static_cast<int>(kMaxAccountNameLength))),
      password_(MakeEdit(this, "password", static_cast<int>(kMaxAccountText))),
      user_name_(MakeEdit(this, "userName", static_cast<int>(kMaxAccountText))),
      description_(MakeEdit(this, "description", static_cast<int>(kMaxAccountText))),
      contact_(MakeEdit(this, "contactMail", static_cast<int>(kMaxAccountText))), volume_(new QSpinBox(this)),
      unlimited_(new QCheckBox(QStringLiteral("Unlimited size"), this)),
      disabled_(new QCheckBox(QStringLiteral("Disabled"), this)),
      permissions_{new QRadioButton(QStringLiteral("Mail account"), this),
                   new QRadioButton(QStringLiteral("Domain admin"), this),
                   new QRadioButton(QStringLiteral("System admin"), this)} {
    setObjectName(QStringLiteral("basicInfoPage"));
    password_->setEchoMode(QLineEdit::Password);
    volume_->setObjectName(QStringLiteral("mailboxSize"));
    // The spin box clamps any value set outside its range, so the range is kept wide and a stored
    // size is shown as it is. CheckBeforeSave tests the real bounds against kMailboxSizeRange.
    volume_->setRange(0, std::numeric_limits<int>::max());
    unlimited_->setObjectName(QStringLiteral("unlimited"));
    disabled_->setObjectName(QStringLiteral("disabled"));
    auto* rights = new QButtonGroup(this);
    const char* right_names[] = {"mailAccount", "domainAdmin", "systemAdmin"};
    for (int i = 0; i < 3; ++i) {
        permissions_[i]->setObjectName(QString::fromLatin1(right_names[i]));
        // A button's id equals its index in permissions_, the same index that ReadFields and the
        // setChecked call below use as the permission.
        rights->addButton(permissions_[i], i);
    }

    // Only an existing account is read into record_. For a new one, FieldsFromRecord works from
    // record_ as it was constructed.
    if (!is_new_) LoadAccount(account, record_);
    const BasicInfoFields fields = FieldsFromRecord(account, record_);
    // The password edit is never filled. ReadFields uses isModified to report whether a password
    // was typed.
    account_->setText(FromFileText(fields.name));
    // Only a new account's name can be typed; an existing one is shown locked.
    account_->setEnabled(is_new_);
    user_name_->setText(FromFileText(fields.user_name));
    description_->setText(FromFileText(fields.comment));
    contact_->setText(FromFileText(fields.inter_mail));
    volume_->setValue(fields.volume);
    unlimited_->setChecked(fields.unlimited);
    disabled_->setChecked(fields.disabled);
    // fields.permission indexes the three buttons directly, so it must be 0, 1 or 2.
    permissions_[fields.permission]->setChecked(true);
    connect(unlimited_, &QCheckBox::toggled, this, &AccBaseInfoDlg::OnUnlimitedToggled);
    // The checkbox was set before the connect, so no toggled signal reached the slot. This call
    // makes the size box's enabled state match the loaded flag.
    OnUnlimitedToggled();

    auto* form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("Account"), this), account_);
    form->addRow(new QLabel(QStringLiteral("Password"), this), password_);
    form->addRow(new QLabel(QStringLiteral("User name"), this), user_name_);
    form->addRow(new QLabel(QStringLiteral("Description"), this), description_);
    form->addRow(new QLabel(QStringLiteral("Contact email address"), this), contact_);
    auto* size_row = new QHBoxLayout;
    size_row->addWidget(volume_);
    size_row->addWidget(unlimited_);
    size_row->addStretch();
    form->addRow(new QLabel(QString::fromLatin1(kMailboxSizeLabel), this), size_row);
    auto* rights_box = new QGroupBox(this);
    auto* rights_row = new QHBoxLayout(rights_box);
    for (QRadioButton* button : permissions_) rights_row->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(disabled_);
    layout->addWidget(rights_box);
    layout->addStretch();
}

// Other pages load and save their lists under this text, converted with ToFileText, so they see
// whatever name the field holds at that moment.
std::string AccBaseInfoDlg::account_name() const { return ToFileText(account_->text()); }

// The first field to focus. When the name is locked, the password is first.
QWidget* AccBaseInfoDlg::first_field() const {
    if (account_->isEnabled()) return account_;
    return password_;
}

void AccBaseInfoDlg::OnUnlimitedToggled() { volume_->setEnabled(!unlimited_->isChecked()); }

BasicInfoFields AccBaseInfoDlg::ReadFields() const {
    BasicInfoFields fields;
    fields.name = account_name();
    fields.password = ToFileText(password_->text());
    // isModified only becomes true after the user edits the field. This lets an untouched password
    // be told apart from one that was typed.
    fields.password_typed = password_->isModified();
    fields.user_name = ToFileText(user_name_->text());
    fields.comment = ToFileText(description_->text());
    fields.inter_mail = ToFileText(contact_->text());
    fields.volume = volume_->value();
    fields.unlimited = unlimited_->isChecked();
    fields.disabled = disabled_->isChecked();
    // The checked button's index becomes the permission.
    for (int i = 0; i < 3; ++i) {
        if (permissions_[i]->isChecked()) fields.permission = i;
    }
    return fields;
}

// Passes at once for an existing account, or for a name already locked by an earlier pass.
// Otherwise CheckNewAccountName runs: a non-empty refusal is shown and the hand-over is stopped. A
// name that is accepted is locked, so the name the other pages load under can no longer change.
bool AccBaseInfoDlg::CheckNameForHandOver() {
    if (!is_new_ || !account_->isEnabled()) return true;
    if (const std::string_view refusal = CheckNewAccountName(account_name(), *settings_, accounts_); !refusal.empty()) {
        prompts_.Information(window(), Tr(refusal));
        return false;
    }
    account_->setEnabled(false);
    return true;
}

bool AccBaseInfoDlg::CheckBeforeSave() {
    // A limited mailbox takes the sizes the settings window takes for one.
    if (!unlimited_->isChecked() && !kMailboxSizeRange.Accepts(volume_->value())) {
        RevealField(volume_);
        prompts_.Warning(window(), FormatText(Tr(kTextNumberRefusedFormat),
                                              {Tr(kMailboxSizeLabel), QString::number(volume_->value()),
                                               QString::fromStdString(kMailboxSizeRange.Expected())}));
        FocusField(volume_);
        return false;
    }
    return true;
}

bool AccBaseInfoDlg::Save() {
    // Sends the fields as read now, whether the account is new, and record_ to SaveBasicInfo.
    const BasicInfoSave result = SaveBasicInfo(ReadFields(), is_new_, record_, *settings_, accounts_);
    // On a refusal, result.field chooses which field is revealed and focused around the message.
    if (!result.saved) {
        QWidget* field = nullptr;
        switch (result.field) {
            case BasicInfoField::kNone: break;
            case BasicInfoField::kName:
                // Only a new name is refused (the store keeps a listed
                // account under its own name, of a served domain): one made
                // meanwhile is corrected in its field, which leaving the
                // page had fixed.
                account_->setEnabled(true);
                field = account_;
                break;
            case BasicInfoField::kMailboxSize: field = volume_; break;
        }
        RevealField(field);
        prompts_.Information(window(), Tr(result.message));
        FocusField(field);
        return false;
    }
    // The account now exists, so a later save goes as an edit and the name stays locked.
    is_new_ = false;
    account_->setEnabled(false);
    return true;
}

}  // namespace quorvex::gui
