// The view seam: everything page logic shows to, or asks of, the user. Page logic never touches
// widgets; the Qt program, the console program and the tests each implement this interface.
// Controls, progress bars and lists are named by the page that owns them (e.g. "status3").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

enum class Icon { None, Information, Exclamation, Question, Stop };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
// Values as the dialog framework numbers its buttons.
enum class Answer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct FileRequest {
    std::string caption;
    std::string filter;      // "Logfile|*.LOG||": pairs of description and patterns
    std::string directory;   // initial folder, "" = current
    std::string fileName;    // proposed name
    std::string defaultExt;  // appended when the chosen name has none, e.g. "LOG"
    int filterIndex = 0;     // 1-based filter pair shown first; 0 = the first
    bool save = false;
    bool confirmOverwrite = false;
};

class View {
public:
    virtual ~View() = default;

    // Controls
    virtual void SetText(std::string_view control, std::string_view text) = 0;  // for a combo box: its shown text
    virtual std::string GetText(std::string_view control) = 0;
    virtual void SetItems(std::string_view control, const std::vector<std::string>& items) = 0;  // combo/list box
    virtual void SetChecked(std::string_view control, bool checked) = 0;
    virtual bool IsChecked(std::string_view control) = 0;
    virtual void Enable(std::string_view control, bool enabled) = 0;
    virtual void Show(std::string_view control, bool visible) = 0;

    // Progress bars
    virtual void ProgressRange(std::string_view bar, int low, int high, int step) = 0;
    virtual void ProgressPos(std::string_view bar, int pos) = 0;
    virtual void ProgressStep(std::string_view bar) = 0;

    // Log lists
    virtual void ListAppend(std::string_view list, std::string_view line) = 0;
    virtual void ListClear(std::string_view list) = 0;

    // Questions and messages
    virtual Answer Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) = 0;
    // A dialog with its own buttons; returns the chosen button's index, or -1 when closed.
    virtual int Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) = 0;
    virtual std::optional<std::string> AskText(std::string_view caption, std::string_view prompt, bool password) = 0;
    virtual std::optional<std::string> ChooseFile(const FileRequest& request) = 0;

    // Long work
    virtual void SetBusy(bool busy) = 0;  // wait cursor
    virtual void Pump() = 0;              // dispatch pending messages
    virtual bool CancelRequested() = 0;   // Escape or "Abbruch" since the last ClearCancel
    virtual void ClearCancel() = 0;

    // Convenience
    Answer Message(std::string_view text, Icon icon = Icon::None) { return Message(text, "", icon, Buttons::Ok); }
    bool AskYesNo(std::string_view text, std::string_view caption = "") {
        return Message(text, caption, Icon::Question, Buttons::YesNo) == Answer::Yes;
    }
};

// Passes every call on to another view; a view that changes a few calls derives from it.
class ForwardingView : public View {
public:
    explicit ForwardingView(View& inner) : inner_(inner) {}

    void SetText(std::string_view control, std::string_view text) override { inner_.SetText(control, text); }
    std::string GetText(std::string_view control) override { return inner_.GetText(control); }
    void SetItems(std::string_view control, const std::vector<std::string>& items) override {
        inner_.SetItems(control, items);
    }
    void SetChecked(std::string_view control, bool checked) override { inner_.SetChecked(control, checked); }
    bool IsChecked(std::string_view control) override { return inner_.IsChecked(control); }
    void Enable(std::string_view control, bool enabled) override { inner_.Enable(control, enabled); }
    void Show(std::string_view control, bool visible) override { inner_.Show(control, visible); }
    void ProgressRange(std::string_view bar, int low, int high, int step) override {
        inner_.ProgressRange(bar, low, high, step);
    }
    void ProgressPos(std::string_view bar, int pos) override { inner_.ProgressPos(bar, pos); }
    void ProgressStep(std::string_view bar) override { inner_.ProgressStep(bar); }
    void ListAppend(std::string_view list, std::string_view line) override { inner_.ListAppend(list, line); }
    void ListClear(std::string_view list) override { inner_.ListClear(list); }
    Answer Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) override {
        return inner_.Message(text, caption, icon, buttons);
    }
    int Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) override {
        return inner_.Choose(caption, text, buttons);
    }
    std::optional<std::string> AskText(std::string_view caption, std::string_view prompt, bool password) override {
        return inner_.AskText(caption, prompt, password);
    }
    std::optional<std::string> ChooseFile(const FileRequest& request) override { return inner_.ChooseFile(request); }
    void SetBusy(bool busy) override { inner_.SetBusy(busy); }
    void Pump() override { inner_.Pump(); }
    bool CancelRequested() override { return inner_.CancelRequested(); }
    void ClearCancel() override { inner_.ClearCancel(); }
    using View::Message;

private:
    View& inner_;
};

}  // namespace tv
