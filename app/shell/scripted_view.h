// View for tests: answers come from queues, everything shown is recorded.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "view.h"

namespace tv {

class ScriptedView : public View {
public:
    struct Shown {
        std::string text, caption;
        Icon icon;
        Buttons buttons;
    };

    // Answers, taken in order. A question without a queued answer is recorded in `unanswered`
    // and gets Cancel / -1 / nullopt, so a test sees it instead of hanging.
    std::deque<Answer> answers;
    std::deque<int> choices;
    std::deque<std::optional<std::string>> texts;
    std::deque<std::optional<std::string>> files;
    int unanswered = 0;
    bool cancel = false;  // what CancelRequested reports

    // Records
    std::vector<std::string> events;                 // "text <control>=<text>", "step <bar>", ...
    std::vector<Shown> messages;                     // every Message and Choose
    std::map<std::string, std::string, std::less<>> controlText;
    std::map<std::string, std::vector<std::string>, std::less<>> items;
    std::map<std::string, std::vector<std::string>, std::less<>> lists;
    std::map<std::string, bool, std::less<>> enabled, visible, checked;
    std::map<std::string, int, std::less<>> progress;
    std::vector<FileRequest> fileRequests;
    int pumps = 0;
    bool busy = false;

    // All texts a control was given, in order.
    std::vector<std::string> TextsOf(std::string_view control) const;

    void SetText(std::string_view control, std::string_view text) override;
    std::string GetText(std::string_view control) override;
    void SetItems(std::string_view control, const std::vector<std::string>& list) override;
    void SetChecked(std::string_view control, bool on) override;
    bool IsChecked(std::string_view control) override;
    void Enable(std::string_view control, bool on) override;
    void Show(std::string_view control, bool on) override;
    void ProgressRange(std::string_view bar, int low, int high, int step) override;
    void ProgressPos(std::string_view bar, int pos) override;
    void ProgressStep(std::string_view bar) override;
    void ListAppend(std::string_view list, std::string_view line) override;
    void ListClear(std::string_view list) override;
    Answer Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) override;
    int Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) override;
    std::optional<std::string> AskText(std::string_view caption, std::string_view prompt, bool password) override;
    std::optional<std::string> ChooseFile(const FileRequest& request) override;
    void SetBusy(bool on) override;
    void Pump() override;
    bool CancelRequested() override;
    void ClearCancel() override;
    using View::Message;

private:
    struct Range { int low = 0, high = 100, step = 10; };
    std::map<std::string, Range, std::less<>> ranges_;
};

}  // namespace tv
