// Pictures of every window of the administration interface: the main
// window (each menu, the list's right-click menu and "New" drop-down opened,
// the status bar with several domains), every dialog, message box and
// progress window, as PNG files, in English and, with --pseudo, in a
// pseudo-translation whose texts are 40% longer, so clipped labels show. Run
// by scripts/screenshots.sh under Xvfb on a prepared program folder
// (QUORVEX_HOME).
//   gui_screenshots OUTDIR [--pseudo]
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "common/ErrorAlert.h"
#include "common/Notices.h"
#include "common/Paths.h"
#include "common/ServerSettings.h"
#include "common/Translation.h"
#include "gui/dialogs/AboutDlg.h"
#include "gui/dialogs/AdminPasswordDlg.h"
#include "gui/dialogs/ErrorAlertDlg.h"
#include "gui/dialogs/LogDlg.h"
#include "gui/dialogs/LoginDlg.h"
#include "gui/dialogs/ProgressDlg.h"
#include "gui/dialogs/ShutdownDlg.h"
#include "gui/frame/MainFrame.h"
#include "gui/support/DialogTable.h"
#include "gui/support/GuiStrings.h"
#include "gui/support/Prompts.h"
#include "gui/support/WidgetTranslator.h"
#include "gui/views/AccountListView.h"
#include "gui/views/ServerLogView.h"
#include "gui/logic/ServiceSwitch.h"
#include "gui/settings/AdvancedDlg.h"
#include "gui/settings/DomainInputDlg.h"
#include "gui/settings/OptionDialogs.h"
#include "gui/settings/SettingDlg.h"
#include "gui/settings/SettingsStrings.h"
#include "gui/QuietServices.h"
// The mail tools.
#include <QRadioButton>
#include "app/ServerSmtpServices.h"
#include "gui/dialogs/DeletedUsersDlg.h"
#include "gui/dialogs/ReportDlg.h"
#include "gui/dialogs/SendMailDlg.h"
#include "gui/dialogs/TransferStatusDlg.h"
#include "mailmodel/account/AccountList.h"
// Account tools: the account sheet, groups and the welcome message.
#include <QLineEdit>
#include <QTabWidget>
#include "gui/dialogs/account/AccountSheet.h"
#include "gui/dialogs/account/ComposeWelcomeDlg.h"
#include "gui/dialogs/account/GroupDlg.h"
#include "gui/support/AccountTexts.h"
#include "mailmodel/WelcomeMail.h"

namespace quorvex::gui {
namespace {

// Runs a nested event loop for ms milliseconds (150 by default) so that pending show, layout and
// paint events are handled. Without it, grab() could capture a window that has not been painted
// yet.
void Settle(int ms = 150) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window's client area under a strip with its title (Xvfb has no
// window manager to draw one), so translated titles can be checked too.
bool Save(QWidget* widget, const QString& path, bool fit = true) {
    // The widget is shown first so it has a window and a layout. With fit, adjustSize shrinks or
    // grows it to its size hint; the main window and the status bar pass false so they keep the
    // size they were given. Settle then lets the show and layout events be handled before the
    // grab.
    widget->show();
    if (fit) widget->adjustSize();
    Settle();
    // grab() renders only the widget's own area. The strip is the font's line height plus 8
    // pixels, so a 16-pixel line gives a 24-pixel strip. The title is drawn 6 pixels in from the
    // left and clipped 6 pixels short of the right edge.
    const QPixmap client = widget->grab();
    const int strip = widget->fontMetrics().height() + 8;
    QPixmap picture(client.width(), client.height() + strip);
    picture.fill(QColor(0x33, 0x4a, 0x70));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.drawText(QRect(6, 0, client.width() - 12, strip), Qt::AlignVCenter | Qt::AlignLeft, widget->windowTitle());
    painter.drawPixmap(0, strip, client);
    painter.end();
    // The result depends only on whether the PNG could be written, and a failure prints FAILED.
    // The printed size is the widget's, so it leaves out the strip.
    const bool saved = picture.save(path, "PNG");
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", qPrintable(path), widget->width(), widget->height());
    return saved;
}

// The English keys a window looked its texts up under.
void CollectKeys(QObject* root, std::set<std::string>& keys) {
    // Reads three dynamic properties from an object. Each of the two single keys is skipped when
    // it is absent or empty. The tab key list is inserted as it stands, and a missing list
    // converts to an empty one. The set drops duplicates across windows and runs.
    auto take = [&keys](QObject* object) {
        for (const char* property : {"quorvexKey", "quorvexTitleKey"}) {
            const QVariant value = object->property(property);
            if (value.isValid() && !value.toString().isEmpty()) keys.insert(value.toString().toStdString());
        }
        for (const QString& key : object->property("quorvexTabKeys").toStringList()) keys.insert(key.toStdString());
    };
    take(root);
    // findChildren searches recursively by default, so keys on every descendant are gathered, not
    // just on direct children.
    for (QObject* child : root->findChildren<QObject*>()) take(child);
}

// Each letter accented, format fields, access keys and the shortcut text
// kept, each word padded to 140% of its length (so long texts still wrap
// where a real translation would).
std::string Pseudo(const std::string& key) {
    // Each character found in this table is replaced by its multi-byte sequence. Padding counts
    // source characters, not output bytes, so the 40% is measured against the English length.
    // Characters not in the table, such as '&', are copied unchanged.
    static const std::map<char, const char*> accents = {
        {'a', "\xc3\xa4"}, {'e', "\xc3\xa9"}, {'i', "\xc3\xae"}, {'o', "\xc3\xb6"}, {'u', "\xc3\xbc"},
        {'A', "\xc3\x84"}, {'E', "\xc3\x89"}, {'I', "\xc3\x8e"}, {'O', "\xc3\x96"}, {'U', "\xc3\x9c"},
        {'n', "\xc3\xb1"}, {'c', "\xc3\xa7"}, {'s', "\xc5\xa1"}, {'y', "\xc3\xbd"}};
    // Only the part before the first tab is transformed. The tab and everything after it are
    // appended unchanged as the shortcut. With no tab, substr(0, npos) takes the whole key and the
    // shortcut stays empty.
    const std::size_t tab = key.find('\t');
    const std::string text = key.substr(0, tab);
    const std::string shortcut = tab == std::string::npos ? std::string() : key.substr(tab);
    std::string out;
    std::size_t piece_length = 0;
    // Appends ceil(40% of the current word length) tildes and starts a new word. For a four-letter
    // word that is ceil(1.6) = 2 tildes, and for a lone "%1" it is ceil(0.8) = 1 tilde.
    auto pad = [&] {
        const auto extra = static_cast<std::size_t>(std::ceil(piece_length * 0.4));
        out.append(extra, '~');
        piece_length = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' and the character after it are kept together so format fields still match their
        // arguments, and they count as 2 toward the padding. A '%' at the very end falls through
        // and is copied as an ordinary character.
        if (c == '%' && i + 1 < text.size()) {
            out += text.substr(i, 2);
            ++i;
            piece_length += 2;
            continue;
        }
        // A bar, a space or a newline ends a word: the word is padded and then the separator is
        // copied. Consecutive separators add nothing, because the length is already 0.
        if (c == '|' || c == ' ' || c == '\n') {
            if (piece_length) pad();
            out += c;
            continue;
        }
        const auto found = accents.find(c);
        out += found == accents.end() ? std::string(1, c) : std::string(found->second);
        ++piece_length;
    }
    // Pads the last word, which has no separator after it.
    if (piece_length) pad();
    return out + shortcut;
}

// Truncates and rewrites Language/Pseudo.ini under folder. It is opened in binary mode so the
// explicit CRLF line endings are written unchanged. Keys come out in the set's sorted order. Both
// sides go through EscapeLineBreaks, so a multi-line text stays on a single line.
void WritePseudoLanguage(const std::string& folder, const std::set<std::string>& keys) {
    std::ofstream out(JoinPath(folder, "Language", "Pseudo.ini"), std::ios::binary | std::ios::trunc);
    out << "[Info]\r\ncharset=utf-8\r\n[String]\r\n";
    for (const std::string& key : keys) out << EscapeLineBreaks(key) << '=' << EscapeLineBreaks(Pseudo(key)) << "\r\n";
}

// One picture to take. file is the PNG's base name, which gets a prefix and ".png" added. make
// builds the widget with the main window as its parent, and take_all deletes it after the picture.
struct Window {
    const char* file;
    std::function<QWidget*(QWidget* parent)> make;
};

// `dialog` after OK refused what `type` put into its field `field`: the
// dialog still open, the refused field in front.
QWidget* Refused(QWidget* dialog, const char* field, const char* type) {
    // Relies on the dialog having a QLineEdit with the given object name and a button named "ok".
    // The OK click runs whatever check the dialog does. The dialog is returned without being
    // closed, and Save shows it again.
    dialog->show();
    dialog->findChild<QLineEdit*>(QString::fromLatin1(field))->setText(QString::fromLatin1(type));
    dialog->findChild<QAbstractButton*>(QStringLiteral("ok"))->click();
    return dialog;
}

}  // namespace
}  // namespace quorvex::gui

// Exits with 2 when no output folder is given, 1 when any picture fails to save, and 0 otherwise.
int main(int argc, char** argv) {
    using namespace quorvex;
    using namespace quorvex::gui;
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_screenshots OUTDIR [--pseudo]\n");
        return 2;
    }
    const QString out_dir = QString::fromLocal8Bit(argv[1]);
    // --pseudo is recognised only as the second argument, spelled exactly.
    const bool pseudo = argc > 2 && std::string(argv[2]) == "--pseudo";
    QApplication application(argc, argv);
    // Each dialog is closed after its picture. This setting keeps a window closing from ending the
    // application while the run goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    // Creates any missing parent folders as well. The result is not checked; failures show up
    // later as FAILED lines.
    QDir().mkpath(out_dir);
    // Settings and the account list are loaded before any window is built, so the dialogs show the
    // prepared program folder's data.
    ReloadSettings();
    Accounts().Load();

    // The services, prompts, opener and dialog table are taken by reference here. The lambdas
    // below capture them by reference, so quiet must outlive every take_all call, which it does
    // because both are local to main.
    QuietGui quiet;
    const GuiServices& services = quiet.services;
    QuietPrompts& prompts = quiet.prompts;
    NoOpener& opener = quiet.opener;
    DialogTable& dialogs = quiet.dialogs;

    std::vector<Window> windows = {
        {"login", [&](QWidget* p) { return new LoginDlg(Settings()->ConfigIni(), prompts, dialogs, p); }},
        {"admin-password", [&](QWidget* p) { return new AdminPasswordDlg(Settings()->ConfigIni(), prompts, p); }},
        {"shutdown", [&](QWidget* p) { return new ShutdownDlg(Settings()->ConfigIni(), prompts, p); }},
        {"log", [&](QWidget* p) { return new LogDlg(Settings()->LogFilePath, opener, prompts, p); }},
        {"about", [&](QWidget* p) { return new AboutDlg(opener, prompts, p); }},
        {"progress", [&](QWidget* p) { return new ProgressDlg(kTextCheckingVersion, p); }},
        {"progress-refresh", [&](QWidget* p) {
             auto* progress = new ProgressDlg(kTextRefreshing, p);
             // A range of 0 to 10000 with the value 3700 shows the bar 37% full.
             progress->SetRange(0, 10000);
             progress->SetValue(3700);
             return progress;
         }},
        {"message-information",
         [&](QWidget* p) { return MakePromptBox(p, PromptKind::kInformation, Tr(kTextIncorrectPassword)); }},
        {"message-question",
         [&](QWidget* p) { return MakePromptBox(p, PromptKind::kQuestion, Tr(kTextDeleteAccountQuestion)); }},
        {"message-warning", [&](QWidget* p) {
             // The format's single field is filled with "2".
             return MakePromptBox(p, PromptKind::kWarning, FormatText(Tr(kTextDeleteRefusedFormat), {QStringLiteral("2")}));
         }},
        {"message-open-failed", [&](QWidget* p) {
             return MakePromptBox(p, PromptKind::kWarning,
                                  FormatText(Tr(kTextOpenFailedFormat),
                                             {QStringLiteral("/var/lib/quorvex/report"),
                                              QStringLiteral("xdg-open: no method available for opening "
                                                             "'/var/lib/quorvex/report'")}));
         }},
        {"message-no-log-today", [&](QWidget* p) {
             return MakePromptBox(p, PromptKind::kInformation,
                                  FormatText(Tr(kTextNoSmtpLogTodayFormat),
                                             {QStringLiteral("/var/lib/quorvex/log/smtplog20260307.txt")}));
         }},
        {"message-config-changed",
         [&](QWidget* p) { return MakePromptBox(p, PromptKind::kWarning, Tr(kTextConfigChangedOnDisk)); }},
        {"error-alert", [&](QWidget* p) {
             auto* alert = new ErrorAlertDlg(p);
             alert->setWindowTitle(Tr(kErrorAlertCaption));
             return alert;
         }},
        // Account tools: the account sheet (each page), groups and the welcome message.
        {"account-sheet-new", [&](QWidget* p) { return new AccountSheet("", Settings(), Accounts(), prompts, p); }},
        {"account-sheet-basic-info",
         [&](QWidget* p) { return new AccountSheet("alice", Settings(), Accounts(), prompts, p); }},
        {"account-sheet-remote-pop3", [&](QWidget* p) {
             auto* sheet = new AccountSheet("alice", Settings(), Accounts(), prompts, p);
             sheet->tabs()->setCurrentIndex(1);
             return sheet;
         }},
        {"account-sheet-forwarding", [&](QWidget* p) {
             auto* sheet = new AccountSheet("alice", Settings(), Accounts(), prompts, p);
             sheet->tabs()->setCurrentIndex(2);
             return sheet;
         }},
        {"account-sheet-filter", [&](QWidget* p) {
             auto* sheet = new AccountSheet("alice", Settings(), Accounts(), prompts, p);
             sheet->tabs()->setCurrentIndex(3);
             return sheet;
         }},
        {"account-sheet-auto-reply", [&](QWidget* p) {
             auto* sheet = new AccountSheet("alice", Settings(), Accounts(), prompts, p);
             sheet->tabs()->setCurrentIndex(4);
             return sheet;
         }},
        {"account-sheet-name-refused", [&](QWidget* p) {
             // A new-account sheet with "alice" typed into its "account" field, then OK clicked.
             return Refused(new AccountSheet("", Settings(), Accounts(), prompts, p), "account", "alice");
         }},
        {"group-new", [&](QWidget* p) { return new GroupDlg("", Settings(), Accounts(), prompts, p); }},
        {"group-name-refused", [&](QWidget* p) {
             return Refused(new GroupDlg("", Settings(), Accounts(), prompts, p), "groupName", "alice");
         }},
        {"message-group-name-exists",
         [&](QWidget* p) { return MakePromptBox(p, PromptKind::kInformation, Tr(kTextGroupNameExists)); }},
        {"group-edit", [&](QWidget* p) { return new GroupDlg("team", Settings(), Accounts(), prompts, p); }},
        {"welcome-message", [&](QWidget* p) {
             return new ComposeWelcomeDlg(JoinPath(Settings()->Folder(), kWelcomeMailFileName), prompts, p);
         }},
    };

    // Settings and set-up: the configuration window, its advanced sheet on
    // each page, the option dialogs and the small entry dialogs.
    CServerSettings sheet_settings = *Settings();
    // The command runner returns CommandResult{0, ""} for every command without running anything,
    // so the settings window can query the service with no effect.
    SystemdServiceSwitch service_switch(
        app::ServiceOptions{Settings()->Folder(), [](const std::vector<std::string>&) { return CommandResult{0, ""}; },
                            "", Settings()->Folder()},
        true);
    // These five names belong, in order, to the page indexes 0 to 4 used in the loop below.
    const char* const sheet_pages[] = {"settings-internet-mail", "settings-account", "settings-log",
                                       "settings-email-filter", "settings-miscellaneous"};
    windows.push_back({"settings", [&](QWidget* p) { return new SettingDlg(services, service_switch, p); }});
    windows.push_back({"settings-domain-input", [&](QWidget* p) {
                           return new DomainInputDlg(DomainInput{"example.com", 50, 2000, 20}, prompts, {}, p);
                       }});
    // An empty name refused: the dialog stays open with the limits typed.
    SettingsForm domain_form(*services.settings);
    windows.push_back({"settings-domain-input-name-refused", [&](QWidget* p) {
                           auto apply = [&](const DomainInput& value) { return domain_form.AddDomain(value); };
                           // The dialog starts with an empty name. Refused types "" into
                           // domainName and clicks OK, so the apply callback sees an empty name.
                           return Refused(new DomainInputDlg(DomainInput{"", 50, 2000, 20}, prompts, apply, p),
                                          "domainName", "");
                       }});
    for (int page = 0; page < 5; ++page) {
        // page is captured by value because the loop variable ends with each iteration, while
        // everything else is captured by reference.
        windows.push_back({sheet_pages[page], [&, page](QWidget* p) {
                               // The copy is taken again each time a page is built, so the pseudo
                               // run's sheets pick up the settings as changed for that run,
                               // including the language.
                               sheet_settings = *Settings();
                               sheet_settings.FromList = {"@spam.example", "bulk@offers.example"};
                               sheet_settings.IPList = {"192.0.2.7", "198.51.100.0-198.51.100.255"};
                               auto* sheet = new AdvancedDlg(sheet_settings, services, p);
                               sheet->tabs()->setCurrentIndex(page);
                               return sheet;
                           }});
    }
    windows.push_back({"settings-isp-smtp", [&](QWidget* p) { return new IspSmtpDlg(sheet_settings, p); }});
    windows.push_back({"settings-proxy", [&](QWidget* p) { return new ProxyDlg(sheet_settings, prompts, p); }});
    windows.push_back(
        {"settings-anti-virus", [&](QWidget* p) { return new AntiVirusDlg(sheet_settings, prompts, p); }});
    windows.push_back({"settings-white-list", [&](QWidget* p) { return new WhiteListDlg(sheet_settings, p); }});
    windows.push_back({"settings-filter-from", [&](QWidget* p) {
                           return new BlockEntryDlg(BlockEntryDlg::Kind::kSender, QStringLiteral("@spam.example"),
                                                    prompts, p);
                       }});
    windows.push_back({"settings-ip-address", [&](QWidget* p) {
                           return new BlockEntryDlg(BlockEntryDlg::Kind::kIp, QStringLiteral("192.0.2.7"), prompts, p);
                       }});
    windows.push_back({"setup-progress", [&](QWidget* p) { return new ProgressDlg(kTextSettingUp, p); }});

    // The mail tools: send mail (to accounts and to everybody), the
    // transfer status in both modes, deleted users and the report.
    NullNoticeSink no_notices;
    // Both the queue and the service directory live in main, so the transfer and send-mail dialogs
    // of both runs can use them. Notices are sent to a sink that discards them.
    OutgoingQueue queue(ProgramFolder());
    smtp::ServerSmtpServices directory(no_notices, queue);
    FileChooser& chooser = *services.files;
    windows.insert(windows.end(), {
        {"send-mail", [&](QWidget* p) {
             // A semicolon-separated list of recipients. The next entry passes "All" for the
             // to-everybody form.
             return new SendMailDlg("alice;bob;", Settings(), directory, Accounts(), prompts, chooser, p);
         }},
        {"send-mail-all",
         [&](QWidget* p) { return new SendMailDlg("All", Settings(), directory, Accounts(), prompts, chooser, p); }},
        {"transfer-status", [&](QWidget* p) { return new TransferStatusDlg(prompts, queue, p); }},
        {"transfer-undelivered", [&](QWidget* p) {
             auto* dialog = new TransferStatusDlg(prompts, queue, p);
             // Clicking the radio button switches the dialog into its undelivered mode before the
             // picture is taken.
             dialog->findChild<QRadioButton*>(QStringLiteral("modeUndelivered"))->click();
             return dialog;
         }},
        {"deleted-users", [&](QWidget* p) { return new DeletedUsersDlg(Settings(), Accounts(), prompts, p); }},
        {"export-users", [&](QWidget* p) { return new ReportDlg({}, Settings(), Accounts(), opener, prompts, p); }},
    });

    // Builds a fresh main window on each call, so every text is looked up in the current language.
    // prefix goes in front of every file name. keys is non-null only on the English run of a
    // --pseudo invocation, and collects the keys each window used.
    auto take_all = [&](const QString& prefix, std::set<std::string>* keys) {
        bool ok = true;
        MainFrame frame(services, nullptr, ProcessNoticeBus());
        frame.resize(900, 560);
        frame.show();
        // Starts the account list refresh and waits at most 50 × 100 ms = 5 seconds for it to
        // finish.
        frame.account_view()->OnRefreshUserList();
        for (int i = 0; i < 50 && frame.account_view()->refreshing(); ++i) Settle(100);
        // Gives the log pane a line so the main picture does not show it empty.
        frame.log_view()->QueueLine("[2026-01-01 10:00:00] QuorvexServer and http://mail/mail start successfully.\r\n");
        ok &= Save(&frame, out_dir + "/" + prefix + "main.png", false);
        // Pops the menu up at a point given in frame coordinates and grabs it directly, without a
        // title strip. It is hidden again before the next menu opens.
        auto save_menu = [&](QMenu* menu, const QPoint& at, const QString& name) {
            menu->popup(frame.mapToGlobal(at));
            Settle();
            ok &= menu->grab().save(out_dir + "/" + prefix + name + ".png", "PNG");
            std::printf("wrote %s\n", qPrintable(name));
            if (keys) CollectKeys(menu, *keys);
            menu->hide();
        };
        int index = 0;
        // Only top-level actions that carry a menu are numbered, starting at menu1. Each popup
        // sits 80 pixels further right than the one before.
        for (QAction* top : frame.menuBar()->actions()) {
            if (QMenu* menu = top->menu()) {
                save_menu(menu, QPoint(10 + 80 * index, 20), QStringLiteral("menu") + QString::number(index + 1));
                ++index;
            }
        }
        // The context menu is created for this picture and deleted right after it. The "New" menu
        // comes from the frame and is left to it.
        QMenu* context = frame.account_view()->MakeContextMenu();
        save_menu(context, QPoint(120, 140), QStringLiteral("context-menu"));
        delete context;
        save_menu(frame.new_menu(), QPoint(10, 60), QStringLiteral("new-menu"));
        // The status bar with the domain selector of several domains.
        const CServerSettings single = *Settings();
        UpdateSettings([](CServerSettings& s) {
            s.DomainNameType = 1;
            for (const char* name : {"example.test", "branch-office.example"}) {
                DomainRecord record(s.DefaultVolume);
                record.Name = name;
                s.Domains.Add(record);
            }
        });
        frame.OnUpdateUserCount(frame.account_view()->model()->rowCount());
        ok &= Save(frame.statusBar(), out_dir + "/" + prefix + "status-bar-domains.png", false);
        UpdateSettings([&single](CServerSettings& s) { s = single; });
        frame.OnUpdateUserCount(frame.account_view()->model()->rowCount());
        if (keys) CollectKeys(&frame, *keys);
        for (const Window& window : windows) {
            QWidget* widget = window.make(&frame);
            // Each dialog is made non-modal before it is shown. It is deleted right after its
            // picture, because its parent frame would otherwise keep it until the frame is
            // destroyed.
            widget->setWindowModality(Qt::NonModal);
            ok &= Save(widget, out_dir + "/" + prefix + QString::fromLatin1(window.file) + ".png");
            if (keys) CollectKeys(widget, *keys);
            widget->close();
            delete widget;
        }
        return ok;
    };

    // On the English run, the observer records every key that the translation is asked for.
    // CollectKeys adds the keys stored on the widgets.
    std::set<std::string> keys;
    // The pseudo-translation holds every text the English run looked up.
    if (pseudo) ObserveTranslatedTexts([&keys](const std::string& key) { keys.insert(key); });
    bool ok = take_all(QString(), pseudo ? &keys : nullptr);
    // The observer is removed before the pseudo run so nothing else is recorded.
    ObserveTranslatedTexts(nullptr);
    if (pseudo) {
        // Adds every known interface and account-tool text, so texts that appear in no picture
        // also get a pseudo translation.
        for (std::string_view text : AllGuiTexts()) keys.insert(std::string(text));
        // Account tools.
        for (std::string_view text : AllAccountToolTexts()) keys.insert(std::string(text));
        keys.insert(std::string(kErrorAlertText));
        keys.insert(std::string(kErrorAlertCaption));
        // An address stays what it is in every language.
        std::erase_if(keys, [](const std::string& key) { return key.rfind("http", 0) == 0; });
        // The file is written into the settings folder and the language is switched to it. The
        // second run then takes every picture again with file names starting "pseudo-".
        WritePseudoLanguage(Settings()->Folder(), keys);
        UpdateSettings([](CServerSettings& s) { s.Language = "Pseudo"; });
        ok &= take_all(QStringLiteral("pseudo-"), nullptr);
    }
    // One failed save in either run makes the exit code 1.
    return ok ? 0 : 1;
}
