// The main window: a tab control with the program's pages, the buttons "&Beenden", "&?" and
// "Direkt", and a menu that follows the page. Run modally by the program's start-up.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <vector>

#include "main_dialog_logic.h"

class QMenu;
class QMenuBar;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace tv {

class LanguagePage;
class QtView;

class MainDialog : public QDialog {
    Q_OBJECT
public:
    explicit MainDialog(QtView& view, QWidget* parent = nullptr);
    ~MainDialog() override;

    // Hides all pages, sets the page's menu and shows the page of a tab.
    void ShowPage(int tab);
    // Title "Tolvane V3.38", a blank and the text (an empty text: the plain title).
    void SetTitleSuffix(const QString& text);
    // Whether the page values differ from the stored settings.
    bool SettingsChanged();

    // For tests and screenshots.
    QTabBar* Tabs() const { return tabs_; }
    bool StartTimerActive() const { return startTimer_.isActive(); }
    QWidget* Page(int tab) const;
    QWidget* ShownPage() const;
    QMenuBar* Menu() const { return menuBar_; }
    QPushButton* ExitButton() const { return exit_; }
    QPushButton* HelpButton() const { return help_; }
    QPushButton* DirectButton() const { return direct_; }
    MenuKind CurrentMenu() const { return menuKind_; }
    const std::vector<QAction*>& PhoneBookItems() const { return phoneItems_; }
    // Stands in for the window's system menu (the window's context menu): the "about" entry.
    QMenu* SystemMenu() const { return systemMenu_; }

public slots:
    void OnLanguageCommand(int language);  // posted by the language page
    void OnAbout();
    void OnHelp();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Build();
    void Teardown();
    void BuildMenus();
    void SetMenu(MenuKind kind);
    void LoadButtonTexts();
    void OnTabChanged(int index);
    void OnStartTimer();
    void OnDirect();
    // While a long operation runs ("&Beenden" disabled): selects the busy tab, shows its page and
    // returns true; the command that asked is then ignored.
    bool RefuseWhileBusy();
    QWidget* CreatePage(PageKind kind);
    // Shows a page (or the blank) in the page area; tells the page that was shown and the new one.
    void SwitchTo(QWidget* page);

    QtView& view_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* blank_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* direct_ = nullptr;
    QTimer startTimer_;
    std::vector<TabEntry> tabList_;
    std::vector<QPointer<QWidget>> pages_;  // per tab
    QPointer<LanguagePage> languagePage_;
    std::vector<QMenu*> menus_;
    QMenu* helpMenu_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    std::vector<QMenu*> phoneMenus_;
    std::vector<QAction*> phoneItems_;
    MenuKind menuKind_ = MenuKind::None;
    bool closing_ = false;
};

}  // namespace tv
