/*
 * Shows the working copy of a SettingsForm in the Configuration window: server model radios, three
 * switches, the single domain name and the domain list. FillControls copies the form into the
 * controls and ReadControls copies them back; every action that lets the form or another dialog
 * read the copy calls ReadControls first. Domain Add, Edit and Edit Single open a DomainInputDlg
 * whose callback edits the form, and Add, Edit and Remove refill the list. OK reloads if the files
 * changed on disk, confirms a domain-mode change, commits, and reports the CommitResult before
 * closing.
 */
#include "gui/settings/SettingDlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "gui/logic/ServiceSwitch.h"
#include "gui/settings/AdvancedDlg.h"
#include "gui/settings/DomainInputDlg.h"
#include "gui/settings/FormWidgets.h"
#include "gui/settings/SettingsStrings.h"
#include "gui/support/DialogButtons.h"
#include "gui/support/Prompts.h"
#include "gui/support/WaitCursor.h"
#include "gui/support/TabOrder.h"
#include "gui/support/WidgetTranslator.h"

namespace quorvex::gui {

namespace {
constexpr int kDominameFieldLength = 260;
}

// Building form_ reads the files, so the controls filled below show them as they are when the
// window opens.
SettingDlg::SettingDlg(const GuiServices& services, ServiceSwitch& service, QWidget* parent)
    : QDialog(parent), services_(services), service_(service), form_(*services.settings),
      model_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("settingDialog"));
    setWindowTitle(QStringLiteral("Configuration"));
    auto* server = new QGroupBox(this);
    auto* server_grid = new QGridLayout(server);
    const char* models[] = {"Run As LAN Mail Server", "Run As Internet Mail Server", "Run As LAN/Dial-up Mail Server"};
    // Each radio's button id is the MailServerModel value that FillControls and ReadControls map
    // to it.
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(models[i]), server);
        radio->setObjectName(QStringLiteral("serverModel%1").arg(i));
        model_->addButton(radio, i);
        server_grid->addWidget(radio, i, 0);
    }
    esmtp_ = MakeCheck(server, "esmtp", "Enable ESMTP", 0);
    run_as_service_ = MakeCheck(server, "runAsService", "Run As NT Service", 0);
    mail_proxy_ = MakeCheck(server, "mailProxy", "Enable Mail Proxy", 0);
    // The service switch can only be changed where the service switch reports it is available.
    run_as_service_->setEnabled(service_.available());
    server_grid->addWidget(esmtp_, 0, 1);
    server_grid->addWidget(run_as_service_, 1, 1);
    server_grid->addWidget(mail_proxy_, 2, 1);

    auto* domain = new QGroupBox(this);
    auto* domain_grid = new QGridLayout(domain);
    single_ = new QRadioButton(QStringLiteral("Single Domain"), domain);
    single_->setObjectName(QStringLiteral("singleDomain"));
    multiple_ = new QRadioButton(QStringLiteral("Multiple Domain"), domain);
    multiple_->setObjectName(QStringLiteral("multipleDomain"));
    domain_name_ = MakeTextField(domain, "domainName", std::string(), kDominameFieldLength);
    edit_single_ = MakeButton(domain, "editSingleDomain", "Edit");
    domains_ = new QListWidget(domain);
    domains_->setObjectName(QStringLiteral("domainList"));
    domains_->setMinimumHeight(110);
    add_ = MakeButton(domain, "addDomain", "Add");
    edit_ = MakeButton(domain, "editDomain", "Edit");
    remove_ = MakeButton(domain, "removeDomain", "Remove");
    domain_grid->addWidget(single_, 0, 0, 1, 3);
    domain_grid->addWidget(domain_name_, 1, 0, 1, 2);
    domain_grid->addWidget(edit_single_, 1, 2);
    domain_grid->addWidget(multiple_, 2, 0, 1, 3);
    domain_grid->addWidget(domains_, 3, 0, 4, 2);
    domain_grid->addWidget(add_, 3, 2);
    domain_grid->addWidget(edit_, 4, 2);
    domain_grid->addWidget(remove_, 5, 2);
    domain_grid->setRowStretch(6, 1);
    domain_grid->setColumnStretch(0, 1);

    QPushButton* advanced = MakeButton(this, "advanced", "Advanced");
    QDialogButtonBox* buttons = MakeOkCancelButtons(this);
    buttons->addButton(advanced, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(domain, 1);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(advanced, &QPushButton::clicked, this, &SettingDlg::OnAdvanced);
    // A change of the single radio only updates which controls are enabled. Choosing Multiple also
    // pulls the current domain into the list.
    connect(single_, &QRadioButton::toggled, this, &SettingDlg::ApplyRules);
    connect(multiple_, &QRadioButton::toggled, this, &SettingDlg::OnMultipleDomain);
    connect(add_, &QPushButton::clicked, this, &SettingDlg::OnAddDomain);
    connect(edit_, &QPushButton::clicked, this, &SettingDlg::OnEditDomain);
    // A double-click on a row acts like Edit.
    connect(domains_, &QListWidget::itemDoubleClicked, this, &SettingDlg::OnEditDomain);
    connect(remove_, &QPushButton::clicked, this, &SettingDlg::OnRemoveDomain);
    connect(edit_single_, &QPushButton::clicked, this, &SettingDlg::OnEditSingleDomain);
    FillControls();
    TranslateWidgetTree(this);
    SetTabOrderFromLayout(this);
}

void SettingDlg::FillControls() {
    const CServerSettings& work = form_.work();
    {
        // Only the user's own choices run the domain-mode handlers.
        const QSignalBlocker block_single(single_);
        const QSignalBlocker block_multiple(multiple_);
        (work.DomainNameType == DomainTable::kMultiDomain ? multiple_ : single_)->setChecked(true);
    }
    // A model value with no matching button leaves every radio unchecked.
    if (QAbstractButton* chosen = model_->button(work.MailServerModel)) chosen->setChecked(true);
    esmtp_->setChecked(work.ESMTP != 0);
    run_as_service_->setChecked(work.RunAsService != 0);
    mail_proxy_->setChecked(work.MailProxy != 0);
    domain_name_->setText(FromFileText(work.Dominame));
    FillDomainList();
    ApplyRules();
}

void SettingDlg::ReadControls() {
    CServerSettings& work = form_.work();
    // checkedId is -1 when no radio is checked, and the working value is then kept.
    if (model_->checkedId() >= 0) work.MailServerModel = model_->checkedId();
    work.ESMTP = esmtp_->isChecked() ? 1 : 0;
    work.RunAsService = run_as_service_->isChecked() ? 1 : 0;
    work.MailProxy = mail_proxy_->isChecked() ? 1 : 0;
    work.DomainNameType = multiple_->isChecked() ? DomainTable::kMultiDomain : DomainTable::kSingleDomain;
    // The name is taken as typed; Finish cleans it at commit.
    work.Dominame = FieldText(domain_name_);
}

void SettingDlg::ApplyRules() {
    // Exactly one of the two sets of domain controls is usable at a time.
    const bool single = single_->isChecked();
    domain_name_->setEnabled(single);
    edit_single_->setEnabled(single);
    for (QWidget* widget : {static_cast<QWidget*>(domains_), static_cast<QWidget*>(add_),
                            static_cast<QWidget*>(edit_), static_cast<QWidget*>(remove_)}) {
        widget->setEnabled(!single);
    }
}

void SettingDlg::OnMultipleDomain(bool chosen) {
    // toggled also fires when the radio is unchecked; only the switch to Multiple matters here.
    if (!chosen) return;
    // Controls are read first because KeepCurrentDomain takes the domain name from the working
    // copy.
    ReadControls();
    // The domain served so far stays served: it joins the list.
    if (form_.KeepCurrentDomain()) FillDomainList();
}

bool SettingDlg::ConfirmDomainModeChange() {
    constexpr std::size_t kNamesShown = 5;
    // With no account list there is nothing to check, so the mode change goes through.
    if (services_.accounts == nullptr) return true;
    const std::vector<std::string> outside = form_.AccountsOutsideNewDomainMode(*services_.accounts);
    if (outside.empty()) return true;
    QStringList names;
    // At most five names are listed, followed by "..." for more. For example, 7 accounts show five
    // names, "..." and the count 7.
    for (std::size_t i = 0; i < outside.size() && i < kNamesShown; ++i) names << FromFileText(outside[i]);
    if (outside.size() > kNamesShown) names << QStringLiteral("...");
    return services_.prompts->Question(
        this, FormatText(Tr(kTextAccountsOutsideModeFormat), {QString::number(outside.size()), names.join(", ")}));
}

void SettingDlg::FillDomainList() {
    domains_->clear();
    // The rows match the multi table's indexes, which the Edit and Remove handlers pass to the
    // form as currentRow.
    for (const DomainRecord& record : form_.multi_table().records()) domains_->addItem(FromFileText(record.Name));
}

void SettingDlg::OnAdvanced() {
    // The Advanced sheet edits the working copy directly, so it must first hold what the controls
    // show.
    ReadControls();
    AdvancedDlg sheet(form_.work(), services_, this);
    sheet.exec();
}

void SettingDlg::OnAddDomain() {
    DomainInput input;
    // A new domain starts with the configured default volume; its other limits keep the
    // DomainInput defaults.
    input.default_size = form_.work().DefaultVolume;
    DomainInputDlg dialog(input, *services_.prompts,
                          [this](const DomainInput& value) { return form_.AddDomain(value); }, this);
    if (dialog.exec() != QDialog::Accepted) return;
    FillDomainList();
    domains_->setCurrentRow(domains_->count() - 1);
}

void SettingDlg::OnEditDomain() {
    const int row = domains_->currentRow();
    // With no row selected there is nothing to edit.
    if (row < 0) return;
    DomainInputDlg dialog(form_.MultiDomainInput(row), *services_.prompts,
                          [this, row](const DomainInput& value) { return form_.EditDomain(row, value); }, this);
    if (dialog.exec() != QDialog::Accepted) return;
    FillDomainList();
    domains_->setCurrentRow(row);
}

void SettingDlg::OnRemoveDomain() {
    const int row = domains_->currentRow();
    // When the form refuses, for example for row -1, the list stays as it is.
    if (form_.RemoveDomain(row) != DomainRefusal::kNone) return;
    FillDomainList();
    // The same row stays selected, or the new last row when the removed one was last. With an
    // empty list this is -1, which clears the selection.
    domains_->setCurrentRow(std::min(row, domains_->count() - 1));
}

void SettingDlg::OnEditSingleDomain() {
    // Controls are read first so the dialog is prefilled with the name as typed.
    ReadControls();
    DomainInputDlg dialog(form_.SingleDomainInput(), *services_.prompts,
                          [this](const DomainInput& value) { return form_.EditSingleDomain(value); }, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The field now shows the cleaned name that EditSingleDomain stored.
    domain_name_->setText(FromFileText(form_.work().Dominame));
}

bool SettingDlg::ReloadIfChangedOnDisk() {
    if (!form_.ChangedOnDisk()) return false;
    // Somebody else wrote the files meanwhile (the account server edits
    // domains, a script sets values): every control shows the files' values
    // with the user's edits laid over them before anything is written, so
    // the next OK writes only what the user changed.
    services_.prompts->Warning(this, Tr(kTextConfigChangedOnDisk));
    // The merged values are put back into every control, so the user sees them before pressing OK
    // again.
    form_.ReloadFromDisk();
    FillControls();
    return true;
}

void SettingDlg::accept() {
    // Controls are read before the disk check so that a reload lays the latest edits over the
    // files.
    ReadControls();
    Prompts& prompts = *services_.prompts;
    // A reload returns here, and the window stays open for a second OK.
    if (ReloadIfChangedOnDisk()) return;
    if (!ConfirmDomainModeChange()) return;
    // The question may have stayed open for long.
    if (ReloadIfChangedOnDisk()) return;
    {
        // The wait cursor covers only the commit, so the messages below appear with the normal
        // cursor.
        const WaitCursor wait;
        outcome_ = form_.Commit(service_, services_.ports_in_use);
    }
    // A refusal means nothing was switched or written; all reasons are shown together and the
    // window stays open.
    if (!outcome_.refused.empty()) {
        QString text;
        for (const std::string& refused : outcome_.refused) text += FromFileText(refused) + QStringLiteral("\n");
        prompts.Warning(this, FormatText(Tr(kTextSettingsRefusedFormat), {text.trimmed()}));
        return;
    }
    if (outcome_.service_error) {
        const std::string_view format =
            outcome_.service == ServiceChange::kInstall ? kTextServiceOnFailedFormat : kTextServiceOffFailedFormat;
        prompts.Warning(this, FormatText(Tr(format), {FromFileText(*outcome_.service_error)}));
        // The checkbox goes back to the value in force, just as Commit restored RunAsService.
        run_as_service_->setChecked(form_.original().RunAsService != 0);
    }
    if (outcome_.save_failed) {
        prompts.Warning(this, Tr(kTextSettingsNotSaved));
        // A failed save with nothing written keeps the window open; a partial write still closes
        // it.
        if (!outcome_.written) return;
    }
    // The service takeover message is shown instead of the ports notice.
    if (outcome_.quit_for_service()) {
        prompts.Information(this, Tr(kTextServiceTakesOver));
    } else if (outcome_.ports_wait_for_start) {
        prompts.Information(this, Tr(kTextPortsAtNextStart));
    }
    QDialog::accept();
}

}  // namespace quorvex::gui
