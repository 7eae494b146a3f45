/*
 * Builds a placeholder page with a bold heading taken from the tab's text, a word-wrapped
 * plain-text notice that the page is not available, and a stretch that keeps both at the top.
 */
#include "unavailable_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "strings.h"

namespace tv {

UnavailablePage::UnavailablePage(int tabTextId, QWidget* parent) : QWidget(parent) {
    // Every '&' is removed because it marks a keyboard mnemonic in a tab caption, so "Up&date"
    // becomes the heading "Update".
    QString title = QString::fromUtf8(Text(tabTextId)).remove(QLatin1Char('&'));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* text = new QLabel(QString::fromUtf8(Text(IDS_PAGE_NOT_AVAILABLE)));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("notAvailable"));
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addStretch(1);
}

}  // namespace tv
