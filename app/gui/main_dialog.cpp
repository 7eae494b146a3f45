/*
 * Builds and runs the main window: a tab bar above a stacked page area, a column of three buttons,
 * and a menu bar that changes with the shown tab. The constructor lays out the fixed widgets once.
 * Build fills the tabs, pages and menus from the application object, and Teardown removes them
 * again, so a language change is handled by Teardown followed by Build. Pages are shown only
 * through SwitchTo, which tells an extra page when it is hidden or shown. While a long operation
 * runs, shown by a disabled exit button, RefuseWhileBusy turns away tab changes, help, about and
 * closing, and brings the busy tab back to the front.
 */
#include "main_dialog.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "about_dialog.h"
#include "extra_page_widget.h"
#include "inifile.h"
#include "interface_page.h"
#include "interface_page_widget.h"
#include "language_page.h"
#include "program_icon.h"
#include "qt_view.h"
#include "strings.h"
#include "toolapp.h"
#include "unavailable_page.h"
#include "update_page_widget.h"

namespace tv {
namespace {

// Reads a text through Text by its id and decodes it from UTF-8.
QString T(int id) { return QString::fromUtf8(Text(id)); }

// 528 x 330 dialog units.
constexpr int kWidth = 792;
constexpr int kHeight = 536;

}  // namespace

// Creates only the fixed frame; the tabs, pages and menus come from Build, which runs again after
// every language change. view_ is a reference, so the view must outlive the dialog.
MainDialog::MainDialog(QtView& view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QString::fromUtf8(MainTitle()));
    setWindowIcon(ProgramIcon());

    auto* outer = new QVBoxLayout(this);
    menuBar_ = new QMenuBar(this);
    // setMenuBar puts the bar above the layout's contents rather than adding it as an ordinary
    // item of the column.
    outer->setMenuBar(menuBar_);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    tabs_ = new QTabBar;
    // The control id, written in decimal, becomes the object name of the tab bar; the direct
    // button gets the same treatment below.
    tabs_->setObjectName(QString::number(kIdTabControl));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    area_ = new QStackedWidget;
    area_->setFrameShape(QFrame::StyledPanel);
    // blank_ stands for "no page shown". ShownPage maps it to nullptr, and Teardown switches to it
    // before deleting the pages.
    blank_ = new QWidget;
    area_->addWidget(blank_);
    left->addWidget(tabs_);
    left->addWidget(area_, 1);
    body->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    exit_ = new QPushButton;
    help_ = new QPushButton;
    direct_ = new QPushButton;
    direct_->setObjectName(QString::number(kIdDirect));
    for (QPushButton* b : {exit_, help_, direct_}) {
        // Without this, a button that has focus would become the dialog's default and be pressed
        // by Enter.
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
        right->addWidget(b);
    }
    right->addStretch(1);
    body->addLayout(right);

    // Code that talks to the view by name can relabel, enable or disable these buttons. The exit
    // button's enabled state is what RefuseWhileBusy and keyPressEvent read as "not busy".
    view_.Register(iface::kExitButton, exit_);
    view_.Register(iface::kHelpButton, help_);
    view_.Register(iface::kDirectButton, direct_);

    // accept ends in the overridden done, so the exit button also passes through the busy check,
    // the save question and Teardown.
    connect(exit_, &QPushButton::clicked, this, &QDialog::accept);
    connect(help_, &QPushButton::clicked, this, &MainDialog::OnHelp);
    connect(direct_, &QPushButton::clicked, this, &MainDialog::OnDirect);
    connect(tabs_, &QTabBar::currentChanged, this, &MainDialog::OnTabChanged);
    // The first page is shown by OnStartTimer, after the dialog has started, not while it is being
    // built.
    startTimer_.setSingleShot(true);
    startTimer_.setInterval(kStartTimerMs);
    connect(&startTimer_, &QTimer::timeout, this, &MainDialog::OnStartTimer);

    Build();
    resize(kWidth, kHeight);
}

// Teardown may run here after done has already run it; the second run finds the lists empty and
// systemMenu_ null, and deletes nothing more.
MainDialog::~MainDialog() { Teardown(); }

void MainDialog::Build() {
    // In production mode the help and direct buttons and the menu bar are hidden, and no menus are
    // built, so helpMenu_ stays null.
    bool production = ProductionMode(App());
    help_->setVisible(!production);
    direct_->setVisible(!production);
    menuBar_->setVisible(!production);
    if (!production) BuildMenus();
    // The system menu gets the "about" entry in every mode, production mode included.
    systemMenu_ = new QMenu(this);
    // The entry is added only when its text is not empty; the same test guards the copy in the
    // help menus.
    if (*Text(IDS_MAIN_ABOUT_ENTRY)) systemMenu_->addAction(T(IDS_MAIN_ABOUT_ENTRY), this, &MainDialog::OnAbout);
    LoadButtonTexts();

    // Each entry gives the tab's text id, its page kind and its menu kind; tabs, pages and menus
    // are all built from this one list.
    tabList_ = MainTabs(App());
    {
        // Signals stay blocked while tabs are added and the start tab is preselected. Otherwise
        // addTab would emit currentChanged and OnTabChanged would try to show pages that don't
        // exist yet.
        QSignalBlocker block(tabs_);
        for (const TabEntry& tab : tabList_) tabs_->addTab(T(tab.textId));
        // If kStartTab is not a valid index, the first tab added stays current.
        if (tabs_->count() > kStartTab) tabs_->setCurrentIndex(kStartTab);
    }
    // pages_ is filled in tab order, so pages_[i] belongs to tab i. Page, ShowPage and
    // RefuseWhileBusy rely on this.
    for (const TabEntry& tab : tabList_) {
        QWidget* page = CreatePage(tab.page);
        area_->addWidget(page);
        pages_.emplace_back(page);
    }
    area_->setCurrentWidget(blank_);  // the start page follows with the timer
    // In production mode menuKind_ stays None, and ShowPage never changes it.
    if (!production) SetMenu(MenuKind::Help);
    startTimer_.start();
}

QWidget* MainDialog::CreatePage(PageKind kind) {
    switch (kind) {
        case PageKind::Interface: return new InterfacePageWidget(view_);
        case PageKind::Language: {
            auto* page = new LanguagePage;
            languagePage_ = page;
            // The connection is queued. OnLanguageCommand deletes this page through Teardown, so
            // it has to run after the page's own signal handler has returned.
            connect(page, &LanguagePage::LanguageCommand, this, &MainDialog::OnLanguageCommand, Qt::QueuedConnection);
            return page;
        }
        case PageKind::Update: return new UpdatePageWidget(view_);
        case PageKind::Teleservice: return new UnavailablePage(IDS_TAB_TELESERVICE);
        case PageKind::Extra: return new ExtraPageWidget(view_);
        case PageKind::Multi: return new UnavailablePage(IDS_TAB_MULTI);
        case PageKind::Quintra: return new UnavailablePage(IDS_TAB_QUINTRA);
        case PageKind::Production: return new UnavailablePage(IDS_TAB_PRODUCTION);
    }
    // Reached only for a value outside the listed enumerators. The empty widget keeps pages_ the
    // same length as tabList_.
    return new QWidget;
}

// Undoes Build, and the order matters. The timer stops first so OnStartTimer can't show a page
// that is being deleted. Tabs are removed under a signal blocker so no tab change fires. The blank
// is shown before the pages go, so SwitchTo can call Hidden on an extra page while that page still
// exists.
void MainDialog::Teardown() {
    startTimer_.stop();
    {
        QSignalBlocker block(tabs_);
        while (tabs_->count() > 0) tabs_->removeTab(0);
    }
    SwitchTo(blank_);
    // Pages go in order; their destructors hand their choices to the application object.
    for (QPointer<QWidget>& page : pages_) {
        // The entry is skipped when its page is already gone, since the QPointer turns null once
        // its widget is deleted.
        if (!page) continue;
        area_->removeWidget(page);
        delete page.data();
    }
    pages_.clear();
    tabList_.clear();
    // The bar is cleared before the menus it shows are deleted.
    menuBar_->clear();
    // Resetting to None keeps the first SetMenu after the next Build from being skipped as
    // "unchanged".
    menuKind_ = MenuKind::None;
    // menus_ holds every menu made by BuildMenus. They have no parent, so they are deleted here by
    // hand.
    for (QMenu* menu : menus_) delete menu;
    menus_.clear();
    helpMenu_ = nullptr;
    delete systemMenu_;
    systemMenu_ = nullptr;
    phoneMenus_.clear();
    // These actions belonged to the menus deleted above; only the pointers are dropped.
    phoneItems_.clear();
}

// Builds two menu sets. A help menu serves tabs whose menu kind is Help. File, edit and a second
// help menu serve the phone-book kind. Every menu goes into menus_ for Teardown.
void MainDialog::BuildMenus() {
    auto addHelpItems = [this](QMenu* menu) {
        menu->addAction(T(IDS_MENU_HELP_TOPICS), this, &MainDialog::OnHelp);
        menu->addAction(T(IDS_MENU_ABOUT), this, &MainDialog::OnAbout);
        // Every command here may open a modal box: none while a long operation runs.
        QAction* history = menu->addAction(T(IDS_MENU_HISTORY), [this] {
            if (!RefuseWhileBusy()) App().ShowVersionHistory(kVersionHistoryFile);
        });
        // The command number is stored as the action's data. Besides the phone-book items, these
        // are the only actions that carry one.
        history->setData(kCmdVersionHistory);
        QAction* historyBs = menu->addAction(T(IDS_MENU_HISTORY_BS), [this] {
            if (!RefuseWhileBusy()) App().ShowVersionHistory(kVersionHistoryBsFile);
        });
        historyBs->setData(kCmdVersionHistoryBs);
        // No system menu to extend under most window managers: the "about" entry joins this menu.
        if (*Text(IDS_MAIN_ABOUT_ENTRY)) {
            menu->addSeparator();
            menu->addAction(T(IDS_MAIN_ABOUT_ENTRY), this, &MainDialog::OnAbout);
        }
    };

    helpMenu_ = new QMenu(T(IDS_MENU_HELP));
    addHelpItems(helpMenu_);
    menus_.push_back(helpMenu_);

    // The teleservice page's phone book: all its items greyed.
    auto* file = new QMenu(T(IDS_MENU_FILE));
    auto* edit = new QMenu(T(IDS_MENU_EDIT));
    auto* help = new QMenu(T(IDS_MENU_HELP));
    addHelpItems(help);
    // A command of 0 leaves the action without data. Every action made here goes into phoneItems_,
    // which SetMenu disables.
    auto item = [this](QMenu* menu, int textId, int command = 0) {
        QAction* action = menu->addAction(T(textId));
        if (command) action->setData(command);
        phoneItems_.push_back(action);
    };
    item(file, IDS_MENU_FILE_NEW, kCmdPhoneBookNew);
    // Open through Save As use numbers that follow kCmdPhoneBookNew in steps of 1; for example,
    // Save As is kCmdPhoneBookNew + 4.
    item(file, IDS_MENU_FILE_OPEN, kCmdPhoneBookNew + 1);
    item(file, IDS_MENU_FILE_CLOSE, kCmdPhoneBookNew + 2);
    item(file, IDS_MENU_FILE_SAVE, kCmdPhoneBookNew + 3);
    item(file, IDS_MENU_FILE_SAVE_AS, kCmdPhoneBookNew + 4);
    file->addSeparator();
    // The print items and the recent-files item carry no command number.
    item(file, IDS_MENU_FILE_PRINT);
    item(file, IDS_MENU_FILE_PAGE_SETUP);
    item(file, IDS_MENU_FILE_PRINT_PREVIEW);
    item(file, IDS_MENU_FILE_PRINT_SETUP);
    file->addSeparator();
    item(file, IDS_MENU_FILE_RECENT);
    item(edit, IDS_MENU_EDIT_CUT);
    item(edit, IDS_MENU_EDIT_COPY);
    item(edit, IDS_MENU_EDIT_PASTE);
    item(edit, IDS_MENU_EDIT_DELETE);
    item(edit, IDS_MENU_EDIT_SELECT_ALL);
    edit->addSeparator();
    item(edit, IDS_MENU_EDIT_RENAME);
    item(edit, IDS_MENU_EDIT_PROPERTIES);
    // The order of this list is the order of the menus on the bar.
    phoneMenus_ = {file, edit, help};
    for (QMenu* menu : phoneMenus_) menus_.push_back(menu);
}

void MainDialog::SetMenu(MenuKind kind) {
    // Tabs that share a menu kind don't rebuild the bar. None, or Help when no help menu was
    // built, leaves the bar empty.
    if (kind == menuKind_) return;
    menuBar_->clear();
    menuKind_ = kind;
    if (kind == MenuKind::Help && helpMenu_) {
        menuBar_->addMenu(helpMenu_);
    } else if (kind == MenuKind::PhoneBook) {
        for (QMenu* menu : phoneMenus_) menuBar_->addMenu(menu);
        // The phone-book items are disabled again every time these menus are put up.
        for (QAction* action : phoneItems_) action->setEnabled(false);
    }
}

void MainDialog::LoadButtonTexts() {
    exit_->setText(T(IDS_MAIN_EXIT));
    help_->setText(T(IDS_MAIN_HELP));
    // DirectButtonText gives the text id for the current direct mode; OnDirect changes the label
    // when the mode flips.
    direct_->setText(T(DirectButtonText(App())));
}

QWidget* MainDialog::Page(int tab) const {
    // An index out of range, such as -1 from an empty tab bar, or a page that was deleted yields
    // nullptr.
    return tab >= 0 && tab < static_cast<int>(pages_.size()) ? pages_[static_cast<size_t>(tab)].data() : nullptr;
}

QWidget* MainDialog::ShownPage() const {
    QWidget* shown = area_->currentWidget();
    return shown == blank_ ? nullptr : shown;
}

void MainDialog::ShowPage(int tab) {
    QWidget* page = Page(tab);
    if (!page) return;
    // Page has already confirmed the index, and tabList_ has as many entries as pages_, so this
    // index is in range.
    if (!ProductionMode(App())) SetMenu(tabList_[static_cast<size_t>(tab)].menu);
    SwitchTo(page);
}

void MainDialog::SwitchTo(QWidget* page) {
    QWidget* before = area_->currentWidget();
    // Returns early when the page is already shown, so an extra page gets no Hidden/Shown pair for
    // nothing.
    if (before == page) return;
    // The extra page closes the port when it is hidden and starts over when it is shown.
    if (auto* extra = qobject_cast<ExtraPageWidget*>(before)) extra->Hidden();
    area_->setCurrentWidget(page);
    if (auto* extra = qobject_cast<ExtraPageWidget*>(page)) extra->Shown();
}

void MainDialog::SetTitleSuffix(const QString& text) {
    setWindowTitle(QString::fromUtf8(MainTitle(text.toUtf8().toStdString())));
}

bool MainDialog::RefuseWhileBusy() {
    // An enabled exit button means no operation is running; the caller goes on with its command.
    if (exit_->isEnabled()) return false;
    // The update tab, unless the extra page runs the operation: it stays shown (hiding it would
    // close the port under its exchange).
    int busyTab = kBusyTab;
    // For example, if the extra page sits at index 4 and is the shown page, busyTab becomes 4. The
    // tab bar then jumps to it and SwitchTo never hides it.
    if (qobject_cast<ExtraPageWidget*>(area_->currentWidget()))
        for (int i = 0; i < static_cast<int>(pages_.size()); ++i)
            if (pages_[static_cast<size_t>(i)] == area_->currentWidget()) busyTab = i;
    {
        // Blocked so that setting the index doesn't re-enter OnTabChanged, and through it this
        // method.
        QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(busyTab);
    }
    // The tab bar and the shown page agree, so a later click on this tab is no lost change.
    ShowPage(tabs_->currentIndex());
    return true;
}

void MainDialog::OnTabChanged(int index) {
    // A tab click during an operation is reverted to the busy tab instead of being shown.
    if (RefuseWhileBusy()) return;
    ShowPage(index);
}

void MainDialog::OnStartTimer() {
    // Selects the start tab again, whatever was clicked before the timer fired, then shows it
    // through OnTabChanged so the busy check still applies. The blocker keeps the page from being
    // shown twice.
    startTimer_.stop();
    {
        QSignalBlocker block(tabs_);
        if (tabs_->count() > kStartTab) tabs_->setCurrentIndex(kStartTab);
    }
    OnTabChanged(tabs_->currentIndex());
}

// ToggleDirect flips the mode in the application object and returns the text id for the button's
// new label.
void MainDialog::OnDirect() { direct_->setText(T(ToggleDirect(App()))); }

void MainDialog::OnLanguageCommand(int language) {
    // Ignored when the language is already active, or once done has begun to close the dialog.
    if (language == App().language || closing_) return;
    // The new texts and Qt's translation are in place before Build reads them.
    App().LoadLanguage(static_cast<int16_t>(language));
    ApplyQtLanguage(static_cast<int16_t>(language));
    setWindowIcon(ProgramIcon());
    Teardown();  // the language page's choice becomes the application's language here
    // Set after Teardown, so this value stands whatever the page destructors handed over.
    App().language = static_cast<int16_t>(language);
    Build();
}

void MainDialog::OnAbout() {
    if (RefuseWhileBusy()) return;  // the box's own loop would stall the operation, its Escape cancel it
    AboutDialog about(this);
    about.exec();
}

void MainDialog::OnHelp() {
    if (RefuseWhileBusy()) return;
    const std::string& path = App().helpFile;
    // Help opens only when the path is set, the file exists, a launcher is present and
    // OpenTextFile returns 32 or more. Every other case, including a lower result, shows the
    // missing-help message.
    if (!path.empty() && QFileInfo::exists(QString::fromUtf8(path)) && App().launcher &&
        App().launcher->OpenTextFile(path) >= 32)
        return;
    view_.Message(Text(IDS_HELP_MISSING), "", Icon::Exclamation, Buttons::Ok);
}

bool MainDialog::SettingsChanged() {
    PageValues values;
    // The language comes from the language page while it exists, otherwise from the application.
    // Port and baud are read as texts through the view by their registered names; tsVersion comes
    // from the application.
    values.language = languagePage_ ? languagePage_->Choice() : App().language;
    values.portBox = view_.GetText(iface::kPortBox);
    values.tsVersion = App().tsVersion;
    values.baudBox = view_.GetText(iface::kBaudBox);
    // The stored settings are read fresh from the configuration file on every call.
    return tv::SettingsChanged(App(), values, IniFile::Load(ConfigFilePath()));
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    // Escape during a long operation cancels it (the view raises its cancel flag), nothing more.
    if (event->key() == Qt::Key_Escape && !exit_->isEnabled()) {
        // Accepting the event keeps it from QDialog, which would reject and close the dialog on
        // Escape.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
    // Right-clicking pops the menu at the cursor when it has any entry. In production mode this is
    // the only place the about entry appears.
    if (systemMenu_ && !systemMenu_->isEmpty()) systemMenu_->popup(event->globalPos());
}

void MainDialog::done(int result) {
    // Exit, Escape while idle and the window's close all reach here through accept or reject.
    if (RefuseWhileBusy()) return;  // system commands are ignored while a long operation runs
    if (closing_) return;
    // closing_ stops a second close request from asking the question again, and makes
    // OnLanguageCommand ignore late commands.
    closing_ = true;
    if (!ProductionMode(App()) && SettingsChanged()) {
        // Only the answer No sets discard. QtView::Message, when it shows the box itself, also
        // returns No for a yes/no box closed without a button.
        if (view_.Message(Text(IDS_MAIN_SAVE_QUESTION), "", Icon::Question, Buttons::YesNo) == Answer::No)
            App().discard = true;
    }
    // Teardown runs before QDialog::done, so the page destructors hand their choices to the
    // application object before exec returns.
    Teardown();
    QDialog::done(result);
}

}  // namespace tv
