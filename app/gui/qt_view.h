// The view seam over Qt widgets. Pages register their controls by name; page logic then reaches
// them through tv::View. Questions (message boxes, choices, texts, files) show Qt dialogs, unless an
// answerer is set (tests), which then gets them instead.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "view.h"

class QAbstractButton;
class QMessageBox;

namespace tv {

class QtView : public QObject, public View {
    Q_OBJECT
public:
    QtView();
    ~QtView() override;

    // Controls: a name may be registered again (a rebuilt page); a destroyed widget drops out by itself.
    void Register(const std::string& name, QWidget* widget);
    void Unregister(const std::string& name);
    QWidget* Control(std::string_view name) const;
    // A button that raises the cancel flag when clicked (the "Abbruch" of a long operation).
    void RegisterCancel(QAbstractButton* button);

    // Parent of the dialogs (the main window); null: none.
    void SetDialogParent(QWidget* parent) { parent_ = parent; }
    QWidget* DialogParent() const { return parent_; }

    // Questions go to this view instead of Qt dialogs (tests); null: Qt dialogs.
    void SetAnswerer(View* answerer) { answerer_ = answerer; }
    View* Answerer() const { return answerer_; }

    void SetText(std::string_view control, std::string_view text) override;
    std::string GetText(std::string_view control) override;
    void SetItems(std::string_view control, const std::vector<std::string>& items) override;
    void SetChecked(std::string_view control, bool checked) override;
    bool IsChecked(std::string_view control) override;
    void Enable(std::string_view control, bool enabled) override;
    void Show(std::string_view control, bool visible) override;
    void ProgressRange(std::string_view bar, int low, int high, int step) override;
    void ProgressPos(std::string_view bar, int pos) override;
    void ProgressStep(std::string_view bar) override;
    void ListAppend(std::string_view list, std::string_view line) override;
    void ListClear(std::string_view list) override;
    Answer Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) override;
    int Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) override;
    std::optional<std::string> AskText(std::string_view caption, std::string_view prompt, bool password) override;
    std::optional<std::string> ChooseFile(const FileRequest& request) override;
    void SetBusy(bool busy) override;
    void Pump() override;
    bool CancelRequested() override;
    void ClearCancel() override;
    using View::Message;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Find(std::string_view name) const;

    std::map<std::string, QPointer<QWidget>, std::less<>> controls_;
    QPointer<QWidget> parent_;
    View* answerer_ = nullptr;
    bool cancel_ = false;
    int busy_ = 0;
};

// "Logfile|*.LOG||" -> "Logfile (*.LOG *.log)": the Windows filter as a Qt name filter list,
// each pattern also in the other case (Linux file names are case-sensitive).
QStringList QtFileFilters(std::string_view filter);
// Qt's own dialog texts (file dialogs) in the program's language (0 German, 1 English).
void ApplyQtLanguage(int16_t language);
// The dialog caption: "" becomes the program name, as the framework's message boxes show it.
QString DialogCaption(std::string_view caption);
// The message box that Message shows: icon, caption, text and the buttons in the program's words.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view text, std::string_view caption, Icon icon, Buttons buttons,
                                           QWidget* parent);

}  // namespace tv
