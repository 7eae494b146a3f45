/*
 * Implements the view over Qt widgets. Other code names controls by string, and QtView maps each
 * name to a registered widget and picks the Qt call that fits the widget's type. Message boxes,
 * choices, text input and file selection are built here, or handed to answerer_ when one is set.
 * The cancel flag is raised by Escape, through an application-wide event filter, and by registered
 * cancel buttons, and stays raised until ClearCancel. Changes repaint at once because long
 * operations update controls without returning to the event loop.
 */
#include "qt_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include "strings.h"

namespace tv {
namespace {

// Uses the view's size rather than a terminator, so string_views that are not NUL-terminated
// convert correctly.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Exclamation maps to Warning and Stop maps to Critical; None and any unlisted value give NoIcon.
QMessageBox::Icon BoxIcon(Icon icon) {
    switch (icon) {
        case Icon::Information: return QMessageBox::Information;
        case Icon::Exclamation: return QMessageBox::Warning;
        case Icon::Question: return QMessageBox::Question;
        case Icon::Stop: return QMessageBox::Critical;
        case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The step of a progress bar, kept with the bar.
constexpr const char* kStepProperty = "tvStep";
constexpr int kDefaultStep = 10;  // the common control's default

// Repaints a control at once: long operations change texts without returning to the event loop.
void RepaintNow(QWidget* w) {
    // Hidden widgets are skipped; they get painted when they are shown.
    if (w->isVisible()) w->repaint();
}

}  // namespace

// An empty caption falls back to the program's name.
QString DialogCaption(std::string_view caption) { return caption.empty() ? QStringLiteral("Tolvane") : Q(caption); }

QStringList QtFileFilters(std::string_view filter) {
    QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList out;
    // A trailing description without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;  // the closing "||"
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QString pattern = p.trimmed();
            patterns << pattern;
            // Lower- and upper-case forms are added so patterns match on case-sensitive file
            // systems; forms already present are skipped.
            for (const QString& other : {pattern.toLower(), pattern.toUpper()})
                if (!patterns.contains(other)) patterns << other;
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

void ApplyQtLanguage(int16_t language) {
    // The installed translator is kept in this function-static pointer from one call to the next.
    static QTranslator* translator = nullptr;
    // The previous translator is always removed first, so a non-zero language leaves Qt in
    // English. A German qtbase file that can't be found also leaves Qt in English.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (language != 0) return;  // Qt's texts are English already
    auto* german = new QTranslator;
    if (german->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(german);
        translator = german;
    } else {
        delete german;
    }
}

// Watches every event of the application so that Escape anywhere raises the cancel flag. qApp must
// already exist when the view is created.
QtView::QtView() { qApp->installEventFilter(this); }

QtView::~QtView() {
    // The check lets the view outlive the QApplication. The loop then undoes every outstanding
    // SetBusy(true), so no wait cursor is left behind.
    if (qApp) qApp->removeEventFilter(this);
    while (busy_ > 0) SetBusy(false);
}

// A second registration under the same name replaces the first.
void QtView::Register(const std::string& name, QWidget* widget) { controls_[name] = widget; }
void QtView::Unregister(const std::string& name) { controls_.erase(name); }

QWidget* QtView::Control(std::string_view name) const { return Find(name); }

// Unknown names give nullptr; every setter then does nothing and every getter returns an empty or
// false value.
QWidget* QtView::Find(std::string_view name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second.data();
}

void QtView::RegisterCancel(QAbstractButton* button) {
    // The click only raises the flag. The running operation has to poll CancelRequested to stop.
    connect(button, &QAbstractButton::clicked, this, [this] { cancel_ = true; });
}

bool QtView::eventFilter(QObject* watched, QEvent* event) {
    // The event is still delivered, since the base filter returns false; MainDialog::keyPressEvent
    // then swallows Escape while busy.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) cancel_ = true;
    return QObject::eventFilter(watched, event);
}

// Types are tested in a fixed order. A window that is none of them gets the text as its title; any
// other widget is left unchanged but is still repainted.
void QtView::SetText(std::string_view control, std::string_view text) {
    QWidget* w = Find(control);
    if (!w) return;
    QString t = Q(text);
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(t);
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(t);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->setPlainText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(t);
    else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // For example, on a non-editable combo with items A and B, the text C gives index -1, so
        // no item is selected and the placeholder shows C. The text B selects item 1 and clears
        // the placeholder, and an empty text clears both.
        int index = t.isEmpty() ? -1 : combo->findText(t, Qt::MatchExactly);
        if (combo->isEditable()) combo->setEditText(t);
        // A text that is not in the list is shown without becoming an item.
        combo->setPlaceholderText(index < 0 ? t : QString());
        combo->setCurrentIndex(index);
    } else if (w->isWindow()) w->setWindowTitle(t);
    RepaintNow(w);
}

std::string QtView::GetText(std::string_view control) {
    QWidget* w = Find(control);
    if (!w) return {};
    if (auto* label = qobject_cast<QLabel*>(w)) return S(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return S(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return S(edit->text());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return S(plain->toPlainText());
    if (auto* group = qobject_cast<QGroupBox*>(w)) return S(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return S(combo->currentIndex() < 0 && !combo->isEditable() ? combo->placeholderText() : combo->currentText());
    if (w->isWindow()) return S(w->windowTitle());
    return {};
}

// Only combos and lists are filled; other or unknown controls are ignored and not repainted. A
// combo ends with no selection and no placeholder, so GetText returns an empty string until
// something is selected.
void QtView::SetItems(std::string_view control, const std::vector<std::string>& items) {
    QWidget* w = Find(control);
    QStringList list;
    for (const std::string& item : items) list << Q(item);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->clear();
        combo->setPlaceholderText(QString());
        combo->addItems(list);
        combo->setCurrentIndex(-1);
    } else if (auto* box = qobject_cast<QListWidget*>(w)) {
        box->clear();
        box->addItems(list);
    } else return;
    RepaintNow(w);
}

void QtView::SetChecked(std::string_view control, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Find(control))) button->setChecked(checked);
}

bool QtView::IsChecked(std::string_view control) {
    auto* button = qobject_cast<QAbstractButton*>(Find(control));
    // false for unknown names and for widgets that are not buttons.
    return button && button->isChecked();
}

void QtView::Enable(std::string_view control, bool enabled) {
    if (QWidget* w = Find(control)) {
        w->setEnabled(enabled);
        RepaintNow(w);
    }
}

void QtView::Show(std::string_view control, bool visible) {
    if (QWidget* w = Find(control)) w->setVisible(visible);
}

void QtView::ProgressRange(std::string_view bar, int low, int high, int step) {
    if (auto* p = qobject_cast<QProgressBar*>(Find(bar))) {
        p->setRange(low, high);
        p->setValue(low);
        // The step is stored on the bar as a dynamic property so that ProgressStep can read it
        // later; the position restarts at low.
        p->setProperty(kStepProperty, step);
        RepaintNow(p);
    }
}

void QtView::ProgressPos(std::string_view bar, int pos) {
    if (auto* p = qobject_cast<QProgressBar*>(Find(bar))) {
        p->setValue(pos);
        RepaintNow(p);
    }
}

void QtView::ProgressStep(std::string_view bar) {
    auto* p = qobject_cast<QProgressBar*>(Find(bar));
    if (!p) return;
    QVariant stored = p->property(kStepProperty);
    // A bar that never got a range steps by the default.
    int step = stored.isValid() ? stored.toInt() : kDefaultStep;
    // A bar with no value yet reports one below its minimum, so max() counts from the minimum
    // instead.
    int pos = std::max(p->value(), p->minimum()) + step;
    // For example, with range 0..100, step 10 and value 95, pos becomes 105 and wraps to 0 + 5 =
    // 5.
    if (pos > p->maximum()) pos = p->minimum() + (pos - p->maximum());  // starts over, as the common control does
    p->setValue(pos);
    RepaintNow(p);
}

void QtView::ListAppend(std::string_view list, std::string_view line) {
    QWidget* w = Find(list);
    if (auto* box = qobject_cast<QListWidget*>(w)) {
        box->addItem(Q(line));
        // Keeps the newest line in view as lines are appended during an operation.
        box->scrollToBottom();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        plain->appendPlainText(Q(line));
    } else return;
    RepaintNow(w);
}

void QtView::ListClear(std::string_view list) {
    QWidget* w = Find(list);
    if (auto* box = qobject_cast<QListWidget*>(w)) box->clear();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->clear();
    else return;
    RepaintNow(w);
}

namespace {

// Ties a Qt standard button to the program's label text id and the Answer it returns.
struct Choice {
    QMessageBox::StandardButton button;
    int textId;
    Answer answer;
};

// Entries are listed in the order the buttons are added; an unlisted kind gives no buttons.
std::vector<Choice> ChoicesOf(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return {{QMessageBox::Ok, IDS_BTN_OK, Answer::Ok}};
        case Buttons::OkCancel:
            return {{QMessageBox::Ok, IDS_BTN_OK, Answer::Ok}, {QMessageBox::Cancel, IDS_BTN_CANCEL, Answer::Cancel}};
        case Buttons::YesNo:
            return {{QMessageBox::Yes, IDS_BTN_YES, Answer::Yes}, {QMessageBox::No, IDS_BTN_NO, Answer::No}};
        case Buttons::YesNoCancel:
            return {{QMessageBox::Yes, IDS_BTN_YES, Answer::Yes},
                    {QMessageBox::No, IDS_BTN_NO, Answer::No},
                    {QMessageBox::Cancel, IDS_BTN_CANCEL, Answer::Cancel}};
        case Buttons::RetryCancel:
            return {{QMessageBox::Retry, IDS_BTN_RETRY, Answer::Retry},
                    {QMessageBox::Cancel, IDS_BTN_CANCEL, Answer::Cancel}};
    }
    return {};
}

}  // namespace

// The standard buttons make exec return their StandardButton code, while each one shows the
// program's own label. Plain-text format keeps markup-like characters in a message literal. The
// caller owns the returned box.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view text, std::string_view caption, Icon icon, Buttons buttons,
                                           QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(BoxIcon(icon), DialogCaption(caption), Q(text), QMessageBox::NoButton,
                                             parent);
    box->setTextFormat(Qt::PlainText);
    for (const Choice& c : ChoicesOf(buttons)) box->addButton(c.button)->setText(QString::fromUtf8(Text(c.textId)));
    return box;
}

Answer QtView::Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) {
    // When answerer_ is set, it takes every dialog request in place of a window; the same holds
    // for the methods below.
    if (answerer_) return answerer_->Message(text, caption, icon, buttons);
    auto box = MakeMessageBox(text, caption, icon, buttons, parent_);
    auto result = static_cast<QMessageBox::StandardButton>(box->exec());
    // exec returns the StandardButton of the pressed button, which is matched back to its Answer.
    for (const Choice& c : ChoicesOf(buttons))
        if (c.button == result) return c.answer;
    // Closed without a button: the answer of the dismissing button.
    return buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

// Returns the zero-based index of the clicked button, or -1 when the dialog is closed any other
// way, such as with Escape. The first button is the default for Enter.
int QtView::Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) {
    if (answerer_) return answerer_->Choose(caption, text, buttons);
    QDialog dialog(parent_);
    dialog.setWindowTitle(DialogCaption(caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(Q(text));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    int chosen = -1;
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(Q(buttons[i]));
        button->setAutoDefault(false);
        if (i == 0) button->setDefault(true);
        row->addWidget(button);
        // dialog and chosen are captured by reference; both live until exec returns, the only time
        // the lambda can run.
        connect(button, &QPushButton::clicked, &dialog, [&dialog, &chosen, i] {
            chosen = static_cast<int>(i);
            dialog.accept();
        });
    }
    return dialog.exec() == QDialog::Accepted ? chosen : -1;
}

std::optional<std::string> QtView::AskText(std::string_view caption, std::string_view prompt, bool password) {
    if (answerer_) return answerer_->AskText(caption, prompt, password);
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(DialogCaption(caption));
    dialog.setLabelText(Q(prompt));
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setOkButtonText(QString::fromUtf8(Text(IDS_BTN_OK)));
    dialog.setCancelButtonText(QString::fromUtf8(Text(IDS_BTN_CANCEL)));
    // Cancel gives nullopt; OK gives the entered text, which may be empty.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return S(dialog.textValue());
}

std::optional<std::string> QtView::ChooseFile(const FileRequest& request) {
    if (answerer_) return answerer_->ChooseFile(request);
    QString caption = request.caption.empty()
                          ? QString::fromUtf8(Text(request.save ? IDS_FILE_SAVE_AS : IDS_FILE_OPEN))
                          : Q(request.caption);
    QFileDialog dialog(parent_, caption, Q(request.directory));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked below, in the program's words
    QStringList filters = QtFileFilters(request.filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // filterIndex counts from 1; 0 or an index out of range keeps Qt's choice of the first filter.
    if (request.filterIndex > 0 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    std::string ext = request.defaultExt;
    // A leading dot is dropped, so ".LOG" becomes the suffix LOG, which Qt appends to a chosen
    // name that has none.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (!ext.empty()) dialog.setDefaultSuffix(Q(ext));
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    // A No to the overwrite question reopens the dialog with its state kept rather than ending the
    // request.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        QString path = dialog.selectedFiles().first();
        if (request.save && request.confirmOverwrite && QFileInfo::exists(path)) {
            std::string name = S(QFileInfo(path).fileName());
            if (Message(TextF(IDS_FILE_OVERWRITE, name.c_str()), S(caption), Icon::Exclamation, Buttons::YesNo) !=
                Answer::Yes)
                continue;
        }
        // encodeName gives the path in the local file-system encoding.
        return QFile::encodeName(path).toStdString();
    }
}

// The calls are counted: each true pushes a wait cursor and each false pops one. A false when the
// count is zero does nothing.
void QtView::SetBusy(bool busy) {
    if (busy) {
        ++busy_;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0) {
        --busy_;
        QApplication::restoreOverrideCursor();
    }
}

// Handles pending events once, so a long operation keeps the window responsive and sees Escape
// presses and cancel clicks.
void QtView::Pump() { QCoreApplication::processEvents(); }

// Reading the flag doesn't reset it; it stays raised until ClearCancel.
bool QtView::CancelRequested() { return cancel_; }
void QtView::ClearCancel() { cancel_ = false; }

}  // namespace tv
