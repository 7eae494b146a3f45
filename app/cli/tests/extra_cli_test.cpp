// tolvane-cli extra run as a user runs it, against a simulated adapter owned by this test process:
// the page's fields, a transfer, the error list, the boot setting, the display and the tests, and
// calls that are refused before anything is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lorvek_sim.h"
#include "run_program.h"

namespace {

using Result = tv::test::ProgramResult;
using Bytes = std::vector<uint8_t>;

constexpr const char* kScale = "10";  // the program's and the simulator's time-outs shrink alike

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Hex(const Bytes& b) {
    std::string s;
    char two[4];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02X ", v);
        s += two;
    }
    return s;
}

// The request telegrams of one kind: 01 55 letter ...
std::vector<Bytes> Telegrams(const lorvek::Simulator& sim, uint8_t letter) {
    std::vector<Bytes> out;
    for (const Bytes& t : sim.ReceivedTelegrams())
        if (t.size() >= 3 && t[0] == 0x01 && t[1] == 0x55 && t[2] == letter) out.push_back(t);
    return out;
}

// Settings writes (01 55 46 57 ...).
std::vector<Bytes> SettingsWrites(const lorvek::Simulator& sim) {
    std::vector<Bytes> out;
    for (const Bytes& t : Telegrams(sim, 0x46))
        if (t.size() > 3 && t[3] == 0x57) out.push_back(t);
    return out;
}

const Bytes kSettingsRead = {0x01, 0x55, 0x46, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kRestart = {0x01, 0x55, 0x21, 0x00, 0x00, 0x00, 0x00};

class ExtraCli : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TOLVANE_TIME_SCALE", kScale, 1);  // before the simulator reads it
        char tmpl[] = "/tmp/tv-extra-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (sim) sim->Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    lorvek::Simulator& Start(bool largeDisplay = false) {
        lorvek::Config c;
        c.model = lorvek::Model::Draxel;
        c.version = "1.76";
        c.largeDisplay = largeDisplay;
        c.receiveTimeoutMs = 2000;
        if (sim) sim->Stop();
        sim = std::make_unique<lorvek::Simulator>(c);
        EXPECT_TRUE(sim->Start());
        return *sim;
    }

    // `tolvane-cli --port COM1 --direct extra ARGS` with stdin from /dev/null and only our variables.
    Result Run(std::vector<std::string> args) {
        std::vector<std::string> argv = {TOLVANE_CLI, "--port", "COM1", "--direct", "extra"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"TOLVANE_CONFIG=" + dir + "/Tolvane.ini", "TOLVANE_HOME=" TOLVANE_BIN_DIR,
                                        "TOLVANE_PORTS=COM1=" + sim->SlavePath(), "HOME=" + dir,
                                        "XDG_RUNTIME_DIR=" + dir, "PATH=/usr/bin:/bin",
                                        std::string("TOLVANE_TIME_SCALE=") + kScale};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        return tv::test::RunProgram(std::move(argv), std::move(env), dir);
    }

    std::string dir;
    std::unique_ptr<lorvek::Simulator> sim;
};

// Every wrong call ends with status 2 and its reason before the port is even opened.
TEST_F(ExtraCli, WrongCallsSendNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;  // on stderr
    };
    const Case cases[] = {
        {{}, "Aufruf: tolvane-cli"},
        {{"tune"}, "Unbekannter Unterbefehl: tune"},
        {{"check", "now"}, "tolvane-cli extra check"},
        {{"errors", "--large"}, "tolvane-cli extra errors"},
        {{"reset", "--via", "usb"}, "tolvane-cli extra reset"},
        {{"check", "--fast"}, "Unbekannte Option: --fast"},
        {{"transfer", "wait"}, "Einstellung nicht in der Form FELD=WERT: wait"},
        {{"transfer", "=5"}, "Einstellung nicht in der Form FELD=WERT: =5"},
        {{"transfer", "speed=5"}, "Unbekanntes Feld: speed"},
        {{"transfer", "Wait=5"}, "Unbekanntes Feld: Wait"},
        {{"transfer", "wait=1000"}, "Ungültiger Wert für wait: 1000 (erlaubt: 0-999)"},
        {{"transfer", "wait=-1"}, "Ungültiger Wert für wait: -1"},
        {{"transfer", "wait="}, "Ungültiger Wert für wait:"},
        {{"transfer", "wait=0x10"}, "Ungültiger Wert für wait: 0x10"},
        {{"transfer", "hemlin=yes"}, "Ungültiger Wert für hemlin: yes (erlaubt: on|off)"},
        {{"transfer", "busmode=profibus"}, "Ungültiger Wert für busmode: profibus (erlaubt: auto|mpi|ppi|multimaster)"},
        {{"transfer", "language=fr"}, "Ungültiger Wert für language: fr (erlaubt: de|en)"},
        {{"transfer", "quintra=on"}, "Ungültiger Wert für quintra: on (erlaubt: quintra|off|rs232)"},
        {{"transfer", "s7s7=ein"}, "Ungültiger Wert für s7s7: ein (erlaubt: on|off)"},
        {{"transfer", "wait=5", "hemlin=on", "wait=6"}, "Feld zweimal angegeben: wait"},
        // Without -dpfull the write has no "MPI/PROFIBUS" setting.
        {{"transfer", "dp=dp"}, "Das Feld dp gibt es nur mit der Programmoption -dpfull."},
        {{"transfer", "hemlin=on", "busmode=mpi", "gprsclock=maybe"}, "Ungültiger Wert für gprsclock: maybe"},
        {{"boot"}, "tolvane-cli extra boot"},
        {{"boot", "fast", "--via", "lan"}, "Unbekannte Booteinstellung: fast"},
        {{"boot", "mpi", "--via", "wlan"}, "Unbekannter Zugangspunkt: wlan"},
        {{"boot", "mpi", "--via"}, "Die Option --via braucht einen Wert."},
        {{"boot", "mpi", "ppi9k6", "--via", "lan"}, "tolvane-cli extra boot"},
        {{"boot", "sonder", "--via", "modem"}, "\"Sonder\" über Modem hat keinen Bootcode; es wird nichts gesendet."},
        {{"display", "up", "jump"}, "Unbekannte Taste: jump"},
        {{"display", "--via", "lan"}, "tolvane-cli extra display"},
        {{"test"}, "tolvane-cli extra test"},
        {{"test", "cpu"}, "Unbekannter Test: cpu"},
        {{"test", "led", "12345"}, "Der Testwert muss aus 1 bis 4 Hexadezimalziffern bestehen: 12345"},
        {{"test", "ram", "12G4"}, "Der Testwert muss aus 1 bis 4 Hexadezimalziffern bestehen: 12G4"},
        {{"test", "fpga", "1234"}, "tolvane-cli extra test"},
        {{"test", "led", "1234", "5678"}, "tolvane-cli extra test"},
    };
    Start();
    for (const Case& c : cases) {
        std::string call;
        for (const std::string& a : c.args) call += a + " ";
        SCOPED_TRACE(call);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
        EXPECT_TRUE(sim->BytesFromProgram().empty()) << Hex(sim->BytesFromProgram());
    }
}

// "Adapter prüfen": the settings read, the fields by name, the error evaluation; nothing written.
TEST_F(ExtraCli, CheckPrintsTheFieldsAndTheErrorEvaluation) {
    Start();
    // Bus error 4 (the pair 4/5), modem status 2, one entry.
    ASSERT_TRUE(sim->SetErrorBlock(0x02, 0x04, 0x00, {0, 0, 0, 0}, {"MPI-ERR"}));
    const Result r = Run({"check"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string expected =
        "Flash-Offset: 00000\n"
        "Teleservice-Funktion: inaktiv\n"
        "wait=0             Wartezeit bis Senden\n"
        "hemlin=off         Hemlin Version\n"
        "a20=off            A20-Terminal\n"
        "busmode=auto       Busmodus\n"
        "dp=mpi             MPI/PROFIBUS\n"
        "language=de        Sprachauswahl\n"
        "quintra=off        Quintra\n"
        "s7s7=off           S7-S7 Bridge\n"
        "s7s5=off           S7-S5 Bridge\n"
        "statvar=off        Status/Steuern Variable\n"
        "watchdog=off       Watchdog\n"
        "errdisplay=off     ErrCode-Meldungen im Display anzeigen\n"
        "gprsclock=off      GPRS Clock\n"
        "Fehlerauswertung: Timeout beim Versuch das Gerät aus dem MPI/Profibus abzmelden.\n"
        "  über Modemstrecke verbunden\n"
        "  04h: \n"
        "  ------------------\n"
        "  MPI-ERR \n";
    EXPECT_TRUE(Contains(r.out, expected)) << r.out;
    const std::vector<Bytes> reads = Telegrams(*sim, 0x46);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(Hex(reads[0]), Hex(kSettingsRead));
    EXPECT_EQ(Telegrams(*sim, 0x43).size(), 1u);  // the error read
    EXPECT_TRUE(Telegrams(*sim, 0x21).empty());   // no restart
}

// "Übertragen": the named fields change, the others keep what the adapter reported; the write is
// checked byte by byte, then the restart follows and the refilled page is printed.
TEST_F(ExtraCli, TransferWritesTheNamedFieldsAndKeepsTheOthers) {
    struct Case {
        std::vector<std::string> args;
        Bytes write;                       // the settings write, all 22 positions
        std::vector<std::string> printed;  // lines of the refilled page
    };
    const Case cases[] = {
        {{"transfer", "wait=250", "hemlin=on", "busmode=ppi", "language=en", "quintra=rs232", "s7s7=on",
          "statvar=on", "errdisplay=on", "gprsclock=on"},
         //  0     1     2     3     4     5     6     7     8     9    10    11    12    13    14
         {0x01, 0x55, 0x46, 0x57, 0x00, 0x55, 0xFF, 0xFA, 0x00, 0xAA, 0x55, 0x55, 0xFF, 0x01, 0x5C,
          // 15  16    17    18    19    20    21
          0x53, 0xFF, 0x53, 0xFF, 0x53, 0x35, 0xFF},
         {"wait=250 ", "hemlin=on ", "busmode=ppi ", "dp=mpi ", "language=en ", "quintra=rs232 ", "s7s7=on ",
          "s7s5=off ", "statvar=on ", "watchdog=off ", "errdisplay=on ", "gprsclock=on "}},
        {{"transfer", "dp=dp", "s7s5=on", "watchdog=on", "busmode=multimaster", "quintra=quintra", "wait=999",
          "-dpfull"},
         {0x01, 0x55, 0x46, 0x57, 0x00, 0x55, 0xFF, 0xE7, 0x03, 0x55, 0x55, 0x88, 0xA4, 0x00, 0x53,
          0xFF, 0x53, 0xFF, 0x53, 0xFF, 0xFF, 0xFF},
         {"wait=999 ", "hemlin=off ", "busmode=multimaster ", "dp=dp ", "language=de ", "quintra=quintra ",
          "s7s5=on ", "watchdog=on ", "errdisplay=off ", "gprsclock=off "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        Start();
        const Result r = Run(c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<Bytes> writes = SettingsWrites(*sim);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(Hex(writes[0]), Hex(c.write));
        const Bytes block = sim->SettingsBlock();
        ASSERT_EQ(block.size(), 22u);
        EXPECT_EQ(Hex(Bytes(block.begin() + 5, block.begin() + 21)), Hex(Bytes(c.write.begin() + 5, c.write.begin() + 21)));
        // The restart after the write.
        const std::vector<Bytes> all = sim->ReceivedTelegrams();
        size_t write = all.size(), restart = all.size();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == writes[0]) write = i;
            if (all[i] == kRestart) restart = i;
        }
        EXPECT_LT(write, restart);
        EXPECT_LT(restart, all.size());
        const size_t after = r.out.find("Übertragen; das Kabel meldet jetzt:\n");
        ASSERT_NE(after, std::string::npos) << r.out;
        for (const std::string& line : c.printed) EXPECT_TRUE(Contains(r.out.substr(after), "\n" + line)) << line << r.out;
    }
}

// The English program selects the combo boxes' items by their English texts: the same bytes.
TEST_F(ExtraCli, EnglishTransferWritesTheSameBytes) {
    Start();
    std::ofstream(dir + "/Tolvane.ini") << "[Settings]\nLanguage=1\n";
    const Result r = Run({"transfer", "busmode=mpi", "language=en", "quintra=rs232", "watchdog=on", "wait=7"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Bytes> writes = SettingsWrites(*sim);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Hex(writes[0]), Hex({0x01, 0x55, 0x46, 0x57, 0x00, 0x55, 0xFF, 0x07, 0x00, 0x55, 0x55, 0xAA, 0xFF, 0x01,
                                   0x5C, 0xFF, 0xFF, 0xFF, 0x53, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(Contains(r.out, "Transferred; the cable reports now:\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\nbusmode=mpi        Bus mode\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\nwait=7             Wait before sending\n")) << r.out;
}

// "A20-Terminal" exists only while the teleservice function is active (position 5 AA): asked for
// on an adapter without it, nothing is written.
TEST_F(ExtraCli, A20WithoutTeleserviceIsRefused) {
    Start();
    const Result r = Run({"transfer", "a20=on"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "\"A20-Terminal\" gibt es nur bei aktiver Teleservice-Funktion")) << r.err;
    EXPECT_TRUE(SettingsWrites(*sim).empty());
    EXPECT_EQ(Telegrams(*sim, 0x46).size(), 1u);  // the check's read only
}

// The boot code from the button and --via; a second run with the code set writes nothing more.
// (The last case, multimaster, is the adapter the second run meets.)
TEST_F(ExtraCli, BootSetsTheCodeOfTheAccessPoint) {
    struct Case {
        std::string button, via;
        uint8_t code;
    };
    const Case cases[] = {
        {"mpi", "usb", 0x33},  {"mpi", "modem", 0x11},   {"ppi19k2", "serial", 0xCC},
        {"ppi9k6", "lan", 0x99}, {"sonder", "serial", 0xEE}, {"multimaster", "modem", 0x88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button + " " + c.via);
        Start();
        const Result r = Run({"boot", c.button, "--via", c.via});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<Bytes> writes = SettingsWrites(*sim);
        ASSERT_EQ(writes.size(), 1u);
        // Position 5 from the answer, no wait, Hemlin and A20 off, the code, no DP setting.
        EXPECT_EQ(Hex(Bytes(writes[0].begin() + 5, writes[0].begin() + 13)),
                  Hex({0x55, 0xFF, 0x00, 0x00, 0x55, 0x55, c.code, 0xFF}));
        EXPECT_EQ(sim->SettingsBlock()[11], c.code);
    }
    // Set already: the settings read, then only the restart, and the page says so.
    const size_t restarts = Telegrams(*sim, 0x21).size();
    const Result r = Run({"boot", "multimaster", "--via", "modem"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Bootoption ist schon gesetzt.")) << r.out;
    EXPECT_EQ(SettingsWrites(*sim).size(), 1u);
    EXPECT_EQ(Telegrams(*sim, 0x21).size(), restarts + 1);
    EXPECT_EQ(Hex(sim->ReceivedTelegrams().back()), Hex(kRestart));
}

// Without --via the question "Zugangspunkt" has no answer off a terminal: status 2, nothing
// written. "S7-200 PPI Multimaster" asks nothing.
TEST_F(ExtraCli, BootWithoutViaAsksUnlessMultimaster) {
    Start();
    Result r = Run({"boot", "mpi"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "Bitte wählen Sie aus über welche Schnittstelle kommuniziert werden soll")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Die Frage \"Zugangspunkt\" beantwortet --via lan|usb|serial|modem.\n")) << r.err;
    EXPECT_TRUE(SettingsWrites(*sim).empty());
    EXPECT_EQ(sim->SettingsBlock()[11], 0xFF);

    r = Run({"boot", "multimaster"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(sim->SettingsBlock()[11], 0x88);
}

// "RAS" and the keys: each key's code for the display size, then key 0 for the new text; the
// display after each step, the adapter's special characters as the screen shows them.
TEST_F(ExtraCli, DisplayFollowsTheKeys) {
    struct Case {
        bool large;
        std::vector<std::string> args;
        Bytes keyCodes;  // position 5 of the display telegrams, in order
        std::string out;
    };
    const Case cases[] = {
        {false,
         {"display", "down", "ok", "up", "esc", "left", "right", "dis"},
         {0x00, 0x10, 0x00, 0x02, 0x00, 0x04, 0x00, 0x40, 0x00, 0x20, 0x00, 0x08, 0x00, 0x00, 0x00},
         "Anzeige nach RAS:\n  |Lorvek  |\n  |V 1.76  |\n"
         "Anzeige nach down:\n  |Einstel-|\n  |lungen  |\n"
         "Anzeige nach ok:\n  |Busmode |\n  |Auto    |\n"
         "Anzeige nach up:\n  |Sprache |\n  |Deutsch |\n"
         "Anzeige nach esc:\n  |Einstel-|\n  |lungen  |\n"
         "Anzeige nach left:\n  |Einstel-|\n  |lungen  |\n"
         "Anzeige nach right:\n  |Einstel-|\n  |lungen  |\n"
         "Anzeige nach dis:\n  |Einstel-|\n  |lungen  |\n"},
        {true,
         {"display", "--large", "up", "up", "ok", "down"},
         {0x00, 0x08, 0x00, 0x08, 0x00, 0x20, 0x00, 0x10, 0x00},
         "Anzeige nach RAS:\n  |Lorvek-Adapter  |\n  |Version 1.76    |\n"
         "Anzeige nach up:\n  |Grüße aus Köln  |\n  |Bärenstraße 5   |\n"
         "Anzeige nach up:\n  |Empfangspegel   |\n  |▄▀█ gut ¡¿      |\n"
         "Anzeige nach ok:\n  |Empfangspegel   |\n  |▄▀█ gut ¡¿      |\n"
         "Anzeige nach down:\n  |Grüße aus Köln  |\n  |Bärenstraße 5   |\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.large ? "large" : "small");
        Start(c.large);
        const Result r = Run(c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
        Bytes codes;
        for (const Bytes& t : Telegrams(*sim, 0x44)) {
            ASSERT_EQ(t.size(), 7u);
            codes.push_back(t[5]);
        }
        EXPECT_EQ(Hex(codes), Hex(c.keyCodes));
    }
}

// "Fehlercode lesen": the raw list; bus code 37 and detail 22h as they are.
TEST_F(ExtraCli, ErrorsListTheRawBlock) {
    Start();
    ASSERT_TRUE(sim->SetErrorBlock(0x05, 0x25, 0x22, {0x01, 0x02, 0x03, 0xA4}, {"E1", "LAN 7"}));
    const Result r = Run({"errors"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "25h: \n22h: 01 02 03 A4\nE1      \nLAN 7   \n")) << r.out;
    EXPECT_EQ(Telegrams(*sim, 0x43).size(), 1u);
    EXPECT_TRUE(Telegrams(*sim, 0x46).empty());
}

// The hardware tests: the FPGA test's dword and byte; the LED and RAM tests' value as sent and
// read back.
TEST_F(ExtraCli, TestsPrintTheirResult) {
    struct Case {
        std::vector<std::string> args;
        Bytes request;
        std::string result;
    };
    const Case cases[] = {
        {{"test", "fpga"}, {0x01, 0x55, 0x41, 0x01, 0x00, 0x00, 0x00, 0x10, 0x03}, "Testergebnis: 12AB34CD - 007\n"},
        {{"test", "led", "1234"}, {0x01, 0x55, 0x54, 0x00, 0x12, 0x34}, "Testergebnis: 12341234\n"},
        {{"test", "ram", "bEEf"}, {0x01, 0x55, 0x54, 0x01, 0xBE, 0xEF}, "Testergebnis: BEEFBEEF\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        Start();
        sim->SetFpgaTestAnswer(0x12AB34CD, 7);
        const Result r = Run(c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, c.result)) << r.out;
        const std::vector<Bytes> sent = Telegrams(*sim, c.request[2]);
        ASSERT_EQ(sent.size(), 1u);
        // The LED/RAM request may carry one more byte after the test value.
        EXPECT_EQ(Hex(Bytes(sent[0].begin(), sent[0].begin() + std::min(sent[0].size(), c.request.size()))),
                  Hex(c.request));
    }
}

// "sende Reset an Kabel": the restart telegram after the adapter's DLE.
TEST_F(ExtraCli, ResetSendsTheRestart) {
    Start();
    const Result r = Run({"reset"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Reset wurde ausgelöst.")) << r.out;
    const std::vector<Bytes> restarts = Telegrams(*sim, 0x21);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(Hex(restarts[0]), Hex(kRestart));
}

// No adapter on the port: every exchange fails with status 1 and the page's reason ("Senden an
// Kabel fehlerhaft" or "Empfang vom Kabel fehlerhaft").
TEST_F(ExtraCli, SilentAdapterFails) {
    Start();
    sim->SetSilent(true);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"transfer", "wait=5"}, {"errors"}, {"display"}, {"test", "fpga"}}) {
        SCOPED_TRACE(args[0]);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, " Kabel fehlerhaft\n")) << r.out << r.err;
    }
}

}  // namespace
