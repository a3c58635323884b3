// Every dialog's (and tabbed page's) keyboard order: Tab visits each control
// that takes the focus once per round, in reading order.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>

#include "GuiTestSupport.h"
#include "gui/dialogs/AboutDlg.h"
#include "gui/dialogs/AdminPasswordDlg.h"
#include "gui/dialogs/DeletedUsersDlg.h"
#include "gui/dialogs/ErrorAlertDlg.h"
#include "gui/dialogs/LogDlg.h"
#include "gui/dialogs/LoginDlg.h"
#include "gui/dialogs/ReportDlg.h"
#include "gui/dialogs/SendMailDlg.h"
#include "gui/dialogs/ShutdownDlg.h"
#include "gui/dialogs/TransferStatusDlg.h"
#include "gui/dialogs/account/AccountSheet.h"
#include "gui/dialogs/account/ComposeWelcomeDlg.h"
#include "gui/dialogs/account/GroupDlg.h"
#include "gui/logic/ServiceSwitch.h"
#include "gui/settings/AdvancedDlg.h"
#include "gui/settings/DomainInputDlg.h"
#include "gui/settings/OptionDialogs.h"
#include "gui/settings/SettingDlg.h"

namespace quorvex::gui::testing {
namespace {

// The widget's rectangle in dialog coordinates, so controls in different containers compare on one
// axis.
QRect PlaceOf(QWidget* widget, QWidget* dialog) { return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size()); }

// Of exclusive radio buttons Tab reaches the checked one (arrows choose).
bool LeftToArrows(QWidget* widget) {
    // True only for an unchecked radio button whose group has a checked one. If none is checked,
    // every radio in it is left as a Tab stop. Of three radios with the second checked, the first
    // and third are skipped.
    auto* radio = qobject_cast<QRadioButton*>(widget);
    if (radio == nullptr || radio->isChecked()) return false;
    if (radio->group() != nullptr) return radio->group()->checkedButton() != nullptr;
    // Without an explicit button group, the radios sharing the parent are taken as the group.
    const auto siblings = radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    return std::any_of(siblings.begin(), siblings.end(), [](QRadioButton* r) { return r->isChecked(); });
}

// Walks the focus chain with Tab: empty when it reads in order, else the fault.
std::string WalkWithTab(QDialog& dialog) {
    // The widgets Tab must reach: visible within the dialog, enabled, taking Tab focus, not
    // forwarding focus to a proxy, and not left to the arrow keys. Controls on tab pages not in
    // front are hidden and drop out.
    std::vector<QWidget*> takers;
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (child->isVisibleTo(&dialog) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus) &&
            child->focusProxy() == nullptr && !LeftToArrows(child)) {
            takers.push_back(child);
        }
    }
    if (takers.empty()) return {};
    // The walk starts at the first taker in findChildren order; the order is judged after the
    // rotation below.
    takers.front()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited;
    // One round ends when the focus comes back to the first control visited. Reaching any other
    // control a second time means Tab cycles without passing the start.
    while (visited.empty() || QApplication::focusWidget() != visited.front()) {
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr) return "no widget has the focus";
        if (std::find(visited.begin(), visited.end(), now) != visited.end()) return "Tab loops inside the dialog";
        visited.push_back(now);
        QTest::keyClick(now, Qt::Key_Tab);
    }
    // Only takers are checked for being reached; a visited widget that is not a taker passes.
    for (QWidget* taker : takers) {
        if (std::find(visited.begin(), visited.end(), taker) == visited.end()) {
            return "Tab never reaches " + taker->objectName().toStdString();
        }
    }
    // The round begins at the control at the top left.
    std::rotate(visited.begin(), std::min_element(visited.begin(), visited.end(), [&](QWidget* a, QWidget* b) {
                    const QRect pa = PlaceOf(a, &dialog), pb = PlaceOf(b, &dialog);
                    return std::pair(pa.top(), pa.left()) < std::pair(pb.top(), pb.left());
                }),
                visited.end());
    // Each step is judged against the previous control. A control above the previous one is a step
    // back unless it begins right of the previous one's right edge. Within the same row (centre at
    // or above the previous bottom), moving left is a step back. Previous at x 100–200, y 50–70
    // and next at x 10 with centre y 60: back. Next at x 250 with centre y 20: allowed.
    for (std::size_t i = 1; i < visited.size(); ++i) {
        const QRect a = PlaceOf(visited[i - 1], &dialog), b = PlaceOf(visited[i], &dialog);
        const bool up = b.center().y() < a.top();
        if ((up && b.left() < a.right()) || (!up && b.center().y() <= a.bottom() && b.left() < a.left())) {
            return "Tab goes back from " + visited[i - 1]->objectName().toStdString() + " to " +
                   visited[i]->objectName().toStdString();
        }
    }
    // An empty string means a full round in reading order; the test compares with "".
    return {};
}

// No members of its own; all shared state comes from GuiFolderTest.
class FocusChainTest : public GuiFolderTest {};

TEST_F(FocusChainTest, TabWalksEveryDialogInReadingOrder) {
    ASSERT_TRUE(CreateAccount("alice"));
    ASSERT_TRUE(CreateAccount("team", [](AccountRecord& r) { r.IsGroup = 1; }));
    // A copy, so the option dialogs get a settings object of their own.
    CServerSettings settings = *Settings();
    // The command runner reports exit 0 with empty output for any command.
    SystemdServiceSwitch service(
        app::ServiceOptions{home.path(), [](const std::vector<std::string>&) { return CommandResult{0, ""}; }, "",
                            home.path()},
        true);
    const std::string config = Settings()->ConfigIni();
    // Each factory builds its dialog afresh inside the loop, where a unique_ptr owns it.
    const std::vector<std::pair<const char*, std::function<QDialog*()>>> dialogs_to_walk = {
        {"login", [&] { return new LoginDlg(config, prompts, dialogs); }},
        {"admin password", [&] { return new AdminPasswordDlg(config, prompts); }},
        {"shutdown", [&] { return new ShutdownDlg(config, prompts); }},
        {"log", [&] { return new LogDlg(Settings()->LogFilePath, opener, prompts); }},
        {"about", [&] { return new AboutDlg(opener, prompts); }},
        {"error alert", [&] { return new ErrorAlertDlg(); }},
        {"account sheet", [&] { return new AccountSheet("alice", Settings(), Accounts(), prompts); }},
        {"group", [&] { return new GroupDlg("team", Settings(), Accounts(), prompts); }},
        {"welcome message", [&] { return new ComposeWelcomeDlg(home.File("Welcome.inbox"), prompts); }},
        {"send mail", [&] { return new SendMailDlg("alice;", Settings(), directory, Accounts(), prompts, chooser); }},
        {"transfer status", [&] { return new TransferStatusDlg(prompts, mail_queue); }},
        {"deleted users", [&] { return new DeletedUsersDlg(Settings(), Accounts(), prompts); }},
        {"export users", [&] { return new ReportDlg({"alice"}, Settings(), Accounts(), opener, prompts); }},
        {"settings", [&] { return new SettingDlg(services, service); }},
        {"domain input", [&] { return new DomainInputDlg(DomainInput{"example.com", 5, 100, 20}, prompts, {}); }},
        {"advanced", [&] { return new AdvancedDlg(settings, services); }},
        {"ISP SMTP", [&] { return new IspSmtpDlg(settings); }},
        {"proxy", [&] { return new ProxyDlg(settings, prompts); }},
        {"anti-virus", [&] { return new AntiVirusDlg(settings, prompts); }},
        {"white list", [&] { return new WhiteListDlg(settings); }},
        {"sender entry", [&] { return new BlockEntryDlg(BlockEntryDlg::Kind::kSender, "@x.test", prompts); }},
        {"IP entry", [&] { return new BlockEntryDlg(BlockEntryDlg::Kind::kIp, "192.0.2.1", prompts); }},
    };
    for (const auto& [name, make] : dialogs_to_walk) {
        const std::unique_ptr<QDialog> dialog(make());
        dialog->show();
        dialog->activateWindow();
        // Focus and Tab only move in the active window, so the walk waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get())) << name;
        // With a tab widget, each page is walked in turn, since the widgets on hidden pages drop
        // out of the takers. Without one, the loop runs once.
        auto* pages = dialog->findChild<QTabWidget*>();
        for (int page = 0; page < (pages ? pages->count() : 1); ++page) {
            if (pages) pages->setCurrentIndex(page);
            EXPECT_EQ(WalkWithTab(*dialog), "") << name << ", page " << page;
        }
    }
}

}  // namespace
}  // namespace quorvex::gui::testing
