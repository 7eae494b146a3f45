// What the update engine and the update sequence show and ask, over the view seam: the status line,
// the update page's named progress bars, the log list, the cancel flag, questions and messages. The
// Qt page, the console and the tests all go through this one class, so each of them shows the same.
//
// Every status step does three things: set the status line, step the named bar (usually the
// overall bar), append the text to the log list. Log texts go to the log list only.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "update_context.h"
#include "view.h"

namespace tv {

class UpdateOutput {
public:
    UpdateOutput(UpdateContext& ctx, View& view) : ctx_(ctx), view_(view) {}

    UpdateContext& Context() { return ctx_; }
    View& GetView() { return view_; }

    // Status line + one step of the bar + log line.
    void StatusText(std::string_view bar, std::string_view text);
    void StatusText(std::string_view text) { StatusText(upd::kOverallBar, text); }
    void StatusId(std::string_view bar, int id);
    void StatusId(int id) { StatusId(upd::kOverallBar, id); }
    // The status line alone (countdowns).
    void StatusLine(std::string_view text);
    // The log list alone.
    void Log(std::string_view text);

    // Position 0, the bar's own range and step, status line cleared.
    void ResetBar(std::string_view bar);
    void ResetAllBars();
    // Position at the upper end of the bar's range.
    void FillBar(std::string_view bar);
    // A range of the caller's (the main-program write ranges its bar to the image extent).
    void SetBarRange(std::string_view bar, int low, int high, int step);

    // Escape or "Abbruch": the first time it is seen, show "Abbruch durch Benutzer", set the cancel
    // flag of the context and disable the button. True while the flag is set.
    bool CheckCancel();
    void Pump() { view_.Pump(); }

    bool AskYesNo(std::string_view text);
    void Information(std::string_view text);
    void Error(std::string_view text);
    // The page's red warning field ("Achtung: Update läuft ...").
    void ShowUpdateWarning(bool on);

    // Default range of each of the page's bars.
    struct Range {
        int low = 0, high = 1000, step = 1;
    };
    static Range DefaultRange(std::string_view bar);

private:
    UpdateContext& ctx_;
    View& view_;
    std::map<std::string, Range, std::less<>> ranges_;  // ranges set by SetBarRange
};

}  // namespace tv
