// The manual choice of an OS file on the update page.
#include <gtest/gtest.h>

#include "os_fixture.h"
#include "strings.h"

namespace {

// The picture area a click must hit before the file dialog opens; the guard cases show the left
// and top edges count as inside, while the right edge (x = 110) does not.
const tv::Rect kPicture{10, 20, 110, 80};
const tv::Point kInside{50, 50};

// Fixture for the manual choice: Run queues one answer for the access-code prompt and one for the
// file dialog on the scripted view, then makes the choice.
class OsChoiceTest : public ostest::OsFolderTest {
protected:
    // Runs one choice with the access code and the file queued.
    void Run(const std::optional<std::string>& code, const std::optional<std::string>& file, tv::Point click = kInside,
             bool versionCheckEnabled = true) {
        // The view takes answers from these queues in order; the "code cancelled" case shows a
        // std::nullopt code acts as a cancelled prompt.
        view_.texts.push_back(code);
        view_.files.push_back(file);
        tv::ChooseOsFileManually(ctx_, view_, click, kPicture, versionCheckEnabled);
    }
    // The stored form: the folder as given, the name in lower case.
    std::string Lower(const std::string& name) { return Folder() + tv::ToLowerAscii(name); }
};

// Each case must stop before the file dialog and store nothing, except the corner case, which only
// reaches the dialog.
TEST_F(OsChoiceTest, GuardsBeforeTheFileDialog) {
    struct Case {
        const char* what;
        bool enabled;
        std::optional<std::string> code;
        tv::Point click;
        bool asksCode, asksFile;
    };
    const Case cases[] = {
        {"Versionscheck disabled", false, "50931", kInside, false, false},
        {"code cancelled", true, std::nullopt, kInside, true, false},
        {"wrong code", true, "50932", kInside, true, false},
        {"code with blank", true, "50931 ", kInside, true, false},
        {"outside the picture", true, "50931", {9, 50}, true, false},
        {"right edge is outside", true, "50931", {110, 50}, true, false},
        {"top-left corner is inside", true, "50931", {10, 20}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case, so an answer left queued by an earlier case cannot be taken by this one.
        view_ = {};
        ctx_ = {};
        Run(c.code, std::nullopt, c.click, c.enabled);
        // An empty queue means the code was asked for; with Versionscheck disabled it stays
        // queued. "50932" and "50931 " are both refused, so the code must match exactly, blank
        // included.
        EXPECT_EQ(view_.texts.empty(), c.asksCode);
        EXPECT_EQ(view_.fileRequests.size(), c.asksFile ? 1u : 0u);
        EXPECT_EQ(ctx_.osPath, "");
        EXPECT_TRUE(view_.messages.empty());
    }
}

TEST_F(OsChoiceTest, DialogStartsInTheOsFolderWithTheAdaptersKind) {
    struct Case {
        bool secondGen;
        uint8_t model;
        int filter;
    };
    // The dialog's filter list is numbered from 1 in its own order (Fennic 1, Draxel 2, Modrix 3,
    // Telvar 4, …). So model 5 (Telvar) gives 4, first generation always gives 1, and unknown
    // codes 0 and 12 fall back to 2.
    for (Case c : {Case{false, 4, 1}, Case{true, 1, 3}, Case{true, 2, 5}, Case{true, 3, 6}, Case{true, 4, 7},
                   Case{true, 5, 4}, Case{true, 6, 9}, Case{true, 7, 8}, Case{true, 0, 2}, Case{true, 12, 2}}) {
        view_ = {};
        ctx_.secondGenFamily = c.secondGen;
        ctx_.modelCode = c.model;
        // A stored path whose file does not exist is offered unchanged as the dialog's file name.
        ctx_.osPath = "/x/mpiv100.up2";
        Run("50931", std::nullopt);
        ASSERT_EQ(view_.fileRequests.size(), 1u);
        const tv::FileRequest& r = view_.fileRequests[0];
        EXPECT_EQ(r.filterIndex, c.filter) << int(c.model);
        EXPECT_EQ(r.directory, Folder());
        EXPECT_EQ(r.fileName, "/x/mpiv100.up2");
        EXPECT_EQ(r.defaultExt, "UP?");
        EXPECT_EQ(r.filter,
                  "Fennic|MPI*.UPD|Draxel-Kabel|MPI*.UP2|Modrix|MPI*.UPM|Telvar|MPI*.UPT|Pelcor|MPI*.UPP|Lanvor|MPI*.UPL|"
                  "Ketrel|MPI*.UPS|Tekkon|MPI*.UP7|Quintra-Kabel|MPI*.UP5||");
    }
    // The access code is asked for in the password dialog.
    EXPECT_EQ(view_.events.front(), "ask Passworteingabe");

    // The dialog is offered the file on disk that the stored path stands for.
    Touch("MPIV176.UP2");
    view_ = {};
    // With the file present, the lower-case stored path is offered as the name the file has on
    // disk.
    ctx_.osPath = Folder() + "mpiv176.up2";
    Run("50931", std::nullopt);
    ASSERT_EQ(view_.fileRequests.size(), 1u);
    EXPECT_EQ(view_.fileRequests[0].fileName, Folder() + "MPIV176.UP2");
}

TEST_F(OsChoiceTest, ChoiceChecks) {
    const char* notForDevice = "Betriebssystem ist nicht für das angeschloßene Gerät.";
    const char* wrongFennic = "Falsche Betriebssystemdatei ausgewählt für Fennic.";
    const char* wrongDraxel = "Falsche Betriebssystemdatei ausgewählt für Draxel - Kabel.";
    struct Case {
        const char* what;
        bool secondGen;
        uint8_t model;
        const char* options;
        const char* file;
        bool stored;
        const char* message;
        const char* logLine;
        bool familyAfter;
        uint8_t modelAfter;
    };
    // A file of another kind needs -BSCHANGE. Even then, crossing between Fennic and the
    // second-generation family is refused. A Telvar file for a Draxel cable is stored but keeps
    // model 0. Only -BSCHANGE together with -NOBSCHECK makes the family and model follow the file:
    // .UP7 gives 7, .UP5 gives 6, .UPD gives first generation.
    const Case cases[] = {
        {"own kind", true, 1, "", "MPIV176.UPM", true, nullptr, nullptr, true, 1},
        {"own kind, Fennic", false, 0, "", "mpiv176.upd", true, nullptr, nullptr, false, 0},
        {"other kind without -BSCHANGE", true, 1, "", "MPIV177.UP2", false, notForDevice, "BSCHANGE not allowed", true, 1},
        {"no known kind", true, 0, "", "firmware.bin", false, notForDevice, "BSCHANGE not allowed", true, 0},
        {"Fennic file for Draxel", true, 0, "-BSCHANGE", "MPIV176.UPD", false, wrongDraxel,
         "Draxel Kabel aber ein BS für Fennic ausgewählt", true, 0},
        {"Draxel file for Fennic", false, 0, "-BSCHANGE", "MPIV176.UP2", false, wrongFennic,
         "Fennic Kabel aber ein BS für Draxel Derivate ausgewählt", false, 0},
        {"Ketrel file for Fennic", false, 0, "-BSCHANGE", "MPIV176.UPS", false, wrongFennic,
         "Fennic Kabel aber ein BS für Draxel Derivate ausgewählt", false, 0},
        {"Telvar file for Draxel", true, 0, "-BSCHANGE", "MPIV176.UPT", true, nullptr, nullptr, true, 0},
        {"facts follow the file", true, 0, "-BSCHANGE -NOBSCHECK", "MPIV176.UP7", true, nullptr, nullptr, true, 7},
        {"to Quintra", false, 0, "-BSCHANGE -NOBSCHECK", "MPIV176.UP5", true, nullptr, nullptr, true, 6},
        {"to Fennic", true, 5, "-BSCHANGE -NOBSCHECK", "MPIV176.UPD", true, nullptr, nullptr, false, 0},
        {"-NOBSCHECK alone needs the own kind", true, 5, "-NOBSCHECK", "MPIV176.UPD", false, notForDevice,
         "BSCHANGE not allowed", true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_ = {};
        ctx_ = {};
        // Options go before "-BS=", which SetOptions keeps last.
        SetOptions(c.options);
        ctx_.secondGenFamily = c.secondGen;
        ctx_.modelCode = c.model;
        // No file is written here, so the checks work on the chosen name alone. Every name carries
        // 176, so each stored case shows V1.76.
        Run("50931", Folder() + c.file);
        // The stored form is the folder as given plus the name in lower case, even for a name
        // typed in upper case.
        EXPECT_EQ(ctx_.osPath, c.stored ? Lower(c.file) : "");
        if (c.stored) {
            EXPECT_EQ(ctx_.displayedFileVersion, "V1.76");
            EXPECT_EQ(view_.controlText[std::string(tv::upd::kFileVersion)], ctx_.displayedFileVersion);
        }
        if (c.message) {
            ASSERT_EQ(view_.messages.size(), 1u);
            EXPECT_EQ(view_.messages[0].text, c.message);
        } else {
            EXPECT_TRUE(view_.messages.empty());
        }
        // Only a refused choice writes a log line, and exactly one.
        EXPECT_EQ(ctx_.log, c.logLine ? std::vector<std::string>{c.logLine} : std::vector<std::string>{});
        EXPECT_EQ(ctx_.secondGenFamily, c.familyAfter);
        EXPECT_EQ(ctx_.modelCode, c.modelAfter);
    }
}

}  // namespace
