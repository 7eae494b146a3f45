// `extra`: the extra page on the console: check and transfer the adapter's settings, its error
// codes, reset, boot setting, remote display and hardware tests. The factory functions of the
// page are `config`'s.
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "cmd_update.h"
#include "extra_page.h"
#include "strings.h"

namespace tv {
namespace {

// The extra page exists only for port indexes 0..15.
constexpr int kPortsWithExtraPage = 16;  // COM1..COM16
// Largest "wait"; ParseValue's limit of three digits keeps values within it.
constexpr int kMaxWait = 999;

// ---- Fields ---------------------------------------------------------------------------------------

enum class FieldKind { Number, CheckBox, Combo };

// A field of the page by its command-line name. Values are named in the order of the combo box's
// items; a check box's values are "on", "off".
struct Field {
    // The word used on the command line, as in "wait=5".
    const char* key;
    // The page control that Transfer writes the new value into.
    std::string_view control;
    FieldKind kind;
    // String number printed beside the field's assignment.
    int label;
    // Value names, indexed by the numbers read and ParseValue use; empty for a Number field.
    std::vector<std::string_view> values;
    bool dpfull;                           // exists only with -dpfull
    int (*read)(const ExtraSettings& s);   // the value's index (Number: the number)
};

// Index 0 is "on" and 1 is "off", matching the order of onOff.
int OnOff(bool on) { return on ? 0 : 1; }

// The order matches the busmode value names "auto", "mpi", "ppi", "multimaster"; anything else
// reads as 0.
int BusModeIndex(const ExtraSettings& s) {
    switch (s.busMode) {
    case BusMode::Automatic: return 0;
    case BusMode::Mpi: return 1;
    case BusMode::PpiDirect: return 2;
    case BusMode::PpiMultimaster: return 3;
    }
    return 0;
}

// The order matches "quintra", "off", "rs232"; anything else reads as "off".
int QuintraIndex(const ExtraSettings& s) {
    switch (s.quintra) {
    case QuintraMode::Quintra: return 0;
    case QuintraMode::Off: return 1;
    case QuintraMode::Rs232: return 2;
    }
    return 1;
}

// A function-local static built on first use. Its order is the order in which PrintFields prints
// the fields.
const std::vector<Field>& Fields() {
    static const std::vector<std::string_view> onOff = {"on", "off"};
    static const std::vector<Field> fields = {
        {"wait", xp::kWait, FieldKind::Number, IDS_XPC_LABEL_WAIT, {}, false,
         [](const ExtraSettings& s) { return static_cast<int>(s.wait); }},
        {"hemlin", xp::kHemlin, FieldKind::CheckBox, IDS_XPC_LABEL_HEMLIN, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.hemlin); }},
        {"a20", xp::kA20, FieldKind::CheckBox, IDS_XPC_LABEL_A20, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.a20); }},
        {"busmode", xp::kBusMode, FieldKind::Combo, IDS_XPC_LABEL_BUSMODE, {"auto", "mpi", "ppi", "multimaster"}, false,
         BusModeIndex},
        {"dp", xp::kDpGroup, FieldKind::Combo, IDS_XPC_LABEL_DP, {"mpi", "dp"}, true,
         [](const ExtraSettings& s) { return s.dp ? 1 : 0; }},
        {"language", xp::kLanguage, FieldKind::Combo, IDS_XPC_LABEL_LANGUAGE, {"de", "en"}, false,
         [](const ExtraSettings& s) { return s.language == 1 ? 1 : 0; }},
        {"quintra", xp::kQuintra, FieldKind::Combo, IDS_XPC_LABEL_QUINTRA, {"quintra", "off", "rs232"}, false,
         QuintraIndex},
        {"s7s7", xp::kS7S7, FieldKind::Combo, IDS_XPC_LABEL_S7S7, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.s7s7); }},
        {"s7s5", xp::kS7S5, FieldKind::Combo, IDS_XPC_LABEL_S7S5, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.s7s5); }},
        {"statvar", xp::kStatVar, FieldKind::Combo, IDS_XPC_LABEL_STATVAR, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.statVar); }},
        {"watchdog", xp::kWatchdog, FieldKind::Combo, IDS_XPC_LABEL_WATCHDOG, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.watchdog); }},
        {"errdisplay", xp::kErrDisplay, FieldKind::CheckBox, IDS_XPC_LABEL_ERRDISPLAY, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.errDisplay); }},
        {"gprsclock", xp::kGprsClock, FieldKind::Combo, IDS_XPC_LABEL_GPRSCLOCK, onOff, false,
         [](const ExtraSettings& s) { return OnOff(s.gprsClock); }},
    };
    return fields;
}

// Linear search by key; nullptr for an unknown key.
const Field* FindField(std::string_view key) {
    for (const Field& f : Fields())
        if (key == f.key) return &f;
    return nullptr;
}

// For a Number field the index is the value itself. Otherwise it indexes the value names, so read
// must return an index within them.
std::string ValueName(const Field& f, int index) {
    if (f.kind == FieldKind::Number) return std::to_string(index);
    return std::string(f.values[static_cast<size_t>(index)]);
}

// "0-999" for wait; otherwise the value names joined by '|', as in "on|off".
std::string AllowedValues(const Field& f) {
    if (f.kind == FieldKind::Number) return "0-" + std::to_string(kMaxWait);
    std::string s;
    for (std::string_view v : f.values) s += (s.empty() ? "" : "|") + std::string(v);
    return s;
}

// The index of a value name, or the number of "wait"; nullopt when it is none of them.
std::optional<int> ParseValue(const Field& f, std::string_view text) {
    // At most three digits keeps the number within 0..kMaxWait. Example: "007" gives 7, and "1000"
    // is refused by its length.
    if (f.kind == FieldKind::Number) {
        if (text.empty() || text.size() > 3) return std::nullopt;
        int n = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    }
    // Exact, case-sensitive match against the value names.
    for (size_t i = 0; i < f.values.size(); ++i)
        if (text == f.values[i]) return static_cast<int>(i);
    return std::nullopt;
}

// A field and its parsed value: the number for wait, the index into the value names otherwise.
struct Assignment {
    const Field* field;
    int value;
};

// ---- The page's controls on the console -------------------------------------------------------------

// Keeps the combo boxes' items (to select an item by its index) and the error lists, which the
// command prints after the fields instead of as the page fills them.
class ExtraConsoleView : public ForwardingView {
public:
    explicit ExtraConsoleView(ConsoleView& inner) : ForwardingView(inner) {}

    // Records each combo box's items so Transfer can choose an item by index. The items are still
    // forwarded to the inner view.
    void SetItems(std::string_view control, const std::vector<std::string>& items) override {
        items_[std::string(control)] = items;
        ForwardingView::SetItems(control, items);
    }
    // The two error lists are captured instead of shown, so the command can print them after the
    // fields.
    void ListAppend(std::string_view list, std::string_view line) override {
        if (IsErrorList(list)) lists_[std::string(list)].emplace_back(line);
        else ForwardingView::ListAppend(list, line);
    }
    // Clearing an error list clears only the captured copy.
    void ListClear(std::string_view list) override {
        if (IsErrorList(list)) lists_[std::string(list)].clear();
        else ForwardingView::ListClear(list);
    }

    // nullptr when the page never gave this control any items.
    const std::vector<std::string>* Items(std::string_view control) const {
        auto it = items_.find(control);
        return it == items_.end() ? nullptr : &it->second;
    }
    // operator[] creates an empty entry for an unseen name, so a list the page never filled reads
    // as empty.
    const std::vector<std::string>& List(std::string_view list) { return lists_[std::string(list)]; }
    // Called before a transfer, so the evaluation printed afterwards holds only the lines the
    // transfer produced.
    void ClearLists() { lists_.clear(); }

private:
    static bool IsErrorList(std::string_view list) { return list == xp::kErrorList || list == xp::kRawErrorList; }

    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, std::vector<std::string>, std::less<>> items_;
    std::map<std::string, std::vector<std::string>, std::less<>> lists_;
};

void Print(CliContext& ctx, const std::string& text) {
    ctx.view.Finish();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Dereferences Settings() without a check; each caller has checked it for null first.
void PrintFields(CliContext& ctx, const ExtraPage& page) {
    const ExtraSettings& s = *page.Settings();
    Print(ctx, TextF(IDS_XPC_FLASH_OFFSET, static_cast<unsigned long>(page.FlashOffset())));
    Print(ctx, TextF(IDS_XPC_TELESERVICE, Text(s.teleserviceActive ? IDS_XPC_ACTIVE : IDS_XPC_INACTIVE)));
    for (const Field& f : Fields()) {
        // One line per field, such as "wait=5" or "hemlin=on", followed by its label.
        const std::string assignment = std::string(f.key) + "=" + ValueName(f, f.read(s));
        Print(ctx, TextF(IDS_XPC_FIELD, assignment.c_str(), Text(f.label)));
    }
}

void PrintErrorEvaluation(CliContext& ctx, ExtraConsoleView& view) {
    const std::string status = view.GetText(xp::kErrorStatus);
    const std::vector<std::string>& lines = view.List(xp::kErrorList);
    // Prints nothing when both the status text and the list are empty.
    if (status.empty() && lines.empty()) return;
    Print(ctx, TextF(IDS_XPC_ERROR_STATUS, status.c_str()));
    for (const std::string& line : lines) Print(ctx, TextF(IDS_XPC_LIST_LINE, line.c_str()));
}

int Status(const ExtraPage& page) { return page.LastOk() ? kExitOk : kExitFailure; }

// ---- Subcommands --------------------------------------------------------------------------------------

int Check(CliContext& ctx, ExtraConsoleView& view, ExtraPage& page) {
    // On a failed check only the error evaluation is printed, since there are no settings to show.
    page.Check();
    if (!page.LastOk() || !page.Settings()) return (PrintErrorEvaluation(ctx, view), kExitFailure);
    PrintFields(ctx, page);
    PrintErrorEvaluation(ctx, view);
    return kExitOk;
}

int Transfer(CliContext& ctx, ExtraConsoleView& view, ExtraPage& page, const std::vector<Assignment>& changes) {
    // Checks first, so a failure returns before any control is changed and nothing is written.
    page.Check();
    if (!page.LastOk() || !page.Settings()) return (PrintErrorEvaluation(ctx, view), kExitFailure);
    for (const Assignment& a : changes) {
        const Field& f = *a.field;
        switch (f.kind) {
        // The number is set as text into the page's field.
        case FieldKind::Number: view.SetText(f.control, std::to_string(a.value)); break;
        case FieldKind::CheckBox:
            // The page offers "A20-Terminal" only while the teleservice function is active.
            if (f.control == xp::kA20 && a.value == 0 && !page.Settings()->teleserviceActive) {
                ctx.view.Finish();
                std::fputs(Text(IDS_XPC_A20_UNAVAILABLE), stderr);
                return kExitFailure;
            }
            // Value 0 is "on", so it sets the check box.
            view.SetChecked(f.control, a.value == 0);
            break;
        case FieldKind::Combo: {
            // Shown() gave every combo box its items.
            const std::vector<std::string>* items = view.Items(f.control);
            // Fails without a message when the page gave the control no items or fewer items than
            // the field names.
            if (!items || static_cast<size_t>(a.value) >= items->size()) return kExitFailure;
            view.SetText(f.control, (*items)[static_cast<size_t>(a.value)]);
            break;
        }
        }
    }
    // Drops the lists captured by the check, so only the transfer's evaluation is printed.
    view.ClearLists();
    // Transfers the values now set in the controls.
    page.Transfer();
    if (!page.LastOk() || !page.Settings()) return (PrintErrorEvaluation(ctx, view), kExitFailure);
    Print(ctx, Text(IDS_XPC_TRANSFERRED));
    PrintFields(ctx, page);
    PrintErrorEvaluation(ctx, view);
    return kExitOk;
}

int ReadErrors(CliContext& ctx, ExtraConsoleView& view, ExtraPage& page) {
    page.ReadErrors();
    // The raw error lines are printed as they are, one per line.
    for (const std::string& line : view.List(xp::kRawErrorList)) Print(ctx, line + "\n");
    return Status(page);
}

struct KeyName {
    std::string_view name;
    DisplayKey key;
};
// The key names accepted by display, each mapped to the key the page sends.
constexpr KeyName kKeys[] = {
    {"up", DisplayKey::Up},   {"down", DisplayKey::Down}, {"left", DisplayKey::Left}, {"right", DisplayKey::Right},
    {"ok", DisplayKey::Ok},   {"esc", DisplayKey::Esc},   {"dis", DisplayKey::Dis},
};

// Splits the display text at each '\n'. Text without a newline prints as one line, and a trailing
// newline prints an empty last line: "ab\n" gives "ab" and "".
void PrintDisplay(CliContext& ctx, ExtraConsoleView& view, std::string_view after) {
    Print(ctx, TextF(IDS_XPC_DISPLAY_AFTER, std::string(after).c_str()));
    const std::string text = view.GetText(xp::kDisplay);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        Print(ctx, TextF(IDS_XPC_DISPLAY_LINE, text.substr(start, end - start).c_str()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

int Display(CliContext& ctx, ExtraConsoleView& view, ExtraPage& page, bool large,
            const std::vector<std::string>& keys) {
    // --large sets the modem check box before RAS starts.
    view.SetChecked(xp::kModem, large);
    page.Ras();
    if (!page.LastOk()) return kExitFailure;
    PrintDisplay(ctx, view, "RAS");
    for (const std::string& name : keys) {
        // ParseJob has already refused unknown names, so every name sends exactly one key.
        for (const KeyName& k : kKeys)
            if (name == k.name) page.Key(k.key);
        // The first failed key ends the command, and no further keys are sent.
        if (!page.LastOk()) return kExitFailure;
        PrintDisplay(ctx, view, name);
    }
    return kExitOk;
}

// The LED and RAM tests' value: up to 4 hexadecimal digits.
bool IsTestValue(const std::string& text) {
    // One to four hex digits of either case: "FF" and "0a1b" pass, "12345" is too long.
    if (text.empty() || text.size() > 4) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// ---- Arguments ----------------------------------------------------------------------------------------

struct ExtraArgs {
    std::vector<std::string> positional;
    // Set by "--via V" or "--via=V"; only boot uses it.
    std::optional<std::string> via;
    bool large = false;
};

constexpr const char* kVia = "--via";

// Splits "--via V" and "--large" from the rest; an empty message when every word was understood.
std::string SplitArgs(const std::vector<std::string>& args, ExtraArgs& a) {
    // Starts at 1 because args[0] is the subcommand.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "--large") {
            a.large = true;
        } else if (s == kVia) {
            if (i + 1 >= args.size()) return TextF(IDS_CLI_MISSING_VALUE, kVia);
            a.via = args[++i];
        } else if (s.rfind("--via=", 0) == 0) {
            // "--via=" is 6 characters long, so substr(6) is the value.
            a.via = s.substr(6);
        } else if (s.rfind("--", 0) == 0) {
            return TextF(IDS_CLI_UNKNOWN_OPTION, s.c_str());
        } else {
            a.positional.push_back(s);
        }
    }
    return {};
}

std::optional<BootButton> ParseBootButton(std::string_view s) {
    if (s == "mpi") return BootButton::Mpi;
    if (s == "ppi9k6") return BootButton::Ppi9k6;
    if (s == "ppi19k2") return BootButton::Ppi19k2;
    if (s == "multimaster") return BootButton::Multimaster;
    if (s == "sonder") return BootButton::Sonder;
    return std::nullopt;
}

std::optional<BootVia> ParseVia(std::string_view s) {
    if (s == "lan") return BootVia::Lan;
    if (s == "usb") return BootVia::Usb;
    if (s == "serial") return BootVia::Serial;
    if (s == "modem") return BootVia::Modem;
    return std::nullopt;
}

// The page's operation, checked before anything is sent.
struct Job {
    // Which page operation to run; the fields after it are used only by the kinds that need them.
    enum class Kind { Check, Transfer, Errors, Reset, Boot, Display, Test } kind = Kind::Check;
    std::vector<Assignment> changes;
    BootButton button = BootButton::Mpi;
    std::optional<BootVia> via;
    bool large = false;
    std::vector<std::string> keys;
    std::string test, testValue;
};

// Fills `job` from the arguments. When they are wrong: the usage error's message ("" for the
// usage alone).
std::optional<std::string> ParseJob(CliContext& ctx, const std::vector<std::string>& args, Job& job) {
    ExtraArgs a;
    if (std::string error = SplitArgs(args, a); !error.empty()) return error;
    const std::string& sub = args[0];
    const std::vector<std::string>& p = a.positional;
    // Returning this empty message makes the caller print the usage alone; nullopt means the job
    // is valid.
    const std::string usage;
    // True when --via or --large was given to a subcommand that does not take it.
    auto onlyHere = [&](bool via, bool large) { return (a.via && !via) || (a.large && !large); };
    if (sub == "check" || sub == "errors" || sub == "reset") {
        if (!p.empty() || onlyHere(false, false)) return usage;
        job.kind = sub == "check" ? Job::Kind::Check : sub == "errors" ? Job::Kind::Errors : Job::Kind::Reset;
        return std::nullopt;
    }
    if (sub == "transfer") {
        if (onlyHere(false, false)) return usage;
        job.kind = Job::Kind::Transfer;
        for (const std::string& s : p) {
            const size_t eq = s.find('=');
            // "=on" is refused because the key is empty. "wait=" passes this test, but ParseValue
            // then refuses the empty value.
            if (eq == std::string::npos || eq == 0) return TextF(IDS_XPC_BAD_SETTING, s.c_str());
            const std::string key = s.substr(0, eq), value = s.substr(eq + 1);
            const Field* f = FindField(key);
            if (!f) return TextF(IDS_XPC_UNKNOWN_FIELD, key.c_str());
            // Naming the same field twice is refused.
            for (const Assignment& done : job.changes)
                if (done.field == f) return TextF(IDS_XPC_TWICE, key.c_str());
            const std::optional<int> v = ParseValue(*f, value);
            if (!v) return TextF(IDS_XPC_BAD_VALUE, key.c_str(), value.c_str(), AllowedValues(*f).c_str());
            // Without -dpfull the write carries no "MPI/PROFIBUS" setting.
            if (f->dpfull && !ctx.app.HasOption("-dpfull")) return TextF(IDS_XPC_NEEDS_DPFULL, key.c_str());
            job.changes.push_back({f, *v});
        }
        return std::nullopt;
    }
    if (sub == "boot") {
        if (p.size() != 1 || onlyHere(true, false)) return usage;
        const std::optional<BootButton> button = ParseBootButton(p[0]);
        if (!button) return TextF(IDS_XPC_BAD_BOOT, p[0].c_str());
        job.kind = Job::Kind::Boot;
        job.button = *button;
        if (a.via) {
            job.via = ParseVia(*a.via);
            if (!job.via) return TextF(IDS_XPC_BAD_VIA, a.via->c_str());
            // Some button and way combinations have no boot code. These are refused here, before
            // anything is sent.
            if (!BootCode(job.button, *job.via)) return Text(IDS_XPC_SONDER_MODEM);
        }
        return std::nullopt;
    }
    if (sub == "display") {
        if (onlyHere(false, true)) return usage;
        job.kind = Job::Kind::Display;
        job.large = a.large;
        for (const std::string& k : p) {
            bool known = false;
            // Each key name is checked here, so Display never meets an unknown one.
            for (const KeyName& n : kKeys) known = known || k == n.name;
            if (!known) return TextF(IDS_XPC_BAD_KEY, k.c_str());
        }
        job.keys = p;
        return std::nullopt;
    }
    if (sub == "test") {
        if (p.empty() || p.size() > 2 || onlyHere(false, false)) return usage;
        if (p[0] != "fpga" && p[0] != "led" && p[0] != "ram") return TextF(IDS_XPC_BAD_TEST, p[0].c_str());
        // Only led and ram take a value.
        if (p.size() == 2 && p[0] == "fpga") return usage;  // the FPGA test takes no value
        if (p.size() == 2 && !IsTestValue(p[1])) return TextF(IDS_XPC_BAD_TEST_VALUE, p[1].c_str());
        job.kind = Job::Kind::Test;
        job.test = p[0];
        if (p.size() == 2) job.testValue = p[1];
        return std::nullopt;
    }
    return TextF(IDS_XPC_UNKNOWN_SUB, sub.c_str());
}

int RunJob(CliContext& ctx, ExtraConsoleView& view, ExtraPage& page, const Job& job) {
    switch (job.kind) {
    case Job::Kind::Check: return Check(ctx, view, page);
    case Job::Kind::Transfer: return Transfer(ctx, view, page, job.changes);
    case Job::Kind::Errors: return ReadErrors(ctx, view, page);
    // Reset prints nothing; the exit status comes from the page's last result.
    case Job::Kind::Reset: page.Reset(); return Status(page);
    case Job::Kind::Boot: {
        // Counts unanswered questions before and after Boot. A rise means the page asked a
        // question nobody answered, and a hint is printed on stderr.
        const int unanswered = ctx.view.Unanswered();
        page.Boot(job.button, job.via);
        if (ctx.view.Unanswered() > unanswered) std::fputs(Text(IDS_XPC_VIA_HINT), stderr);
        return Status(page);
    }
    case Job::Kind::Display: return Display(ctx, view, page, job.large, job.keys);
    case Job::Kind::Test:
        if (job.test == "fpga") {
            page.FpgaTest();
        } else {
            // The value goes into the test text control. The result is read back from the same
            // control.
            view.SetText(xp::kTestText, job.testValue);
            if (job.test == "led") page.LedTest();
            else page.RamTest();
        }
        if (page.LastOk()) Print(ctx, TextF(IDS_XPC_TEST_RESULT, view.GetText(xp::kTestText).c_str()));
        return Status(page);
    }
    return kExitFailure;
}

int RunExtra(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.empty()) return UsageError(ctx);
    Job job;
    // Arguments are checked before the port, so an argument error is reported even when no port is
    // selected.
    if (const std::optional<std::string> problem = ParseJob(ctx, args, job)) return UsageError(ctx, *problem);
    if (ctx.app.port < 0) return UsageError(ctx, Text(IDS_CLI_NO_PORT));
    // A port above COM16 gets its own message.
    if (ctx.app.port >= kPortsWithExtraPage) return UsageError(ctx, Text(IDS_XPC_PORT_RANGE));

    NameStageBars(ctx.view);  // the wait for the adapter's announcement after a restart
    ExtraConsoleView view(ctx.view);
    // The page works through the capturing view, so the subcommands can read the combo items and
    // error lists it produced.
    ExtraPage page(view);
    // Shown must run before the job: it gives the combo boxes their items, which Transfer relies
    // on. Hidden follows after the job.
    page.Shown();
    const int rc = RunJob(ctx, view, page, job);
    page.Hidden();
    return rc;
}

}  // namespace
}  // namespace tv

namespace {
// Lets main keep the word after "--via" as its value; the list ends with nullptr.
constexpr const char* kExtraValueOptions[] = {"--via", nullptr};
}  // namespace

TV_CLI_COMMAND(extra, "extra", tv::IDS_XPC_SUMMARY, tv::IDS_XPC_USAGE, tv::RunExtra, kExtraValueOptions);
