// The profile file: what is read from a hand-written file, and what saving keeps and writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "inifile.h"

namespace tv::test {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv-ini-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/Tolvane.ini";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Write(const std::string& bytes) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    std::string Read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir, path;
};

const std::string kBom = "\xEF\xBB\xBF";

// Written by hand: a byte-order mark, comments before and inside sections, quoted values, blanks
// around names and values, a line without '=', a section nobody knows.
const std::string kHandWritten = kBom +
    "; Tolvane settings\n"
    "[Settings]\n"
    "Language = 1\n"
    "# window as last closed\n"
    "WindowPos=\"1,1,0,0,0,0,10,10,200,200\"\n"
    "\n"
    "[Kommunikation]\n"
    "Telefon=\"0301 234\"\n"
    "Amtkennung=\" 0W \"\n"
    "Initialisierung=\"\"ATZ\"\"\n"
    "Abwahl=\"\n"
    "Notiz=Halle 3; Platz 2\n"
    "ohne Gleichheitszeichen\n"
    "; the modem type follows\n"
    "\n"
    "[Eigenes]\n"
    "Farbe=blau\n";

TEST_F(IniFileTest, HandWrittenFileIsReadAsTheProfileFunctionsReadItAndSavedUnchanged) {
    Write(kHandWritten);
    IniFile ini = IniFile::Load(path);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Settings", "Language", "1"},  // the mark does not hide the first section
        {"settings", "LANGUAGE", "1"},
        {"Settings", "WindowPos", "1,1,0,0,0,0,10,10,200,200"},
        {"Kommunikation", "Telefon", "0301 234"},
        {"Kommunikation", "Amtkennung", " 0W "},
        {"Kommunikation", "Initialisierung", "\"ATZ\""},  // one pair only
        {"Kommunikation", "Abwahl", "\""},                // a lone quote is no pair
        {"Kommunikation", "Notiz", "Halle 3; Platz 2"},
        {"Kommunikation", "ohne Gleichheitszeichen", std::nullopt},
        {"Eigenes", "Farbe", "blau"},
        {"Settings", "; Tolvane settings", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.Get(c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(ini.GetInt("Settings", "Language", 0), 1);
    EXPECT_EQ(ini.Keys("Kommunikation"),
              (std::vector<std::string>{"Telefon", "Amtkennung", "Initialisierung", "Abwahl", "Notiz"}));

    // Values set to what they already are leave their lines alone.
    ini.Set("Kommunikation", "Telefon", "0301 234");
    ini.SetInt("Settings", "Language", 1);
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(Read(), kHandWritten);

    // A changed value rewrites its own line only; a new key follows the section's last entry; a
    // new section ends the file.
    ini.Set("Kommunikation", "Telefon", "0301 999");
    ini.Set("Kommunikation", "MFV", "1");
    ini.Set("Ports", "COM1", "/dev/ttyUSB0");
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(Read(), kBom +
                          "; Tolvane settings\n"
                          "[Settings]\n"
                          "Language = 1\n"
                          "# window as last closed\n"
                          "WindowPos=\"1,1,0,0,0,0,10,10,200,200\"\n"
                          "\n"
                          "[Kommunikation]\n"
                          "Telefon=0301 999\n"
                          "Amtkennung=\" 0W \"\n"
                          "Initialisierung=\"\"ATZ\"\"\n"
                          "Abwahl=\"\n"
                          "Notiz=Halle 3; Platz 2\n"
                          "MFV=1\n"
                          "ohne Gleichheitszeichen\n"
                          "; the modem type follows\n"
                          "\n"
                          "[Eigenes]\n"
                          "Farbe=blau\n"
                          "[Ports]\n"
                          "COM1=/dev/ttyUSB0\n"
                          "\n");
}

// Whatever a value holds, it reads back as written, and it stays on its own line.
TEST_F(IniFileTest, ValuesReadBackAsSetAndNeverBreakALine) {
    struct Case {
        std::string value;
        std::string line;  // as it stands in the file
        std::string read;  // as read back
    };
    const Case cases[] = {
        {"ATZ", "K=ATZ", "ATZ"},
        {"", "K=", ""},
        {" 0W", "K=\" 0W\"", " 0W"},
        {"0W\t", "K=\"0W\t\"", "0W\t"},
        {"\"q\"", "K=\"\"q\"\"", "\"q\""},
        {"a\"b", "K=a\"b", "a\"b"},
        {"\"", "K=\"", "\""},
        // A line break would end the value and start a line of its own (a key, a section such
        // as [Ports] naming another device): each CR and LF becomes a blank.
        {"123\n[Ports]\nCOM1=/dev/ttyS0", "K=123 [Ports] COM1=/dev/ttyS0", "123 [Ports] COM1=/dev/ttyS0"},
        {"ATZ\r\n", "K=\"ATZ  \"", "ATZ  "},
        {"\rx", "K=\" x\"", " x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        IniFile ini;
        ini.Set("S", "K", c.value);
        ASSERT_TRUE(ini.Save(path));
        EXPECT_EQ(Read(), "[S]\n" + c.line + "\n\n");
        IniFile back = IniFile::Load(path);
        EXPECT_EQ(back.Get("S", "K"), c.read);
        EXPECT_EQ(back.Keys("S"), (std::vector<std::string>{"K"}));
        EXPECT_FALSE(back.Get("Ports", "COM1"));
    }
    IniFile ini;  // names too
    ini.Set("A\nB", "K\r\n[X]", "v");
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(Read(), "[A B]\nK  [X]=v\n\n");
}

// A file written with CR LF keeps its line ends, also on the lines that change.
TEST_F(IniFileTest, CrLfFileKeepsItsLineEnds) {
    Write("[Settings]\r\nLanguage=0\r\n; note\r\n");
    IniFile ini = IniFile::Load(path);
    EXPECT_EQ(ini.GetInt("Settings", "Language", 7), 0);
    ini.SetInt("Settings", "Language", 1);
    ini.Set("Settings", "WindowPos", "");
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(Read(), "[Settings]\r\nLanguage=1\r\nWindowPos=\r\n; note\r\n");
}

// Repeated names: the first section and the first key count, the others are kept.
TEST_F(IniFileTest, FirstOfRepeatedNamesCounts) {
    const std::string text = "[S]\nK=1\nK=2\n[s]\nK=3\nL=4\n";
    Write(text);
    IniFile ini = IniFile::Load(path);
    EXPECT_EQ(ini.Get("S", "K"), "1");
    EXPECT_FALSE(ini.Get("S", "L"));
    ini.Set("S", "K", "5");
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(Read(), "[S]\nK=5\nK=2\n[s]\nK=3\nL=4\n");
}

TEST_F(IniFileTest, MissingOrOversizedFileIsAnEmptyProfile) {
    EXPECT_TRUE(IniFile::Load(dir + "/none.ini").Keys("Settings").empty());
    Write("[Settings]\nLanguage=1\n" + std::string(2 << 20, ';'));
    EXPECT_FALSE(IniFile::Load(path).Get("Settings", "Language"));
}

}  // namespace
}  // namespace tv::test
