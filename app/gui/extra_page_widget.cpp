/*
 * Builds the extra page's controls in three columns (settings, actions, remote display with keys
 * and tests) above an error status line and two error lists. Every control is registered with the
 * QtView under its xp:: name, and ExtraPage reaches them only through those names. Each button
 * press goes through Run, which drops a press while another handler is running and disables the
 * main window's page controls meanwhile. The controls listed in xp::kUnavailable are disabled and
 * given a tooltip. ExtraPage is created only after every control is registered, and Shown and
 * Hidden forward the tab's visibility to it.
 */
#include "extra_page_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "extra_page.h"
#include "interface_page.h"
#include "qt_view.h"
#include "strings.h"

namespace tv {
namespace {

QString T(int id) { return QString::fromUtf8(Text(id)); }
std::string N(std::string_view name) { return std::string(name); }

// Characters of the large display's line; the small one shows eight.
constexpr int kDisplayColumns = 16;
// Maximum number of characters in the hardware-configuration text field.
constexpr int kHwConfigLength = 24;
// Upper bound of the wait field's validator; three digits, matching its maximum length.
constexpr int kWaitMax = 999;
constexpr int kComboColumns = 11;
// Maximum width in pixels of the middle button column.
constexpr int kMiddleWidth = 180;

// A caption that appears and disappears with its control (the page logic shows and hides the
// control by name only).
class FollowVisibility : public QObject {
public:
    // Parented to the control, the filter is deleted together with it. Installing the filter here
    // ties the caption to every later show or hide of the control.
    FollowVisibility(QWidget* control, QWidget* companion) : QObject(control), companion_(companion) {
        control->installEventFilter(this);
    }

protected:
    // ShowToParent and HideToParent arrive on explicit show() and hide() calls, which is how the
    // page logic toggles controls. Returning false lets the control handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent) companion_->show();
        else if (event->type() == QEvent::HideToParent) companion_->hide();
        return false;
    }

private:
    QWidget* companion_;
};

// autoDefault is off so that pressing Enter in a field does not trigger whichever button was
// focused last.
QPushButton* Button(int textId) {
    auto* b = new QPushButton(T(textId));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

DisplayField::DisplayField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMargin(4);
    const QFontMetrics m(font());
    // The width fits kDisplayColumns fixed-pitch characters plus margin and frame on both sides
    // plus 2 pixels. The height fits two text lines in the same way.
    setFixedSize(m.horizontalAdvance(QString(kDisplayColumns, QLatin1Char('W'))) + 2 * (margin() + frameWidth()) + 2,
                 2 * m.lineSpacing() + 2 * (margin() + frameWidth()) + 2);
    setCursor(Qt::PointingHandCursor);
}

void DisplayField::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A click counts only for the left button released inside the field, so pressing and then
    // dragging off the field cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

ExtraPageWidget::ExtraPageWidget(QtView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns, 1);

    // Left: the settings of the teleservice-function block.
    auto* settings = new QGridLayout;
    settings->setVerticalSpacing(3);
    int row = 0;
    auto* wait = new QLineEdit;
    // The validator accepts 0 to kWaitMax, and maxLength 3 keeps input to that many digits.
    wait->setValidator(new QIntValidator(0, kWaitMax, wait));
    wait->setMaxLength(3);
    wait->setMaximumWidth(60);
    auto* waitLabel = new QLabel(T(IDS_XPG_WAIT));
    // The caption hides and shows with the wait field.
    new FollowVisibility(wait, waitLabel);
    settings->addWidget(waitLabel, row, 0);
    settings->addWidget(wait, row++, 1, Qt::AlignLeft);
    view.Register(N(xp::kWait), wait);
    struct Check {
        std::string_view name;
        int text;
    };
    for (const Check& c : {Check{xp::kHemlin, IDS_XPG_HEMLIN}, Check{xp::kA20, IDS_XPG_A20},
                           Check{xp::kErrDisplay, IDS_XPG_ERR_DISPLAY}}) {
        auto* box = new QCheckBox(T(c.text));
        // Check boxes span both grid columns because they carry their own text.
        settings->addWidget(box, row++, 0, 1, 2);
        view.Register(N(c.name), box);
    }
    // The radio groups: combo boxes whose items the page logic sets.
    for (const Check& g : {Check{xp::kBusMode, IDS_XPG_BUS_MODE}, Check{xp::kDpGroup, IDS_XPG_DP},
                           Check{xp::kLanguage, IDS_XPG_LANGUAGE}, Check{xp::kQuintra, IDS_XPG_QUINTRA},
                           Check{xp::kS7S7, IDS_XPG_S7S7}, Check{xp::kS7S5, IDS_XPG_S7S5},
                           Check{xp::kStatVar, IDS_XPG_STAT_VAR}, Check{xp::kWatchdog, IDS_XPG_WATCHDOG},
                           Check{xp::kGprsClock, IDS_XPG_GPRS_CLOCK}}) {
        auto* combo = new QComboBox;
        // Each combo box is sized for kComboColumns characters rather than for its longest item,
        // so the settings column keeps a stable width whatever items the logic sets.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(kComboColumns);
        auto* label = new QLabel(T(g.text));
        new FollowVisibility(combo, label);
        settings->addWidget(label, row, 0);
        settings->addWidget(combo, row++, 1);
        view.Register(N(g.name), combo);
    }
    // A stretch row after the last control keeps the settings packed at the top.
    settings->setRowStretch(row, 1);
    columns->addLayout(settings);

    // Middle: check and transfer, reset, the boot setting, the factory functions.
    auto* middle = new QVBoxLayout;
    middle->setSpacing(3);
    struct Action {
        std::string_view name;
        int text;
        std::function<void(ExtraPage&)> handler;
    };
    // Creates a button, registers it under the action's name and connects it to the action's
    // handler through Run. The handler is copied into the connection (h = a.handler) because the
    // Action objects are temporaries of the initializer list. The inner lambda may capture h by
    // reference because Run calls it before returning.
    auto add = [this, &view](QBoxLayout* to, const Action& a) {
        QPushButton* b = Button(a.text);
        to->addWidget(b);
        view.Register(N(a.name), b);
        connect(b, &QPushButton::clicked, this, [this, h = a.handler] { Run([this, &h] { h(*logic_); }); });
        return b;
    };
    for (const Action& a : {Action{xp::kCheck, IDS_XPG_CHECK, &ExtraPage::Check},
                            Action{xp::kTransfer, IDS_XPG_TRANSFER, &ExtraPage::Transfer},
                            Action{xp::kReset, IDS_XPG_RESET, &ExtraPage::Reset},
                            Action{xp::kQuintraOff, IDS_XPG_QUINTRA_OFF, &ExtraPage::QuintraOff},
                            Action{xp::kDraxelDefault, IDS_XPG_DRAXEL_DEFAULT, &ExtraPage::DraxelDefault}})
        add(middle, a);
    auto* bootGroup = new QGroupBox(T(IDS_XPG_BOOT_GROUP));
    auto* boot = new QVBoxLayout(bootGroup);
    boot->setSpacing(2);
    boot->setContentsMargins(6, 4, 6, 4);
    struct BootEntry {
        std::string_view name;
        int text;
        BootButton button;
    };
    // Each boot button wraps ExtraPage::Boot with its own BootButton value, captured by copy.
    for (const BootEntry& e : {BootEntry{xp::kBootMpi, IDS_XPG_BOOT_MPI, BootButton::Mpi},
                               BootEntry{xp::kBootPpi9k6, IDS_XPG_BOOT_PPI9K6, BootButton::Ppi9k6},
                               BootEntry{xp::kBootPpi19k2, IDS_XPG_BOOT_PPI19K2, BootButton::Ppi19k2},
                               BootEntry{xp::kBootMultimaster, IDS_XPG_BOOT_MULTIMASTER, BootButton::Multimaster},
                               BootEntry{xp::kBootSonder, IDS_XPG_BOOT_SONDER, BootButton::Sonder}})
        add(boot, Action{e.name, e.text, [b = e.button](ExtraPage& p) { p.Boot(b); }});
    middle->addWidget(bootGroup);
    // The group box gets a name of its own, in addition to the name of each button in it.
    view.Register(N(xp::kBootGroup), bootGroup);
    add(middle, Action{xp::kHwConfig, IDS_XPG_HWCONFIG, &ExtraPage::HwConfig});
    auto* hwText = new QLineEdit;
    hwText->setMaxLength(kHwConfigLength);
    hwText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    middle->addWidget(hwText);
    view.Register(N(xp::kHwConfigText), hwText);
    add(middle, Action{xp::kMemory, IDS_XPG_MEMORY, &ExtraPage::Memory});
    middle->addStretch(1);
    auto* middleColumn = new QWidget;
    middleColumn->setLayout(middle);
    middle->setContentsMargins(0, 0, 0, 0);
    // The width cap keeps the middle column from taking space from the right-hand column, which
    // gets the layout stretch.
    middleColumn->setMaximumWidth(kMiddleWidth);
    columns->addWidget(middleColumn);

    // Right: the remote display and its keys, the error read, the tests, the terminal line.
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    auto* displayRow = new QHBoxLayout;
    auto* display = new DisplayField;
    display->setText(T(IDS_XPG_DISPLAY));
    display->setToolTip(T(IDS_XPG_DISPLAY_TIP));
    displayRow->addWidget(display);
    view.Register(N(xp::kDisplay), display);
    // Clicking the display sends the same Dis key as the DIS button.
    connect(display, &DisplayField::clicked, this, [this] { Run([this] { logic_->Key(DisplayKey::Dis); }); });
    displayRow->addStretch(1);
    right->addLayout(displayRow);
    auto* displaySide = new QHBoxLayout;
    add(displaySide, Action{xp::kRas, IDS_XPG_RAS, &ExtraPage::Ras});
    auto* modem = new QCheckBox(T(IDS_XPG_MODEM));
    displaySide->addWidget(modem);
    displaySide->addStretch(1);
    view.Register(N(xp::kModem), modem);
    right->addLayout(displaySide);
    // The keys as the adapter has them: arrows in a cross, OK, ESC and DIS beside.
    auto* keys = new QGridLayout;
    keys->setSpacing(2);
    struct KeyEntry {
        std::string_view name;
        int text;
        DisplayKey key;
        int row, column;
    };
    // The arrows form a cross in columns 0 to 2: Up at (0,1), Left at (1,0), Right at (1,2), Down
    // at (2,1). OK, ESC and DIS stack in column 3.
    for (const KeyEntry& k : {KeyEntry{xp::kKeyUp, IDS_XPG_KEY_UP, DisplayKey::Up, 0, 1},
                              KeyEntry{xp::kKeyLeft, IDS_XPG_KEY_LEFT, DisplayKey::Left, 1, 0},
                              KeyEntry{xp::kKeyRight, IDS_XPG_KEY_RIGHT, DisplayKey::Right, 1, 2},
                              KeyEntry{xp::kKeyDown, IDS_XPG_KEY_DOWN, DisplayKey::Down, 2, 1},
                              KeyEntry{xp::kKeyOk, IDS_XPG_KEY_OK, DisplayKey::Ok, 0, 3},
                              KeyEntry{xp::kKeyEsc, IDS_XPG_KEY_ESC, DisplayKey::Esc, 1, 3},
                              KeyEntry{xp::kKeyDis, IDS_XPG_KEY_DIS, DisplayKey::Dis, 2, 3}}) {
        QPushButton* b = Button(k.text);
        b->setFixedWidth(40);
        keys->addWidget(b, k.row, k.column);
        view.Register(N(k.name), b);
        // The key is captured by value, so each button sends its own key.
        connect(b, &QPushButton::clicked, this, [this, key = k.key] { Run([this, key] { logic_->Key(key); }); });
    }
    auto* keyRow = new QHBoxLayout;
    keyRow->addLayout(keys);
    keyRow->addStretch(1);
    right->addLayout(keyRow);

    auto* tests = new QGridLayout;
    tests->setSpacing(3);
    int t = 0;
    for (const Action& a : {Action{xp::kReadErrors, IDS_XPG_READ_ERRORS, &ExtraPage::ReadErrors},
                            Action{xp::kFpgaTest, IDS_XPG_FPGA_TEST, &ExtraPage::FpgaTest},
                            Action{xp::kLedTest, IDS_XPG_LED_TEST, &ExtraPage::LedTest},
                            Action{xp::kRamTest, IDS_XPG_RAM_TEST, &ExtraPage::RamTest}}) {
        auto* cell = new QHBoxLayout;
        add(cell, a);
        // Cells fill two columns row by row: t = 0, 1, 2, 3 give (0,0), (0,1), (1,0), (1,1).
        tests->addLayout(cell, t / 2, t % 2);
        ++t;
    }
    // Functions of service and production work this version leaves out (disabled below).
    for (const auto& [name, text] : {std::pair{xp::kModemTest, IDS_XPG_MODEM_TEST},
                                     std::pair{xp::kFlashRam, IDS_XPG_FLASH_RAM},
                                     std::pair{xp::kBootstrap, IDS_XPG_BOOTSTRAP},
                                     std::pair{xp::kSetIp, IDS_XPG_SET_IP}}) {
        // These buttons get no click handler. Because t continues from the tests, the first lands
        // at t = 4, cell (2,0).
        QPushButton* b = Button(text);
        tests->addWidget(b, t / 2, t % 2);
        view.Register(N(name), b);
        ++t;
    }
    right->addLayout(tests);
    auto* testText = new QLineEdit;
    testText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    right->addWidget(testText);
    view.Register(N(xp::kTestText), testText);
    auto* terminal = new QHBoxLayout;
    auto* termSend = new QLineEdit;
    QPushButton* send = Button(IDS_XPG_SEND);
    auto* termReceive = new QLineEdit;
    termReceive->setReadOnly(true);
    terminal->addWidget(termSend, 1);
    terminal->addWidget(send);
    terminal->addWidget(termReceive, 1);
    right->addLayout(terminal);
    view.Register(N(xp::kTermSend), termSend);
    view.Register(N(xp::kSend), send);
    view.Register(N(xp::kTermReceive), termReceive);
    right->addStretch(1);
    columns->addLayout(right, 1);

    // Bottom: the error evaluation and the raw error list.
    auto* status = new QLabel;
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    // Ignored horizontal sizing stops a long status text from widening the page; the text wraps
    // instead.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(status);
    view.Register(N(xp::kErrorStatus), status);
    auto* lists = new QHBoxLayout;
    auto* errors = new QListWidget;
    auto* raw = new QListWidget;
    for (QListWidget* list : {errors, raw}) {
        // Each list shows about four lines. The stretch factors give the error list twice the raw
        // list's width.
        list->setFixedHeight(4 * list->fontMetrics().lineSpacing() + 8);
        lists->addWidget(list, list == errors ? 2 : 1);
    }
    layout->addLayout(lists);
    view.Register(N(xp::kErrorList), errors);
    view.Register(N(xp::kRawErrorList), raw);

    // The page logic keeps these disabled; the tooltip says why.
    for (std::string_view name : xp::kUnavailable) {
        QWidget* w = view.Control(name);
        // Controls are disabled after registration, so each name in kUnavailable must already be
        // registered.
        w->setEnabled(false);
        w->setToolTip(T(IDS_XP_UNAVAILABLE));
    }

    // The logic last: it may fill its controls as it starts.
    logic_ = std::make_unique<ExtraPage>(view);
}

// The destructor is defined here, where ExtraPage is a complete type, as unique_ptr requires.
ExtraPageWidget::~ExtraPageWidget() = default;

void ExtraPageWidget::Shown() { logic_->Shown(); }
void ExtraPageWidget::Hidden() { logic_->Hidden(); }

// Affects only the three main-window buttons, addressed through the view by name.
void ExtraPageWidget::EnablePageControls(bool on) {
    for (const char* control : {iface::kExitButton, iface::kHelpButton, iface::kDirectButton}) view_.Enable(control, on);
}

// busy_ is set before the controls are disabled, so a press delivered while the handler runs
// returns at the first check. Controls are enabled again only after the handler returns.
void ExtraPageWidget::Run(const std::function<void()>& handler) {
    if (busy_) return;
    busy_ = true;
    EnablePageControls(false);
    handler();
    EnablePageControls(true);
    busy_ = false;
}

}  // namespace tv
