/*
 * Builds the interface page: a port box, a hidden baud box, a search button, a three-way
 * Tele-Service radio group and one row per COM port with a label, progress bar and status text.
 * Every widget is registered with the QtView under an iface:: name, and InterfacePage works
 * through those names. Search clicks, port choices and Tele-Service clicks are forwarded to the
 * logic. Init runs only after all registration, and the destructor calls Close.
 */
#include "interface_page_widget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "interface_page.h"
#include "qt_view.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

QString T(int id) { return QString::fromUtf8(Text(id)); }

// Filled into the baud box through RateName, in this order, so item index 0 is 19200.
constexpr uint32_t kRates[] = {19200, 38400, 57600};  // the baud box's entries

}  // namespace

// The logic object exists before any widget is registered, but it is used only in the final Init
// call and in the signal handlers.
InterfacePageWidget::InterfacePageWidget(QtView& view, QWidget* parent)
    : QWidget(parent), view_(view), logic_(std::make_unique<InterfacePage>(view)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);

    // Port box, baud box (hidden) and "Suchen" on the left, the Tele-Service box on the right.
    auto* top = new QHBoxLayout;
    auto* choice = new QGridLayout;
    choice->addWidget(new QLabel(T(IDS_LINK_PORT_LABEL)), 0, 0);
    port_ = new QComboBox;
    port_->setMinimumWidth(110);
    choice->addWidget(port_, 0, 1);
    auto* baudLabel = new QLabel(T(IDS_LINK_BAUD_LABEL));
    baud_ = new QComboBox;
    for (uint32_t rate : kRates) baud_->addItem(QString::fromUtf8(RateName(rate)));
    choice->addWidget(baudLabel, 0, 2);
    choice->addWidget(baud_, 0, 3);
    // Both the baud label and the baud box are hidden, but the box is still registered, so the
    // logic can still use it by name.
    baudLabel->hide();
    baud_->hide();
    search_ = new QPushButton(T(IDS_LINK_SEARCH));
    choice->addWidget(search_, 1, 0, 1, 1, Qt::AlignLeft);
    top->addLayout(choice);
    top->addStretch(1);

    auto* ts = new QGroupBox(T(IDS_LINK_TS_BOX));
    auto* tsLayout = new QVBoxLayout(ts);
    tsLayout->setSpacing(2);
    auto* tsGroup = new QButtonGroup(this);
    const int tsTexts[] = {IDS_LINK_TS_OLDER, IDS_LINK_TS_NEWER, IDS_LINK_TS_ASK};
    // Button ids 0 to 2 follow tsTexts and are what TeleServiceChosen receives. The radio whose
    // index equals App().tsVersion starts checked; a value outside 0 to 2 leaves none checked.
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(T(tsTexts[i]));
        tsLayout->addWidget(radio);
        tsGroup->addButton(radio, i);
        view.Register(iface::TeleService(i), radio);
        if (i == App().tsVersion) radio->setChecked(true);
    }
    top->addWidget(ts);
    layout->addLayout(top);

    // One row per COM port: label, progress bar, status text.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(1);
    // Rows are numbered from 1 to iface::kRows, and that number goes into the row's names and its
    // label text.
    for (int row = 1; row <= iface::kRows; ++row) {
        auto* rowWidget = new QWidget;
        auto* rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QString::fromUtf8(TextF(IDS_LINK_PORT_NAME, row)));
        label->setFixedWidth(52);
        auto* bar = new QProgressBar;
        bar->setFixedSize(120, 14);
        bar->setTextVisible(false);
        auto* status = new QLabel(T(IDS_LINK_STATUS_INITIAL));
        status->setTextFormat(Qt::PlainText);
        // Ignored width keeps a long status text from widening the row.
        status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        rowLayout->addWidget(label);
        rowLayout->addWidget(bar);
        rowLayout->addWidget(status, 1);
        rows->addWidget(rowWidget);
        view.Register(iface::Label(row), label);
        view.Register(iface::Progress(row), bar);
        view.Register(iface::Status(row), status);
        view.Register(iface::Row(row), rowWidget);
    }
    layout->addLayout(rows);
    layout->addStretch(1);

    view.Register(iface::kPortBox, port_);
    view.Register(iface::kBaudBox, baud_);
    view.Register(iface::kSearchButton, search_);

    connect(search_, &QPushButton::clicked, this, [this] { logic_->Search(); });
    // activated is emitted only for a user's choice, not when the logic changes the box itself.
    connect(port_, &QComboBox::activated, this, [this](int) { logic_->PortChosen(); });
    connect(tsGroup, &QButtonGroup::idClicked, this, [this](int id) { logic_->TeleServiceChosen(id); });

    // Init runs last, so every control it may address is already registered.
    logic_->Init();
}

// Close runs while the widgets still exist, before the base class destroys the children.
InterfacePageWidget::~InterfacePageWidget() { logic_->Close(); }

}  // namespace tv
