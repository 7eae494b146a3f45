/*
 * Implements UpdateOutput by passing status, log and bar calls to the shared context and the view.
 * Status texts go through the context so that the status line and the log list receive the same
 * text. Ranges set by SetBarRange are remembered in ranges_, so FillBar knows a custom upper end
 * and ResetBar can return a bar to its default. CheckCancel turns the view's cancel request into
 * the context's lasting cancel flag.
 */
#include "update_output.h"

#include <array>

#include "strings.h"

namespace tv {

void UpdateOutput::StatusText(std::string_view bar, std::string_view text) {
    ctx_.StatusText(view_, text, bar);
}

void UpdateOutput::StatusId(std::string_view bar, int id) { StatusText(bar, Text(id)); }

void UpdateOutput::StatusLine(std::string_view text) { view_.SetText(upd::kStatusLine, text); }

void UpdateOutput::Log(std::string_view text) { ctx_.LogText(text); }

// Burn bars run 0..60, the final-reset and overall bars 0..100, and every other bar 0..1000, all
// with step 1.
UpdateOutput::Range UpdateOutput::DefaultRange(std::string_view bar) {
    if (bar == upd::kSpecialLoaderBurnBar || bar == upd::kLoaderBurnBar) return {0, 60, 1};
    if (bar == upd::kFinalResetBar || bar == upd::kOverallBar) return {0, 100, 1};
    return {0, 1000, 1};
}

// Drops any range set by SetBarRange, so the bar returns to its default range.
void UpdateOutput::ResetBar(std::string_view bar) {
    ranges_.erase(std::string(bar));
    Range r = DefaultRange(bar);
    view_.ProgressRange(bar, r.low, r.high, r.step);
    view_.ProgressPos(bar, r.low);
    view_.SetText(upd::kStatusLine, "");
}

void UpdateOutput::ResetAllBars() {
    static constexpr std::array<std::string_view, 8> kBars = {
        upd::kResetBar,  upd::kSpecialLoaderBar, upd::kSpecialLoaderBurnBar, upd::kLoaderBar,
        upd::kLoaderBurnBar, upd::kMainProgramBar, upd::kFinalResetBar,       upd::kOverallBar};
    for (auto bar : kBars) ResetBar(bar);
}

// A custom range fills to its own high end; e.g. after SetBarRange(bar, 0, 5000, 1) the bar goes
// to 5000 rather than 1000.
void UpdateOutput::FillBar(std::string_view bar) {
    auto it = ranges_.find(bar);
    view_.ProgressPos(bar, it != ranges_.end() ? it->second.high : DefaultRange(bar).high);
}

void UpdateOutput::SetBarRange(std::string_view bar, int low, int high, int step) {
    ranges_[std::string(bar)] = Range{low, high, step};
    view_.ProgressRange(bar, low, high, step);
    view_.ProgressPos(bar, low);
}

bool UpdateOutput::CheckCancel() {
    // Checking the flag first means the message and the disabling happen only once per cancel.
    if (ctx_.cancel) return true;
    if (!view_.CancelRequested()) return false;
    StatusId(IDS_UPD_CANCELLED);
    ctx_.cancel = true;
    view_.Enable(upd::kCancel, false);
    return true;
}

bool UpdateOutput::AskYesNo(std::string_view text) {
    return view_.Message(text, "", Icon::Question, Buttons::YesNo) == Answer::Yes;
}

void UpdateOutput::Information(std::string_view text) {
    view_.Message(text, "", Icon::Information, Buttons::Ok);
}

void UpdateOutput::Error(std::string_view text) { view_.Message(text, "", Icon::Stop, Buttons::Ok); }

void UpdateOutput::ShowUpdateWarning(bool on) {
    if (on) view_.SetText(upd::kWarning, Text(IDS_UPD_RUNNING_WARNING));
    view_.Enable(upd::kWarning, on);
    view_.Show(upd::kWarning, on);
}

}  // namespace tv
