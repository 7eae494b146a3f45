/*
 * Builds a fixed-size about box with absolutely placed children: the program icon, a version line,
 * a two-column grid of model names and versions, and an OK button that accepts the dialog. The
 * constructor loads the logo image once, and paintEvent draws it over the dialog background. The
 * model grid is parsed from the text returned by AboutModelList, which gets each newest version
 * from NewestVersionText. That raw text stays in modelList_ for ModelList().
 */
#include "about_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "main_dialog_logic.h"
#include "osfiles.h"
#include "program_icon.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

QString T(int id) { return QString::fromUtf8(Text(id)); }

// 235 x 215 dialog units.
constexpr int kWidth = 352;
constexpr int kHeight = 350;

}  // namespace

// The logo is loaded in the initializer list so paintEvent can draw it without reloading.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), logo_(LogoImage(App())) {
    setWindowTitle(T(IDS_ABOUT_CAPTION));
    setWindowIcon(ProgramIcon());
    setFixedSize(kWidth, kHeight);

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    icon->setGeometry(16, 12, 32, 32);
    auto* version = new QLabel(T(IDS_ABOUT_VERSION) + QString::fromLatin1(kProgramVersion), this);
    version->setObjectName(QStringLiteral("version"));
    version->setGeometry(kLogoX, 10, kWidth - kLogoX - 10, 20);

    // One line per model: "\n", name, tabs, version. Shown as two aligned columns.
    modelList_ = QString::fromUtf8(AboutModelList([](int kind) { return NewestVersionText(kind); }));
    auto* models = new QWidget(this);
    models->setObjectName(QStringLiteral("models"));
    auto* grid = new QGridLayout(models);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(24);
    int row = 0;
    // SkipEmptyParts drops the empty piece left by each line's leading newline, so row counts only
    // real model lines.
    for (const QString& line : modelList_.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // For "Name\t\tV1.72", tab is 4, so column 0 gets "Name" and mid(4) gives "\t\tV1.72",
        // reduced to "V1.72". Without a tab, tab is -1, left() returns the whole line and column 1
        // stays empty.
        qsizetype tab = line.indexOf(QLatin1Char('\t'));
        grid->addWidget(new QLabel(line.left(tab)), row, 0);
        grid->addWidget(new QLabel(tab < 0 ? QString() : line.mid(tab).remove(QLatin1Char('\t'))), row, 1);
        ++row;
    }
    // The empty third column takes all spare width, so the two text columns keep their natural
    // widths at the left.
    grid->setColumnStretch(2, 1);
    models->setGeometry(kLogoX, kLogoY + kLogoHeight + 6, kWidth - kLogoX - 10, 160);

    auto* ok = new QPushButton(T(IDS_ABOUT_OK), this);
    ok->setDefault(true);
    ok->setGeometry(16, kHeight - 40, 75, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // With no logo, only the base dialog painting happens.
    if (logo_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QRect(kLogoX, kLogoY, kLogoWidth, kLogoHeight), logo_);
}

}  // namespace tv
