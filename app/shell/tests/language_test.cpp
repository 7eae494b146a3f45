// Language libraries: the built TolvaneGER.so / TolvaneENG.so and what happens when one is missing.
#include <filesystem>

#include "inifile.h"
#include "main_dialog_logic.h"
#include "shell_fixture.h"
#include "strings.h"

namespace tv::test {
namespace {

using LanguageTest = ShellTest;

TEST_F(LanguageTest, SwitchesBetweenTheBuiltLibraries) {
    ASSERT_EQ(app.LoadLanguage(1), 1);
    EXPECT_EQ(app.language, 1);
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIRECT");
    EXPECT_EQ(app.helpFile, std::string(TOLVANE_BIN_DIR) + "/TolvaneENG.HLP");
    const char* english = Text(IDS_ACCESS_CANCEL);

    ASSERT_EQ(app.LoadLanguage(0), 1);
    EXPECT_EQ(app.language, 0);
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIREKT");
    EXPECT_EQ(app.helpFile, std::string(TOLVANE_BIN_DIR) + "/TolvaneGER.HLP");
    // A text taken before the change stays readable after the English library is released.
    EXPECT_STREQ(english, "Cancel");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(LanguageTest, LanguageFromSettingsIsLoaded) {
    WriteConfig("[Settings]\nLanguage=1\n");
    app.LoadSettings();
    EXPECT_EQ(app.language, 1);
    EXPECT_STREQ(Text(IDS_VERSION_FILE_MISSING), "Version file not found.");
}

TEST_F(LanguageTest, MissingGermanLibraryKeepsBuiltInTextsWithMessage) {
    ASSERT_EQ(app.LoadLanguage(1), 1);  // English in use, then German is asked for but missing
    app.languageFolder = home;
    EXPECT_EQ(app.LoadLanguage(0), 0);
    EXPECT_EQ(app.language, 0);
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIREKT");
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "Fehler beim laden der Deutschen-Sprach-DLL");
    EXPECT_EQ(view.messages[0].icon, Icon::Stop);
}

TEST_F(LanguageTest, MissingEnglishLibraryKeepsCurrentTexts) {
    ASSERT_EQ(app.LoadLanguage(1), 1);
    app.languageFolder = home;
    EXPECT_EQ(app.LoadLanguage(1), 0);  // English still in use, the message in English
    EXPECT_EQ(app.language, 1);
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIRECT");
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "Error loading the English language DLL");
    EXPECT_EQ(view.messages[0].icon, Icon::Stop);

    app.Reset();  // built-in German: the message in German, the language stays German
    app.view = &view;
    app.languageFolder = home;
    EXPECT_EQ(app.LoadLanguage(1), 0);
    EXPECT_EQ(app.language, 0);
    EXPECT_EQ(view.messages.back().text, "Fehler beim laden der Englischen-Sprach-DLL");
}

// The run falls back to German; the stored choice survives the save, with or without the discard
// flag, and also after the language page handed its (German) choice back.
TEST_F(LanguageTest, StoredEnglishWithoutLibraryStartsGermanAndKeepsTheChoice) {
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        app.Reset();
        app.view = &view;
        view.messages.clear();
        app.languageFolder = home;
        WriteConfig("[Settings]\nLanguage=1\n");
        app.LoadSettings();
        EXPECT_EQ(app.language, 0);
        EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIREKT");
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, "Fehler beim laden der Englischen-Sprach-DLL");
        // The language page shows German: no change to ask about on closing.
        EXPECT_FALSE(SettingsChanged(app, {0, "", 2, "19.2kBaud"}, IniFile::Load(config)));
        app.language = 0;  // the language page's choice
        app.discard = discard;
        app.SaveSettings();
        EXPECT_NE(ConfigText().find("\nLanguage=1\n"), std::string::npos) << ConfigText();
    }
    // A library that loads later ends the fallback: the language in use is stored.
    app.languageFolder.clear();
    app.discard = false;
    ASSERT_EQ(app.LoadLanguage(0), 1);
    app.SaveSettings();
    EXPECT_NE(ConfigText().find("\nLanguage=0\n"), std::string::npos);
}

// The program folder holds data; the language libraries and help files stay beside the executable.
TEST_F(LanguageTest, LibrariesLoadBesideTheExecutableWhateverTheProgramFolder) {
    UseTempHome();
    ASSERT_EQ(app.LoadLanguage(1), 1);
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIRECT");
    EXPECT_EQ(app.helpFile, std::string(TOLVANE_BIN_DIR) + "/TolvaneENG.HLP");
    ASSERT_EQ(app.LoadLanguage(0), 1);
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIREKT");
    WriteConfig("[Settings]\nLanguage=1\n");
    app.LoadSettings();
    EXPECT_EQ(app.language, 1);
    EXPECT_TRUE(view.messages.empty());
}

// A file of the library's name that is no library, and a library without the table symbol.
TEST_F(LanguageTest, BrokenLibraryFilesAreRefused) {
    app.languageFolder = home;
    WriteFile(home + "TolvaneGER.so", "not a shared object");
    std::filesystem::copy_file(std::string(TOLVANE_BIN_DIR) + "/libportlin.so", home + "TolvaneENG.so");
    EXPECT_EQ(app.LoadLanguage(0), 0);
    EXPECT_EQ(app.LoadLanguage(1), 0);
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[0].text, "Fehler beim laden der Deutschen-Sprach-DLL");
    EXPECT_EQ(view.messages[1].text, "Fehler beim laden der Englischen-Sprach-DLL");
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIREKT");
}

TEST_F(LanguageTest, UnknownIndexIsRefusedWithoutChange) {
    EXPECT_EQ(app.LoadLanguage(2), 0);
    EXPECT_EQ(app.LoadLanguage(-1), 0);
    EXPECT_EQ(app.language, 0);
    WriteConfig("[Settings]\nLanguage=7\n");
    app.LoadSettings();  // read as German
    EXPECT_EQ(app.language, 0);
    EXPECT_TRUE(view.messages.empty());
}

}  // namespace
}  // namespace tv::test
