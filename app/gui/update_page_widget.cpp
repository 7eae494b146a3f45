/*
 * Builds the update page's widgets and registers each one with the QtView under a control name, so
 * the UpdatePage logic owned here can drive them by name. The widget itself passes button clicks,
 * show events and double-clicks on to that logic. It also fills in the logic's hooks, which the
 * logic calls back to enable or disable the main window's exit, help and direct controls, to open
 * the log dialog and to recolour the warning field. The constructor calls logic_->Start() only
 * after every control is registered and every hook is set.
 */
#include "update_page_widget.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "interface_page.h"
#include "program_icon.h"
#include "protocol_dialog.h"
#include "qt_view.h"
#include "strings.h"
#include "toolapp.h"
#include "update_page.h"

namespace tv {
namespace {

// T turns a string-table text, which is UTF-8, into a QString; N copies a control name into the
// std::string that Register takes.
QString T(int id) { return QString::fromUtf8(Text(id)); }
std::string N(std::string_view name) { return std::string(name); }

// Pairs a stage's label text id with the control name of its bar; the order of kStages is the
// top-to-bottom order of the rows.
struct Stage {
    int label;
    std::string_view bar;
};
constexpr Stage kStages[] = {
    {IDS_UPP_STAGE_RESET, upd::kResetBar},
    {IDS_UPP_STAGE_SPECIAL_SEND, upd::kSpecialLoaderBar},
    {IDS_UPP_STAGE_SPECIAL_BURN, upd::kSpecialLoaderBurnBar},
    {IDS_UPP_STAGE_LOADER_SEND, upd::kLoaderBar},
    {IDS_UPP_STAGE_LOADER_BURN, upd::kLoaderBurnBar},
    {IDS_UPP_STAGE_MAIN, upd::kMainProgramBar},
    {IDS_UPP_STAGE_FINAL, upd::kFinalResetBar},
};

// The bar's range comes from UpdateOutput::DefaultRange for the same name under which the bar is
// registered, and the bar starts at the low end of that range.
QProgressBar* MakeBar(std::string_view name) {
    auto* bar = new QProgressBar;
    const UpdateOutput::Range r = UpdateOutput::DefaultRange(name);
    bar->setRange(r.low, r.high);
    bar->setValue(r.low);
    bar->setTextVisible(false);
    bar->setFixedHeight(14);
    return bar;
}

}  // namespace

// logic_ is built on the same view before any widget exists; the logic only reaches the widgets
// through the names registered below.
UpdatePageWidget::UpdatePageWidget(QtView& view, QWidget* parent)
    : QWidget(parent), view_(view), logic_(std::make_unique<UpdatePage>(view)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    // Pictures and versions on top, the buttons on the right.
    auto* top = new QHBoxLayout;
    // Kept as a member because mouseDoubleClickEvent needs this label's rectangle to pass to the
    // logic.
    leftPicture_ = new QLabel;
    leftPicture_->setPixmap(ProgramIcon().pixmap(48, 48));
    leftPicture_->setFixedSize(56, 56);
    leftPicture_->setAlignment(Qt::AlignCenter);
    top->addWidget(leftPicture_);
    auto* versions = new QGridLayout;
    // Both version labels show kUnknownVersion until the logic sets them through their registered
    // names.
    auto* adapterVersion = new QLabel(QString::fromUtf8(kUnknownVersion));
    auto* fileVersion = new QLabel(QString::fromUtf8(kUnknownVersion));
    QFont bold = adapterVersion->font();
    bold.setBold(true);
    adapterVersion->setFont(bold);
    fileVersion->setFont(bold);
    versions->addWidget(new QLabel(T(IDS_UPP_ADAPTER_VERSION_LABEL)), 0, 0);
    versions->addWidget(adapterVersion, 0, 1);
    versions->addWidget(new QLabel(T(IDS_UPP_FILE_VERSION_LABEL)), 1, 0);
    versions->addWidget(fileVersion, 1, 1);
    top->addLayout(versions);
    top->addStretch(1);
    auto* rightPicture = new QLabel;
    // When a logo image loads, it is scaled to the 56-pixel height of the left picture; otherwise
    // the program icon stands in on the right as well.
    const QImage logo = LogoImage(App());
    if (!logo.isNull()) rightPicture->setPixmap(QPixmap::fromImage(logo).scaledToHeight(56, Qt::SmoothTransformation));
    else rightPicture->setPixmap(ProgramIcon().pixmap(48, 48));
    top->addWidget(rightPicture);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    // The stages, each a label and its bar, and the overall bar.
    auto* stages = new QGridLayout;
    stages->setVerticalSpacing(3);
    // row counts the rows already used: kStages has seven entries, so after the loop row is 7 and
    // the overall bar sits in the eighth row, under the last stage.
    int row = 0;
    for (const Stage& stage : kStages) {
        auto* label = new QLabel(T(stage.label));
        QProgressBar* bar = MakeBar(stage.bar);
        stages->addWidget(label, row, 0);
        stages->addWidget(bar, row, 1);
        view.Register(N(stage.bar), bar);
        ++row;
    }
    QProgressBar* overall = MakeBar(upd::kOverallBar);
    stages->addWidget(new QLabel(T(IDS_UPP_OVERALL_LABEL)), row, 0);
    stages->addWidget(overall, row, 1);
    // Only the bar column stretches, so the labels keep their width and the bars take the rest.
    stages->setColumnStretch(1, 1);
    view.Register(N(upd::kOverallBar), overall);
    middle->addLayout(stages, 1);

    auto* buttons = new QVBoxLayout;
    check_ = new QPushButton(T(IDS_UPP_VERSION_CHECK));
    update_ = new QPushButton(T(IDS_UPP_UPDATE));
    factory_ = new QPushButton(T(IDS_UPP_FACTORY));
    ppiOff_ = new QPushButton(T(IDS_UPP_PPI_BOOT_OFF));
    cancel_ = new QPushButton(T(IDS_UPP_CANCEL));
    emergency_ = new QPushButton(T(IDS_UPP_EMERGENCY));
    log_ = new QToolButton;
    log_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    log_->setIconSize(QSize(24, 24));
    log_->setToolTip(T(IDS_UPP_LOG_TIP));
    // Auto-default is switched off so that pressing Enter does not fire whichever of these buttons
    // has focus.
    for (QPushButton* b : {check_, update_, factory_, ppiOff_, cancel_, emergency_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addWidget(log_, 0, Qt::AlignHCenter);
    buttons->addStretch(1);
    middle->addLayout(buttons);
    layout->addLayout(middle);

    warning_ = new QLabel;
    warning_->setAlignment(Qt::AlignCenter);
    warning_->setTextFormat(Qt::PlainText);
    QFont big = warning_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    warning_->setFont(big);
    // Leaves room for two lines of the enlarged font plus 8 pixels, so a two-line warning does not
    // make the page grow: with a line height of 20 the minimum height is 48.
    warning_->setMinimumHeight(2 * QFontMetrics(big).height() + 8);
    // Captured before any warning colour is applied; ApplyWarningColour falls back to it when it
    // is given colour 0.
    normalText_ = warning_->palette().color(QPalette::WindowText);
    layout->addWidget(warning_);

    auto* status = new QLabel;
    status->setTextFormat(Qt::PlainText);
    status->setFrameShape(QFrame::StyledPanel);
    // The Ignored horizontal policy stops a long status text from widening the page.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(status);
    layout->addStretch(1);

    view.Register(N(upd::kAdapterVersion), adapterVersion);
    view.Register(N(upd::kFileVersion), fileVersion);
    view.Register(N(upd::kLeftPicture), leftPicture_);
    view.Register(N(upd::kStatusLine), status);
    view.Register(N(upd::kWarning), warning_);
    view.Register(N(upd::kVersionCheck), check_);
    view.Register(N(upd::kUpdate), update_);
    view.Register(N(upd::kFactorySettings), factory_);
    view.Register(N(upd::kPpiBootOff), ppiOff_);
    view.Register(N(upd::kCancel), cancel_);
    view.Register(N(upd::kEmergencyLoader), emergency_);
    view.Register(N(upd::kLogButton), log_);
    view.RegisterCancel(cancel_);

    UpdatePage::Hooks& hooks = logic_->hooks;
    // These control names belong to the interface page's main-window buttons, so the hook goes
    // through the view and not through widgets of this page.
    hooks.enablePageControls = [&view](bool on) {
        for (const char* control : {iface::kExitButton, iface::kHelpButton, iface::kDirectButton})
            view.Enable(control, on);
    };
    // The hook ignores the lines it is given; OpenLog takes the text from logic_->Log() itself.
    hooks.showLog = [this](const std::vector<std::string>&) { OpenLog(); };
    hooks.warningColour = [this](uint32_t colour) { ApplyWarningColour(colour); };

    connect(check_, &QPushButton::clicked, this, [this] { logic_->VersionCheck(); });
    connect(update_, &QPushButton::clicked, this, [this] { logic_->RunUpdate(); });
    connect(factory_, &QPushButton::clicked, this, [this] { logic_->FactorySettings(); });
    connect(ppiOff_, &QPushButton::clicked, this, [this] { logic_->PpiBootOff(); });
    connect(emergency_, &QPushButton::clicked, this, [this] { logic_->EmergencyLoader(); });
    connect(log_, &QToolButton::clicked, this, [this] { logic_->ShowLog(); });

    // Called last, once all controls are registered and all hooks are in place.
    logic_->Start();
}

// Defined here rather than in the header so that the unique_ptr destroys UpdatePage where that
// type is complete; the header only declares it.
UpdatePageWidget::~UpdatePageWidget() = default;

// Reads the live palette, so after ApplyWarningColour(0) this returns normalText_.
QColor UpdatePageWidget::WarningTextColour() const { return warning_->palette().color(QPalette::WindowText); }

// Example: 0x0000FF gives red 255, green 0, blue 0; the value 0 restores normalText_ instead of
// giving black.
void UpdatePageWidget::ApplyWarningColour(uint32_t colour) {
    QPalette palette = warning_->palette();
    // The colour as the dialog framework stores it: 0x00BBGGRR.
    const QColor text = colour != 0 ? QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF) : normalText_;
    palette.setColor(QPalette::WindowText, text);
    warning_->setPalette(palette);
    // A visible field repaints at once so the new colour shows without waiting for the event loop;
    // a hidden field uses the palette when it is next painted.
    if (warning_->isVisible()) warning_->repaint();
}

// Modal: exec blocks until the log dialog is closed.
void UpdatePageWidget::OpenLog() {
    ProtocolDialog dialog(logic_->Log(), this);
    dialog.setWindowTitle(T(IDS_UPP_LOG_CAPTION));
    dialog.exec();
}

// The base handler runs first; the logic is told on every show event, not only the first.
void UpdatePageWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    logic_->Shown();
}

// The click and the picture are both put in this widget's coordinates. The picture's right and
// bottom are corner plus size, so a label at (10,10) with size 56×56 gives {10,10,66,66]. The base
// handler then still runs.
void UpdatePageWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QPoint corner = leftPicture_->mapTo(this, QPoint(0, 0));
    const Rect picture{corner.x(), corner.y(), corner.x() + leftPicture_->width(), corner.y() + leftPicture_->height()};
    logic_->DoubleClick(Point{at.x(), at.y()}, picture);
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace tv
