/*
 * A dialog that creates or edits a mail group: a name, a description, a disabled flag, and two
 * lists of other users and members drawn from model_. For an existing group, its record and member
 * names are loaded and the name becomes read-only. Move buttons and double-clicks change model_,
 * and ShowLists then rebuilds both lists from it, so a list row is the model position SelectedRows
 * passes back. OK hands everything to SaveGroup, and the dialog closes only when that succeeds.
 */
#include "gui/dialogs/account/GroupDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/AccountName.h"
#include "gui/support/AccountTexts.h"
#include "gui/support/DialogButtons.h"
#include "gui/support/FieldFocus.h"
#include "gui/support/Prompts.h"
#include "gui/support/TextCodec.h"
#include "gui/support/TabOrder.h"
#include "gui/support/WidgetTranslator.h"
#include "mailmodel/account/AccountList.h"
#include "mailmodel/account/EmailForward.h"

namespace quorvex::gui {

namespace {

QListWidget* MakeList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    // Several names can be selected and moved at once.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

}  // namespace

GroupDlg::GroupDlg(std::string group, SettingsSnapshot settings, const AccountList& accounts, Prompts& prompts,
                   QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), accounts_(accounts), prompts_(prompts), is_new_(group.empty()),
      name_(new QLineEdit(this)), description_(new QLineEdit(this)), disabled_(new QCheckBox(QStringLiteral("Disabled"), this)),
      others_(MakeList(this, "otherUsers")), members_(MakeList(this, "groupMembers")) {
    setObjectName(QStringLiteral("groupDialog"));
    // The title depends on whether an empty group name was given.
    const std::string_view title = is_new_ ? kTextNewGroupTitle : kTextEditGroupTitle;
    setWindowTitle(QString::fromLatin1(title.data(), title.size()));
    name_->setObjectName(QStringLiteral("groupName"));
    name_->setMaxLength(static_cast<int>(kMaxAccountNameLength));
    description_->setObjectName(QStringLiteral("description"));
    description_->setMaxLength(static_cast<int>(kMaxAccountText));
    disabled_->setObjectName(QStringLiteral("disabled"));

    std::vector<std::string> members;
    if (!is_new_) {
        AccountRecord record;
        LoadAccount(group, record);
        disabled_->setChecked(record.Disabled != 0);
        description_->setText(FromFileText(record.Comment));
        int count = 0;
        CEmailGroup().LoadMembers(group, members, count);
        name_->setText(FromFileText(group));
        // Read-only rather than disabled: an existing group's name can still be selected but not
        // changed.
        name_->setReadOnly(true);
    }
    // model_ receives every account name, the group and its members. ShowLists draws both lists
    // from it.
    model_.Load(accounts.Names(), group, members);

    // A double-click moves what is selected, the clicked entry among it.
    connect(others_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The clicked item is selected first, so the move includes it even if a modifier click had
        // just deselected it.
        item->setSelected(true);
        OnAdd();
    });
    connect(members_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        item->setSelected(true);
        OnRemove();
    });
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (auto [name, text, slot] : {std::tuple{"add", "Add", &GroupDlg::OnAdd},
                                    std::tuple{"addAll", "Add All", &GroupDlg::OnAddAll},
                                    std::tuple{"remove", "Remove", &GroupDlg::OnRemove},
                                    std::tuple{"removeAll", "Remove All", &GroupDlg::OnRemoveAll}}) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::fromLatin1(name));
        // Keeps these buttons from becoming the dialog's default, so Enter is left to OK.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        moves->addWidget(button);
    }
    moves->addStretch();

    auto* form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("Group name"), this), name_);
    form->addRow(new QLabel(QStringLiteral("Description"), this), description_);
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Other users:"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Group members:"), this), 0, 2);
    lists->addWidget(others_, 1, 0);
    lists->addLayout(moves, 1, 1);
    lists->addWidget(members_, 1, 2);
    QDialogButtonBox* buttons = MakeOkCancelButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &GroupDlg::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(disabled_);
    layout->addLayout(lists);
    layout->addWidget(buttons);
    ShowLists();
    // Translation and tab order run last, after every widget and layout is in place.
    TranslateWidgetTree(this);
    SetTabOrderFromLayout(this);
}

void GroupDlg::ShowLists() {
    // Both lists are cleared and refilled in model order.
    for (auto [list, names] : {std::pair{others_, &model_.others()}, std::pair{members_, &model_.members()}}) {
        list->clear();
        for (const std::string& name : *names) list->addItem(FromFileText(name));
    }
}

std::vector<int> GroupDlg::SelectedRows(const QListWidget* list) {
    std::vector<int> rows;
    for (const QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
    return rows;
}

void GroupDlg::OnAdd() {
    // Add returns false when not every selected name fitted. The lists are redrawn first, so the
    // message appears over the updated state.
    const bool all_fitted = model_.Add(SelectedRows(others_));
    ShowLists();
    if (!all_fitted) prompts_.Information(this, Tr(kTextGroupFull));
}

void GroupDlg::OnAddAll() {
    const bool all_fitted = model_.AddAll();
    ShowLists();
    if (!all_fitted) prompts_.Information(this, Tr(kTextGroupFull));
}

void GroupDlg::OnRemove() {
    model_.Remove(SelectedRows(members_));
    ShowLists();
}

void GroupDlg::OnRemoveAll() {
    model_.RemoveAll();
    ShowLists();
}

void GroupDlg::OnOk() {
    const GroupFields fields{ToFileText(name_->text()), ToFileText(description_->text()), disabled_->isChecked()};
    const GroupSave result = SaveGroup(fields, is_new_, model_.members(), *settings_, accounts_);
    if (!result.saved) {
        // This message means the group record was stored but its members were not.
        if (result.message == kTextMembersNotSaved) {
            // The group itself was stored: a second OK updates it.
            is_new_ = false;
            // The stored name must no longer be changed, since a second OK now edits that group.
            name_->setReadOnly(true);
        }
        prompts_.Information(this, Tr(result.message));
        // A refused name (only a new one can be) is typed again in its
        // field, not into OK.
        if (result.name_refused) FocusField(name_);
        return;
    }
    // The dialog closes only after SaveGroup reports success.
    accept();
}

}  // namespace quorvex::gui
