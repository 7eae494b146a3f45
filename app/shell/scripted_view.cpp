/*
 * Implements the test View. Each setter stores the latest state in a per-control map, and several
 * also append a line to events, so tests can check both the final state and the order. Questions
 * take their answer from the front of the matching queue; an empty queue counts in unanswered and
 * returns a cancel-like value instead of waiting. TextsOf reads a control's text history back out
 * of events.
 */
#include "scripted_view.h"

#include <algorithm>

namespace tv {

std::vector<std::string> ScriptedView::TextsOf(std::string_view control) const {
    std::vector<std::string> out;
    // The '=' in the prefix keeps control "Port" from matching a line for "PortBox".
    std::string prefix = "text " + std::string(control) + "=";
    for (const std::string& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
    return out;
}

void ScriptedView::SetText(std::string_view control, std::string_view text) {
    controlText[std::string(control)] = std::string(text);
    events.push_back("text " + std::string(control) + "=" + std::string(text));
}

std::string ScriptedView::GetText(std::string_view control) {
    // The transparent std::less<> comparator lets find take the string_view directly.
    auto it = controlText.find(control);
    return it == controlText.end() ? std::string() : it->second;
}

void ScriptedView::SetItems(std::string_view control, const std::vector<std::string>& list) {
    items[std::string(control)] = list;
    events.push_back("items " + std::string(control));
}

void ScriptedView::SetChecked(std::string_view control, bool on) { checked[std::string(control)] = on; }

bool ScriptedView::IsChecked(std::string_view control) {
    auto it = checked.find(control);
    return it != checked.end() && it->second;
}

void ScriptedView::Enable(std::string_view control, bool on) { enabled[std::string(control)] = on; }
void ScriptedView::Show(std::string_view control, bool on) { visible[std::string(control)] = on; }

void ScriptedView::ProgressRange(std::string_view bar, int low, int high, int step) {
    ranges_[std::string(bar)] = {low, high, step};
    // Setting a range moves the bar back to its low end and records no event.
    progress[std::string(bar)] = low;
}

void ScriptedView::ProgressPos(std::string_view bar, int pos) {
    progress[std::string(bar)] = pos;
    events.push_back("pos " + std::string(bar) + "=" + std::to_string(pos));
}

void ScriptedView::ProgressStep(std::string_view bar) {
    // A bar that never got a range uses the defaults 0, 100 and 10. For example, range 0..100 with
    // step 30 at 90 gives 120, which wraps to 20.
    Range r = ranges_[std::string(bar)];
    int& p = progress[std::string(bar)];
    p += r.step;
    if (p > r.high) p = r.low + (p - r.high);  // wraps like the common control
    events.push_back("step " + std::string(bar));
}

void ScriptedView::ListAppend(std::string_view list, std::string_view line) {
    lists[std::string(list)].emplace_back(line);
}

void ScriptedView::ListClear(std::string_view list) { lists[std::string(list)].clear(); }

Answer ScriptedView::Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) {
    messages.push_back({std::string(text), std::string(caption), icon, buttons});
    events.push_back("message " + std::string(text));
    // Ok-only messages never take from answers, so tests queue answers only for questions that
    // offer a choice.
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (answers.empty()) {
        ++unanswered;
        return Answer::Cancel;
    }
    Answer a = answers.front();
    answers.pop_front();
    return a;
}

int ScriptedView::Choose(std::string_view caption, std::string_view text, const std::vector<std::string>&) {
    // A choice is recorded among the messages as a question with Ok, so tests find it next to the
    // message boxes; the button list is not recorded.
    messages.push_back({std::string(text), std::string(caption), Icon::Question, Buttons::Ok});
    events.push_back("choose " + std::string(caption));
    if (choices.empty()) {
        ++unanswered;
        return -1;
    }
    int c = choices.front();
    choices.pop_front();
    return c;
}

std::optional<std::string> ScriptedView::AskText(std::string_view caption, std::string_view, bool) {
    events.push_back("ask " + std::string(caption));
    if (texts.empty()) {
        ++unanswered;
        return std::nullopt;
    }
    // A queued nullopt is returned as a cancel without counting as unanswered.
    auto t = texts.front();
    texts.pop_front();
    return t;
}

std::optional<std::string> ScriptedView::ChooseFile(const FileRequest& request) {
    fileRequests.push_back(request);
    events.push_back("file " + request.caption);
    if (files.empty()) {
        ++unanswered;
        return std::nullopt;
    }
    auto f = files.front();
    files.pop_front();
    return f;
}

void ScriptedView::SetBusy(bool on) { busy = on; }
// Only counts the calls, so tests can check that a long operation kept the view alive.
void ScriptedView::Pump() { ++pumps; }
bool ScriptedView::CancelRequested() { return cancel; }
// Resets the flag that a test sets to simulate the user pressing cancel.
void ScriptedView::ClearCancel() { cancel = false; }

}  // namespace tv
