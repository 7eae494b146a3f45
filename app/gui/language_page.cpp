/*
 * Builds the language page: a prompt, a German/English radio pair with ids 0 and 1, an instruction
 * and a bold information text. The page starts from App().language. A click on the language that
 * differs from the application's language stores it in choice_ and emits LanguageCommand. The
 * destructor writes choice_ back to App().language.
 */
#include "language_page.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

QString T(int id) { return QString::fromUtf8(Text(id)); }

// The information text's font: bold "System" of height 21 (cell height in pixels).
QFont InfoFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    // The pixel size is set explicitly, so the text does not scale with the base font's point
    // size.
    font.setPixelSize(16);
    return font;
}

}  // namespace

LanguagePage::LanguagePage(QWidget* parent) : QWidget(parent), choice_(App().language) {
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(T(IDS_LANG_PROMPT));
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);

    auto* group = new QGroupBox(T(IDS_LANG_GROUP));
    auto* groupLayout = new QVBoxLayout(group);
    german_ = new QRadioButton(T(IDS_LANG_GERMAN));
    english_ = new QRadioButton(T(IDS_LANG_ENGLISH));
    german_->setObjectName(QStringLiteral("10219"));
    english_->setObjectName(QStringLiteral("10221"));
    groupLayout->addWidget(german_);
    groupLayout->addWidget(english_);
    auto* buttons = new QButtonGroup(this);
    buttons->addButton(german_, 0);
    buttons->addButton(english_, 1);
    (choice_ == 1 ? english_ : german_)->setChecked(true);
    layout->addWidget(group, 0, Qt::AlignLeft);

    auto* instruction = new QLabel(T(IDS_LANG_INSTRUCTION));
    instruction->setTextFormat(Qt::PlainText);
    instruction->setWordWrap(true);
    layout->addWidget(instruction);

    auto* info = new QLabel(T(IDS_LANG_INFO));
    info->setTextFormat(Qt::PlainText);
    info->setWordWrap(true);
    info->setFont(InfoFont(font()));
    layout->addSpacing(12);
    layout->addWidget(info);
    layout->addStretch(1);

    // The button group id is the language number: 0 for German, 1 for English.
    connect(buttons, &QButtonGroup::idClicked, this, [this](int id) { Choose(static_cast<int16_t>(id)); });
}

LanguagePage::~LanguagePage() { App().language = choice_; }

// The comparison is with App().language, which this page changes only in its destructor. Clicking
// the application's current language therefore emits nothing.
void LanguagePage::Choose(int16_t language) {
    if (language == App().language) return;
    choice_ = language;
    emit LanguageCommand(language);
}

}  // namespace tv
