// The main window's rules apart from the widgets: tabs by option, the "Direkt" switch, the check
// for changed settings and the model list of the "about" box.
#include "main_dialog_logic.h"

#include <gtest/gtest.h>

#include "inifile.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

// Each test starts from the shared App() object after Reset and resets it again at the end, so no
// command line, timeout or language set here carries over into the next test.
class MainDialogLogicTest : public ::testing::Test {
protected:
    void SetUp() override { App().Reset(); }
    void TearDown() override { App().Reset(); }
};

// Maps each tab's string id to its current text, so the expectations below compare the labels as
// shown with the built-in texts.
std::vector<std::string> TabTexts(const std::vector<TabEntry>& tabs) {
    std::vector<std::string> out;
    for (const TabEntry& t : tabs) out.push_back(Text(t.textId));
    return out;
}

TEST_F(MainDialogLogicTest, TabsFollowTheOptions) {
    // These tabs appear on every non-production command line; the tabs brought in by options are
    // appended after them.
    const std::vector<std::string> normal = {"Schnittstelle", "&Update", "&Teleservice", "Spr&ache", "Tu&ning"};
    struct Case {
        const char* commandLine;
        std::vector<std::string> extra;
    } cases[] = {
        {"", {}},
        {"-c- ZR", {"&Multi"}},
        {"-Quintra", {"Quintra"}},
        {"-Quintra -c- ZR", {"&Multi", "Quintra"}},
        {"-c-ZR -quintra", {}},  // options are exact, case-sensitive substrings
    };
    for (const Case& c : cases) {
        App().commandLine = c.commandLine;
        std::vector<std::string> expected = normal;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(TabTexts(MainTabs(App())), expected) << c.commandLine;
        // None of these lines holds the production option, so the normal tabs are expected each
        // time.
        EXPECT_FALSE(ProductionMode(App()));
    }
    std::vector<TabEntry> tabs = MainTabs(App());
    // The third tab ("&Teleservice") carries the phone-book menu, and the fourth ("Spr&ache")
    // shows the language page.
    EXPECT_EQ(tabs[2].menu, MenuKind::PhoneBook);
    EXPECT_EQ(tabs[3].page, PageKind::Language);

    App().commandLine = "x-LAGERy -c- ZR -Quintra";  // also inside another word
    // Production mode replaces every other tab with the single stock-update page, even though "-c-
    // ZR" and "-Quintra" are also present.
    ASSERT_TRUE(ProductionMode(App()));
    tabs = MainTabs(App());
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].page, PageKind::Production);
    EXPECT_STREQ(Text(tabs[0].textId), "LagerUpdate");
    EXPECT_EQ(tabs[0].menu, MenuKind::None);
}

TEST_F(MainDialogLogicTest, DirectButtonTogglesTheTimeOuts) {
    App().charTimeout = 0;  // not yet settled: the first press sets the direct values
    // The first press returns the label of the mode it switched to, here direct, with a 2000
    // character timeout and a 60000 long timeout.
    EXPECT_EQ(ToggleDirect(App()), IDS_MAIN_DIRECT);
    EXPECT_EQ(App().charTimeout, 2000);
    EXPECT_EQ(App().longTimeout, 60000);
    // The second press switches to the remote values: 60000 for a character and 100000 for the
    // long timeout.
    EXPECT_EQ(ToggleDirect(App()), IDS_MAIN_TELE);
    EXPECT_EQ(App().charTimeout, 60000);
    EXPECT_EQ(App().longTimeout, 100000);
    EXPECT_EQ(DirectButtonText(App()), IDS_MAIN_TELE);
    EXPECT_EQ(ToggleDirect(App()), IDS_MAIN_DIRECT);
    EXPECT_EQ(App().charTimeout, 2000);
    EXPECT_EQ(App().longTimeout, 60000);
    EXPECT_EQ(DirectButtonText(App()), IDS_MAIN_DIRECT);
}

TEST_F(MainDialogLogicTest, TitleWithAndWithoutSuffix) {
    EXPECT_EQ(MainTitle(), "Tolvane V3.38");
    // A suffix is joined to the title with a single blank.
    EXPECT_EQ(MainTitle("Draxel V 1.76"), "Tolvane V3.38 Draxel V 1.76");
}

TEST_F(MainDialogLogicTest, BoxTexts) {
    EXPECT_EQ(BaudFromBoxText("38.4kBaud"), 38400);
    EXPECT_EQ(BaudFromBoxText("57.6kBaud"), 57600);
    EXPECT_EQ(BaudFromBoxText("19.2kBaud"), 19200);
    // A text that is not one of the three known rates, like an empty box, gives 19200.
    EXPECT_EQ(BaudFromBoxText("09.6kBaud"), 19200);
    EXPECT_EQ(BaudFromBoxText(""), 19200);
    // Only a "COM" text gives its number; an empty box or any other device name gives 0.
    EXPECT_EQ(PortNumberFromBoxText("COM12"), 12);
    EXPECT_EQ(PortNumberFromBoxText(""), 0);
    EXPECT_EQ(PortNumberFromBoxText("LPT1"), 0);
}

TEST_F(MainDialogLogicTest, SettingsChangedComparesEachPageValueWithTheStoredOne) {
    IniFile stored;
    stored.SetInt("Settings", "Language", 1);
    stored.SetInt("Kommunikation", "Schnittstelle", 2);
    stored.SetInt("Kommunikation", "TSVersion", 0);
    stored.Set("Kommunikation", "Baudrate", "38400");
    // The field order is language, port box text, Tele-Service answer, rate box text. "COM3"
    // counts as the same as the stored index 2, so the index is the COM number minus 1.
    const PageValues same{1, "COM3", 0, "38.4kBaud"};
    EXPECT_FALSE(SettingsChanged(App(), same, stored));

    struct Case {
        const char* what;
        PageValues values;
    } cases[] = {
        {"language", {0, "COM3", 0, "38.4kBaud"}},
        {"port", {1, "COM4", 0, "38.4kBaud"}},
        {"empty port box", {1, "", 0, "38.4kBaud"}},
        {"Tele-Service answer", {1, "COM3", 2, "38.4kBaud"}},
        {"rate", {1, "COM3", 0, "57.6kBaud"}},
    };
    for (const Case& c : cases) EXPECT_TRUE(SettingsChanged(App(), c.values, stored)) << c.what;

    App().commandLine = "-LAGER";  // never in production mode
    // With the production option set, none of the changed pages counts as a change.
    for (const Case& c : cases) EXPECT_FALSE(SettingsChanged(App(), c.values, stored)) << c.what;
}

TEST_F(MainDialogLogicTest, SettingsChangedUsesTheDefaultsOfMissingKeys) {
    IniFile empty;  // Language 0, Schnittstelle -1 (box empty), TSVersion 2, Baudrate "19200"
    EXPECT_FALSE(SettingsChanged(App(), {0, "", 2, "19.2kBaud"}, empty));
    // "09.6kBaud" is read as 19200 and so matches the default Baudrate.
    EXPECT_FALSE(SettingsChanged(App(), {0, "", 2, "09.6kBaud"}, empty));
    // COM1 is index 0, which differs from the default of -1.
    EXPECT_TRUE(SettingsChanged(App(), {0, "COM1", 2, "19.2kBaud"}, empty));
}

TEST_F(MainDialogLogicTest, AboutListHasEveryModelInOrderWithItsKindsVersion) {
    std::vector<int> kinds;
    // The callback gets each model's kind and returns its version text; the kinds are recorded so
    // the order of the calls can be checked.
    std::string list = AboutModelList([&](int kind) {
        kinds.push_back(kind);
        return "V" + std::to_string(kind);
    });
    // The Fennic line shows "V-1", so kAboutFennicKind is -1 here. Kind 0 is asked for twice, once
    // for each cable entry.
    EXPECT_EQ(kinds, (std::vector<int>{kAboutFennicKind, 0, 7, 0, 6, 1, 5, 3, 4}));
    EXPECT_EQ(list,
              "\nFennic\t\tV-1\nDraxel-Kabel\t\tV0\nTekkon\t\t\tV7\nSulvio-Kabel\t\tV0\nQuintra-Kabel\t\tV6"
              "\nModrix\t\tV1\nTelvar\t\tV5\nLanvor\t\tV3\nKetrel\t\t\tV4");
}

}  // namespace
}  // namespace tv
