// Settings: the stored file, its defaults and the rules applied when reading and writing it.
#include "shell_fixture.h"
#include "strings.h"

namespace tv::test {
namespace {

using SettingsTest = ShellTest;

// Every key of the settings table with its default, in the order they are written.
const char* const kDefaultFile =
    "[Settings]\n"
    "Language=0\n"
    "WindowPos=0,0,0,0,0,0,0,0,0,0\n"
    "\n"
    "[Kommunikation]\n"
    "Schnittstelle=-1\n"
    "TSVersion=2\n"
    "Baudrate=19200\n"
    "Abwahl=ATH\n"
    "Amtkennung=\n"
    "Initialisierung=&FE0L1M1Q0V1&C1S0=0\n"
    "Telefon=\n"
    "Freizeichen=0\n"
    "MFV=0\n"
    "AnrufModemTyp=0\n"
    "\n";

// With no settings file, loading gives the table defaults, and saving writes every key in table
// order.
TEST_F(SettingsTest, MissingFileGivesDefaultsAndIsWrittenWithEveryKey) {
    app.LoadSettings();
    EXPECT_EQ(app.language, 0);
    EXPECT_EQ(app.port, -1);
    EXPECT_EQ(app.tsVersion, 2);
    EXPECT_EQ(app.linkBaud, 19200);
    // Without a WindowPos key the placement stays unset.
    EXPECT_FALSE(app.windowPos.valid);
    EXPECT_EQ(app.modem.hangUp, "ATH");
    EXPECT_EQ(app.modem.init, "&FE0L1M1Q0V1&C1S0=0");
    EXPECT_TRUE(app.multiUpdate.empty());
    EXPECT_TRUE(view.messages.empty());  // the German library loaded from the program folder
    app.SaveSettings();
    // The written file matches kDefaultFile byte for byte, including the blank line after each
    // section.
    EXPECT_EQ(ConfigText(), kDefaultFile);
}

// A file holding every key (and sections of others) comes back byte for byte.
TEST_F(SettingsTest, StoredFileSurvivesARunUnchanged) {
    // Besides every key of the table, this file also holds the [MultiUpdate] section and a [Ports]
    // section that the settings code does not read.
    const std::string stored =
        "[Settings]\n"
        "Language=0\n"
        "WindowPos=1,3,-1,-1,-8,-31,100,120,740,660\n"
        "\n"
        "[Kommunikation]\n"
        "Schnittstelle=4\n"
        "TSVersion=1\n"
        "Baudrate=38400\n"
        "Abwahl=ATH0\n"
        "Amtkennung=0W\n"
        "Initialisierung=ATZ\n"
        "Telefon=0301234567\n"
        "Freizeichen=1\n"
        "MFV=1\n"
        "AnrufModemTyp=2\n"
        "\n"
        "[MultiUpdate]\n"
        "LOGDir=/var/log/tolvane/\n"
        "Slots=12\n"
        "Station=Halle 3; Platz 2\n"
        "\n"
        "[Ports]\n"
        "COM1=/dev/ttyUSB4\n"
        "\n";
    WriteConfig(stored);
    app.LoadSettings();
    EXPECT_EQ(app.port, 4);
    EXPECT_EQ(app.tsVersion, 1);
    EXPECT_EQ(app.linkBaud, 38400);
    const WindowPlacement& w = app.windowPos;
    EXPECT_TRUE(w.valid);
    // The first two WindowPos fields are read as unsigned and the other eight as signed, so -1 and
    // -31 arrive unchanged.
    EXPECT_EQ(w.flags, 1u);
    EXPECT_EQ(w.showCmd, 3u);
    EXPECT_EQ(w.minX, -1);
    EXPECT_EQ(w.maxY, -31);
    EXPECT_EQ(w.left, 100);
    EXPECT_EQ(w.bottom, 660);
    EXPECT_EQ(app.modem.hangUp, "ATH0");
    EXPECT_EQ(app.modem.outsideLine, "0W");
    EXPECT_EQ(app.modem.init, "ATZ");
    EXPECT_EQ(app.modem.phone, "0301234567");
    EXPECT_EQ(app.modem.dialTone, 1);
    EXPECT_EQ(app.modem.toneDialling, 1);
    EXPECT_EQ(app.modem.callModemType, 2);
    EXPECT_EQ(app.multiUpdateLogDir, "/var/log/tolvane/");
    // All three MultiUpdate keys, LOGDir included, are kept as pairs in file order, so index 2 is
    // Station.
    ASSERT_EQ(app.multiUpdate.size(), 3u);
    // A ';' inside a value is kept as part of the value.
    EXPECT_EQ(app.multiUpdate[2].second, "Halle 3; Platz 2");
    app.SaveSettings();
    // Both the unread [Ports] section and the MultiUpdate pairs are written back exactly as they
    // were stored.
    EXPECT_EQ(ConfigText(), stored);
}

// Edited by hand: a byte-order mark before the first section, comments, quoted values. A run reads
// the values without their quotes and writes the file back as it was.
TEST_F(SettingsTest, HandWrittenFileWithCommentsQuotesAndMarkSurvivesARun) {
    const std::string stored =
        "\xEF\xBB\xBF[Settings]\n"
        "; 1 = English\n"
        "Language=1\n"
        "WindowPos=\"1,3,-1,-1,-8,-31,100,120,740,660\"\n"
        "\n"
        "[Kommunikation]\n"
        "; COM5\n"
        "Schnittstelle=4\n"
        "TSVersion=1\n"
        "Baudrate=\"38400\"\n"
        "Abwahl=ATH\n"
        "Amtkennung=\"0W\"\n"
        "Initialisierung=&FE0L1M1Q0V1&C1S0=0\n"
        "Telefon=\"0301 234\"\n"
        "Freizeichen=0\n"
        "MFV=0\n"
        "AnrufModemTyp=0\n"
        "# Ende\n";
    WriteConfig(stored);
    app.LoadSettings();
    // The comment lines before the keys do not stop them from being read.
    EXPECT_EQ(app.language, 1);
    EXPECT_TRUE(app.windowPos.valid);
    EXPECT_EQ(app.windowPos.bottom, 660);
    EXPECT_EQ(app.port, 4);
    // The quoted "38400" is still parsed as a number once its quotes are removed.
    EXPECT_EQ(app.linkBaud, 38400);
    EXPECT_EQ(app.modem.outsideLine, "0W");
    EXPECT_EQ(app.modem.phone, "0301 234");
    app.SaveSettings();
    EXPECT_EQ(ConfigText(), stored);

    app.modem.phone = "0301\n[Ports]\nCOM1=/dev/ttyS0";  // a line break can't reach the file
    app.SaveSettings();
    // Each line break is replaced by a blank, so the text stays on the Telefon line.
    EXPECT_NE(ConfigText().find("\nTelefon=0301 [Ports] COM1=/dev/ttyS0\n"), std::string::npos);
    // Because of that, no new [Ports] section appears in the file.
    EXPECT_EQ(ConfigText().find("\n[Ports]"), std::string::npos);
}

TEST_F(SettingsTest, StoredPortIndexRule) {
    struct Case {
        const char* stored;
        int16_t read;
        const char* written;
    };
    // 16 is the highest index that is accepted. 17 is above it and is read and written as -1, like
    // an explicit -1.
    const Case cases[] = {
        {"17", -1, "-1"}, {"-1", -1, "-1"}, {"16", 16, "16"}, {"0", 0, "0"}, {"15", 15, "15"},
        {"65536", -1, "-1"},  // must not wrap into the 16-bit index 0
        {"-2", -1, "-1"},     // no port index either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The file holds only this key; every other setting takes its default.
        WriteConfig(std::string("[Kommunikation]\nSchnittstelle=") + c.stored + "\n");
        app.LoadSettings();
        EXPECT_EQ(app.port, c.read);
        app.SaveSettings();
        EXPECT_NE(ConfigText().find(std::string("\nSchnittstelle=") + c.written + "\n"), std::string::npos);
    }
}

TEST_F(SettingsTest, BaudrateIsReadAsNumberAndWrittenWithLd) {
    struct Case {
        const char* stored;
        int32_t read;
    };
    // strtol skips leading blanks and stops at the first non-digit, so "  9600 baud" gives 9600.
    // "-5" is taken as it is. "fast" and "" contain no number and leave the rate unchanged.
    const Case cases[] = {{"57600", 57600}, {"  9600 baud", 9600}, {"-5", -5}, {"fast", 19200}, {"", 19200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The rate is reset before each case because a value without a number keeps whatever rate
        // was there, which would otherwise be the previous case's.
        app.linkBaud = 19200;
        WriteConfig(std::string("[Kommunikation]\nBaudrate=") + c.stored + "\n");
        app.LoadSettings();
        EXPECT_EQ(app.linkBaud, c.read);
        app.SaveSettings();
        // Whatever was read is written back as a plain decimal number.
        EXPECT_NE(ConfigText().find("\nBaudrate=" + std::to_string(c.read) + "\n"), std::string::npos);
    }
}

TEST_F(SettingsTest, WindowPosIsWrittenBackAsRead) {
    struct Case {
        const char* stored;
        const char* written;
    };
    const Case cases[] = {
        {"", "0,0,0,0,0,0,0,0,0,0"},
        {"2,1,-32000,-32000,-1,-1,22,33,1044,797", "2,1,-32000,-32000,-1,-1,22,33,1044,797"},
        {"0,1", "0,1,0,0,0,0,0,0,0,0"},  // what can be parsed, the rest zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteConfig(std::string("[Settings]\nWindowPos=") + c.stored + "\n");
        app.LoadSettings();
        app.SaveSettings();
        EXPECT_NE(ConfigText().find(std::string("\nWindowPos=") + c.written + "\n"), std::string::npos);
    }
}

// Declined changes: the stored values are written back, not the changed ones.
TEST_F(SettingsTest, DiscardFlagWritesStoredValuesBack) {
    const std::string stored =
        "[Settings]\nLanguage=0\nWindowPos=1,1,0,0,0,0,10,10,200,200\n\n"
        "[Kommunikation]\nSchnittstelle=2\nTSVersion=0\nBaudrate=115200\nAbwahl=ATH\nAmtkennung=\n"
        "Initialisierung=&FE0L1M1Q0V1&C1S0=0\nTelefon=112\nFreizeichen=0\nMFV=0\nAnrufModemTyp=0\n\n";
    WriteConfig(stored);
    app.LoadSettings();
    // The changes touch both sections and the placement, so discarding has to restore all of them.
    app.port = 7;
    app.linkBaud = 9600;
    app.tsVersion = 1;
    app.windowPos.left = 500;
    app.modem.phone = "999";
    app.discard = true;
    app.SaveSettings();
    // Because discard is set, every changed value is replaced by the stored one and the file stays
    // exactly as it was.
    EXPECT_EQ(ConfigText(), stored);
    EXPECT_EQ(app.port, 2);  // the stored values are back in the object too

    app.discard = false;  // without the flag the changes are kept
    app.port = 7;
    app.SaveSettings();
    // The changed port reaches the file once discard is cleared.
    EXPECT_NE(ConfigText().find("\nSchnittstelle=7\n"), std::string::npos);
}

TEST_F(SettingsTest, FailedSaveIsReported) {
    // A regular file named "plain" takes the place of the settings file's folder, so the save
    // cannot create the file.
    WriteFile(dir + "/plain", "");
    const std::string blocked = dir + "/plain/Tolvane.ini";  // its folder is a file
    // This overrides the fixture's TOLVANE_CONFIG for this test; the next SetUp sets it again.
    setenv("TOLVANE_CONFIG", blocked.c_str(), 1);
    app.SaveSettings();
    ASSERT_EQ(view.messages.size(), 1u);
    // rfind with position 0 checks for a prefix: the text begins with the message and path, and
    // the system's error text follows.
    EXPECT_EQ(view.messages[0].text.rfind("Die Einstellungen konnten nicht gespeichert werden: " + blocked, 0), 0u);
    EXPECT_EQ(view.messages[0].icon, Icon::Exclamation);
}

TEST_F(SettingsTest, ShutDownSavesSettingsAndRestoresBuiltInTexts) {
    // Language 1 makes LoadSettings load the English library from the bin folder, which the
    // fixture uses as program folder.
    WriteConfig("[Settings]\nLanguage=1\n");
    app.LoadSettings();
    ASSERT_EQ(app.language, 1);
    // While the English table is installed, the access text is the English one.
    ASSERT_STREQ(Text(IDS_ACCESS_DIRECT), "DIRECT");
    app.port = 3;
    // ShutDown saves the current values before it drops the loaded table.
    app.ShutDown();
    EXPECT_NE(ConfigText().find("\nSchnittstelle=3\n"), std::string::npos);
    EXPECT_NE(ConfigText().find("\nLanguage=1\n"), std::string::npos);
    // After shutdown the built-in German text is back.
    EXPECT_STREQ(Text(IDS_ACCESS_DIRECT), "DIREKT");
    EXPECT_TRUE(app.helpFile.empty());
}

}  // namespace
}  // namespace tv::test
