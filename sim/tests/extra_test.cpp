// The extra page's telegrams as the adapter answers them: the teleservice-function block, the
// display and its keys, the error block, the hardware tests, the restart into the loader and "p",
// and the restart overlapping an answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "lorvek_sim.h"
#include "program_side.h"

using namespace simtest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Settings read: 01 55 46 3F 00 00 00, then 15 x FF.
const Bytes kSettingsRead = Cat({0x01, 0x55, 0x46, 0x3F, 0x00, 0x00, 0x00}, Bytes(15, 0xFF));
// Settings write template: 01 55 46 57 00 FF FF 00 00, then 13 x FF.
const Bytes kWriteTemplate = Cat({0x01, 0x55, 0x46, 0x57, 0x00, 0xFF, 0xFF, 0x00, 0x00}, Bytes(13, 0xFF));
const Bytes kErrorRead = {0x01, 0x55, 0x43, 0x00, 0x00, 0x00, 0x00};
const Bytes kFpgaTest = {0x01, 0x55, 0x41, 0x01, 0x00, 0x00, 0x00, 0x10, 0x03};
const Bytes kRestart = {0x01, 0x55, 0x21, 0x00, 0x00, 0x00, 0x00};

Bytes KeyRequest(uint8_t code) { return {0x01, 0x55, 0x44, 0x00, 0x00, code, 0x00}; }

// The program's end of one request and its answer telegram (the closing DLE left off).
Bytes Exchange(ProgramSide& program, const Bytes& request) {
    auto taken = program.Request(Framed(request));
    if (taken != DLE) {
        ADD_FAILURE() << "request not taken";
        return {};
    }
    if (program.ReadByte() != STX) {
        ADD_FAILURE() << "no answer telegram";
        return {};
    }
    bool checkRight = false;
    Bytes stored = program.TakeTelegram(checkRight);
    EXPECT_TRUE(checkRight);
    program.Send(checkRight ? DLE : NAK);
    if (stored.empty() || stored.back() != DLE) {
        ADD_FAILURE() << "no closing DLE";
        return stored;
    }
    stored.pop_back();
    return stored;
}

class Extra : public ::testing::Test {
protected:
    void Start(lorvek::Config c = {}) {
        c.receiveTimeoutMs = 500;  // 100 ms at the tests' time scale
        c.answerTimeoutMs = 5000;  // 1 s
        sim = std::make_unique<lorvek::Simulator>(c);
        ASSERT_TRUE(sim->Start());
        program = std::make_unique<ProgramSide>(sim->SlavePath(), c.baud);
        ASSERT_TRUE(program->ok());
    }
    Bytes Ask(const Bytes& request) { return Exchange(*program, request); }

    std::unique_ptr<lorvek::Simulator> sim;
    std::unique_ptr<ProgramSide> program;
};

}  // namespace

// ---- Teleservice-function block --------------------------------------------------------------------

TEST_F(Extra, SettingsReadAnswersTheFactoryBlock) {
    Start();
    // Teleservice inactive, wait 0, Hemlin and A20 not ticked, bus mode automatic, DP off,
    // Deutsch, Quintra, bridges and switches off, GPRS clock off.
    const Bytes expected = {0x01, 0x55, 0x46, 0x3F, 0x00, 0x55, 0xFF, 0x00, 0x00, 0x55, 0x55,
                            0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Ask(kSettingsRead), expected);
    EXPECT_EQ(sim->SettingsBlock(), expected);
}

TEST_F(Extra, SettingsWriteIsStoredAnsweredAndKeptThroughTheRestartAndP) {
    lorvek::Config c;
    c.baud = 9600;  // an adapter in PPI 9k6: the boot setting reaches it at 9600 first
    Start(c);
    Bytes write = kWriteTemplate;
    write[5] = 0xAA;                   // teleservice active
    write[7] = 0x10, write[8] = 0x03;  // wait 0x0310 = 784: DLE ETX inside the data
    write[9] = 0xAA, write[10] = 0x55;
    write[11] = 0x88;                  // PPI Multimaster
    write[12] = 0xA4, write[13] = 0x01, write[14] = 0x5C;
    write[15] = 0x53, write[16] = 0xFF, write[17] = 0x53, write[18] = 0xFF, write[19] = 0x53, write[20] = 0x35;
    write[21] = 0x00;                  // beyond the stored positions: not taken over
    const Bytes stored = {0x01, 0x55, 0x46, 0x57, 0x00, 0xAA, 0xFF, 0x10, 0x03, 0xAA, 0x55,
                          0x88, 0xA4, 0x01, 0x5C, 0x53, 0xFF, 0x53, 0xFF, 0x53, 0x35, 0xFF};
    EXPECT_EQ(Ask(write), stored);

    // The restart telegram: the update loader announces itself at 19200; "p" starts the
    // firmware there again, without a further announcement.
    ASSERT_EQ(program->Request(Framed(kRestart)), DLE);
    program->SetBaud(19200);
    EXPECT_EQ(program->Read(6), Cat(Text("h0"), Text("1.76")));
    program->Send('p');
    for (int i = 0; i < 200 && sim->ModeName() != "protocol"; ++i) usleep(5000);
    EXPECT_EQ(sim->ModeName(), "protocol");
    EXPECT_EQ(sim->ListenBaud(), 19200u);
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());

    Bytes read = stored;
    read[3] = 0x3F;
    EXPECT_EQ(Ask(kSettingsRead), read);
}

// After the restart's announcement the firmware runs again on "p", or when the program goes on
// with a telegram ("Übertragen" ends with the announcement; the next check reads the settings).
TEST_F(Extra, FirmwareStartsFromTheUpdateLoaderOnPOrATelegram) {
    for (bool withP : {true, false}) {
        SCOPED_TRACE(withP ? "p" : "telegram");
        Start();
        ASSERT_EQ(program->Request(Framed(kRestart)), DLE);
        EXPECT_EQ(program->Read(6), Cat(Text("h0"), Text("1.76")));
        if (withP) program->Send('p');
        EXPECT_EQ(Ask(kSettingsRead).size(), 22u);
        EXPECT_EQ(sim->ModeName(), "protocol");
    }
    // The boot loader has no firmware to start.
    lorvek::Config c;
    c.bootLoader = true;
    Start(c);
    const Bytes announcement = Cat(Text("h0"), Text("..RL"));
    EXPECT_EQ(program->Read(6), announcement);
    program->Send('p');
    EXPECT_EQ(program->Read(6), announcement);  // it goes on announcing
    EXPECT_NE(program->Request(Framed(kSettingsRead)), DLE);  // only its announcements come
    EXPECT_EQ(sim->ModeName(), "bootloader");
}

TEST_F(Extra, MalformedRequestsAreRefused) {
    Start();
    Bytes readWithOtherCode = kSettingsRead;
    readWithOtherCode[3] = 0x41;
    const Bytes refused[] = {
        Bytes(kSettingsRead.begin(), kSettingsRead.end() - 1),  // 21 bytes
        Cat(kWriteTemplate, {0xFF}),                             // 23 bytes
        readWithOtherCode,
        Cat(KeyRequest(0x00), {0x00}),                           // display key of 8 bytes
        Cat(kErrorRead, {0x00}),
        Bytes(kFpgaTest.begin(), kFpgaTest.end() - 2),          // FPGA test without 10 03
        {0x01, 0x55, 0x54, 0x02, 0x00, 0x00},                    // neither LED (00) nor RAM (01)
        {0x01, 0x55, 0x54, 0x00, 0x00},                          // too short
    };
    for (const Bytes& request : refused) {
        EXPECT_EQ(program->Request(Framed(request)), NAK) << ::testing::PrintToString(request);
    }
    EXPECT_TRUE(program->ReadUntilQuiet(200).empty());
    EXPECT_EQ(Ask(kSettingsRead)[5], 0x55);  // nothing stored
}

// ---- Display ---------------------------------------------------------------------------------------

namespace {

struct KeyTable {
    uint8_t up, down, right, left, ok, esc, dis;
};
constexpr KeyTable kSmallKeys = {0x04, 0x10, 0x08, 0x20, 0x02, 0x40, 0x00};
constexpr KeyTable kLargeKeys = {0x08, 0x10, 0x04, 0x02, 0x20, 0x40, 0x00};

// Two lines of the display, each padded with 00 to the width.
Bytes Screen(const std::string& first, const std::string& second, size_t width) {
    Bytes out;
    for (const std::string* line : {&first, &second}) {
        Bytes b = Text(*line);
        b.resize(width, 0x00);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

struct Step {
    uint8_t KeyTable::*key;
    const char* small[2];
    const char* large[2];
};

// A walk through the menu: every key, both ways round, into the settings menu and out.
const Step kWalk[] = {
    {&KeyTable::dis, {"Lorvek", "V 1.76"}, {"Lorvek-Adapter", "Version 1.76"}},
    {&KeyTable::down, {"Einstel-", "lungen"}, {"Einstellungen", "OK \xEF" "ffnet"}},
    {&KeyTable::right, {"Einstel-", "lungen"}, {"Einstellungen", "OK \xEF" "ffnet"}},
    {&KeyTable::left, {"Einstel-", "lungen"}, {"Einstellungen", "OK \xEF" "ffnet"}},
    {&KeyTable::ok, {"Busmode", "Auto"}, {"Busmodus", "Automatisch"}},
    {&KeyTable::down, {"Sprache", "Deutsch"}, {"Sprachauswahl", "Deutsch"}},
    {&KeyTable::down, {"Busmode", "Auto"}, {"Busmodus", "Automatisch"}},
    {&KeyTable::up, {"Sprache", "Deutsch"}, {"Sprachauswahl", "Deutsch"}},
    {&KeyTable::dis, {"Sprache", "Deutsch"}, {"Sprachauswahl", "Deutsch"}},
    {&KeyTable::esc, {"Einstel-", "lungen"}, {"Einstellungen", "OK \xEF" "ffnet"}},
    {&KeyTable::down, {"Fehler", "Bus 00h"}, {"Fehlercode", "Bus 00h Det 00h"}},
    {&KeyTable::down, {"Empfang", "\x01\x02\x03 \x04\x05"}, {"Empfangspegel", "\x01\x02\x03 gut \x04\x05"}},
    // Grüße / Bär Köln; Grüße aus Köln / Bärenstraße 5 in the display's codes
    {&KeyTable::down, {"Gr\xF5\xE2" "e", "B\xE1r K\xEF" "ln"}, {"Gr\xF5\xE2" "e aus K\xEF" "ln", "B\xE1renstra\xE2" "e 5"}},
    {&KeyTable::down, {"Lorvek", "V 1.76"}, {"Lorvek-Adapter", "Version 1.76"}},
    {&KeyTable::up, {"Gr\xF5\xE2" "e", "B\xE1r K\xEF" "ln"}, {"Gr\xF5\xE2" "e aus K\xEF" "ln", "B\xE1renstra\xE2" "e 5"}},
    {&KeyTable::esc, {"Lorvek", "V 1.76"}, {"Lorvek-Adapter", "Version 1.76"}},
};

}  // namespace

TEST_F(Extra, KeysMoveThroughTheMenuOnBothDisplaySizes) {
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        lorvek::Config c;
        c.largeDisplay = large;
        Start(c);
        const KeyTable& keys = large ? kLargeKeys : kSmallKeys;
        const size_t width = large ? 16 : 8;
        for (size_t i = 0; i < std::size(kWalk); ++i) {
            const Step& step = kWalk[i];
            const char* const* lines = large ? step.large : step.small;
            const Bytes expected = Cat({0x01, 0x55, 0x44}, Screen(lines[0], lines[1], width));
            const Bytes answer = Ask(KeyRequest(keys.*step.key));
            EXPECT_EQ(answer.size() + 1, large ? 36u : 20u) << "step " << i;  // with the closing DLE
            EXPECT_EQ(answer, expected) << "step " << i;
        }
        EXPECT_EQ(sim->DisplayCodes(), Screen(large ? "Lorvek-Adapter" : "Lorvek", large ? "Version 1.76" : "V 1.76", width));
    }
}

TEST_F(Extra, KeyCodesOfTheOtherSizeDoOtherThings) {
    Start();  // small display
    // 08 is "^" on the large display but ">" on the small one; 20 is the large "OK" and the
    // small "<": neither moves here.
    EXPECT_EQ(Ask(KeyRequest(0x08)), Cat({0x01, 0x55, 0x44}, Screen("Lorvek", "V 1.76", 8)));
    EXPECT_EQ(Ask(KeyRequest(0x20)), Cat({0x01, 0x55, 0x44}, Screen("Lorvek", "V 1.76", 8)));
    EXPECT_EQ(Ask(KeyRequest(0x80)), Cat({0x01, 0x55, 0x44}, Screen("Lorvek", "V 1.76", 8)));  // unknown
    // The key "v" (10) goes out doubled like any DLE and is taken once.
    const Bytes framed = Framed(KeyRequest(0x10));
    EXPECT_EQ(Bytes(framed.begin() + 5, framed.begin() + 7), (Bytes{0x10, 0x10}));
    EXPECT_EQ(Ask(KeyRequest(0x10)), Cat({0x01, 0x55, 0x44}, Screen("Einstel-", "lungen", 8)));
}

TEST_F(Extra, MenuShowsTheStoredSettings) {
    Start();
    Bytes write = kWriteTemplate;
    write[5] = 0x55;
    write[11] = 0xAA;  // MPI
    write[13] = 0x01;  // English
    Ask(write);
    Ask(KeyRequest(0x10));  // settings
    EXPECT_EQ(Ask(KeyRequest(0x02)), Cat({0x01, 0x55, 0x44}, Screen("Busmode", "MPI", 8)));
    EXPECT_EQ(Ask(KeyRequest(0x10)), Cat({0x01, 0x55, 0x44}, Screen("Sprache", "English", 8)));
}

// ---- Error block, tests ----------------------------------------------------------------------------

TEST_F(Extra, ErrorBlockSetFromTheLibrary) {
    Start();
    EXPECT_EQ(Ask(kErrorRead), (Bytes{0x01, 0x55, 0x43, 0, 0, 0, 0, 0, 0, 0, 0x00}));  // nothing to report

    ASSERT_TRUE(sim->SetErrorBlock(0x05, 0x22, 0x1D, {0x01, 0x02, 0x10, 0xFF}, {"E1 12:00", "X"}));
    const Bytes expected = Cat(Cat({0x01, 0x55, 0x43, 0x05, 0x22, 0x1D, 0x01, 0x02, 0x10, 0xFF},
                                   Text("E1 12:00X       ")),
                               {0x00});
    EXPECT_EQ(Ask(kErrorRead), expected);
    // The error screen of the display shows the bus code.
    Ask(KeyRequest(0x10));
    EXPECT_EQ(Ask(KeyRequest(0x10)), Cat({0x01, 0x55, 0x44}, Screen("Fehler", "Bus 22h", 8)));

    // Entries the block cannot carry are refused and change nothing.
    const std::vector<std::vector<std::string>> bad = {
        {"123456789"}, {""}, {"ok", "a\x01"}, std::vector<std::string>(17, "E")};
    for (const auto& entries : bad) EXPECT_FALSE(sim->SetErrorBlock(1, 2, 3, {4, 5, 6, 7}, entries));
    EXPECT_TRUE(sim->SetErrorBlock(1, 2, 3, {4, 5, 6, 7}, std::vector<std::string>(16, "E")));
    EXPECT_EQ(Ask(kErrorRead).size(), 10u + 16 * 8 + 1);
}

TEST_F(Extra, FpgaAndLedRamTests) {
    Start();
    EXPECT_EQ(Ask(kFpgaTest), (Bytes{0x01, 0x55, 0x41, 0x5A, 0xC3, 0xC3, 0x5A, 100}));
    sim->SetFpgaTestAnswer(0x12345610, 7);
    EXPECT_EQ(Ask(kFpgaTest), (Bytes{0x01, 0x55, 0x41, 0x12, 0x34, 0x56, 0x10, 0x07}));

    struct Case {
        Bytes request, answer;
    };
    const Case cases[] = {
        {{0x01, 0x55, 0x54, 0x00, 0x12, 0x34}, {0x01, 0x55, 0x54, 0x12, 0x34, 0x12, 0x34}},        // LED
        {{0x01, 0x55, 0x54, 0x01, 0x10, 0x00, 0x00}, {0x01, 0x55, 0x54, 0x10, 0x00, 0x10, 0x00}},  // RAM, 7 bytes
        {{0x01, 0x55, 0x54, 0x01, 0x00, 0x00}, {0x01, 0x55, 0x54, 0x00, 0x00, 0x00, 0x00}},        // no test value
    };
    for (const Case& t : cases) EXPECT_EQ(Ask(t.request), t.answer) << ::testing::PrintToString(t.request);
}

// ---- The restart overlapping an answer -------------------------------------------------------------

TEST_F(Extra, RestartOverlappingTheAnswer) {
    Start();
    Bytes write = kWriteTemplate;
    write[5] = 0xAA;
    write[11] = 0x55;
    // The template's FF at 9, 10 and 13 are stored as they come.
    const Bytes answer = Cat({0x01, 0x55, 0x46, 0x57, 0x00, 0xAA, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x55},
                             Bytes(10, 0xFF));
    const uint8_t cutCheck = Framed(answer).back();

    sim->OverlapNextAnswerWithRestart();
    ASSERT_EQ(program->Request(Framed(write)), DLE);
    ASSERT_EQ(program->ReadByte(), STX);
    sim->ClearTranscript();
    bool checkRight = true;
    Bytes stored = program->TakeTelegram(checkRight);
    EXPECT_FALSE(checkRight);
    // As the program's receive stores it: DLE, ETX, STX at position 3, the closing DLE.
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0], DLE);
    EXPECT_EQ(stored[1], ETX);
    EXPECT_EQ(stored[2], cutCheck);
    EXPECT_EQ(stored[3], STX);
    EXPECT_EQ(stored[4], DLE);
    // On the line: the data DLE doubled, then DLE ETX and a check that is not the XOR.
    Bytes wire = sim->BytesToProgram();
    Bytes head = {DLE, DLE, ETX, cutCheck};
    if (cutCheck == DLE) head.push_back(DLE);
    head.insert(head.end(), {STX, DLE, ETX});
    ASSERT_EQ(wire.size(), head.size() + 1);
    EXPECT_EQ(Bytes(wire.begin(), wire.end() - 1), head);
    uint8_t x = 0;
    for (uint8_t b : head) x ^= b;
    EXPECT_NE(wire.back(), x);

    // The program's receive refuses the check, the page then takes it with DLE: no repeat.
    program->Send(NAK);
    program->Send(DLE);
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());
    EXPECT_EQ(sim->SettingsBlock()[5], 0xAA);  // the write was carried out
    EXPECT_EQ(sim->SettingsBlock()[11], 0x55);
    // Once: the next answer is whole.
    Bytes read = answer;
    read[3] = 0x3F;
    EXPECT_EQ(Ask(kSettingsRead), read);
}

// ---- Command line ----------------------------------------------------------------------------------

TEST(ExtraOptions, ErrorBlockText) {
    struct Good {
        const char* text;
        lorvek::ErrorBlock block;
    };
    const Good good[] = {
        {"0,0,0,0,0,0,0", {}},
        {"17,0x25,0X22,1,2,3,255", {17, 0x25, 0x22, {1, 2, 3, 255}, {}}},
        {"1,34,0x1d,0x10,0,0,9,ERR 12,ABCDEFGH", {1, 34, 0x1D, {0x10, 0, 0, 9}, {"ERR 12", "ABCDEFGH"}}},
    };
    for (const Good& g : good) {
        lorvek::ErrorBlock out;
        std::string why;
        EXPECT_TRUE(lorvek::ParseErrorBlock(g.text, out, &why)) << g.text << ": " << why;
        EXPECT_TRUE(out == g.block) << g.text;
    }
    const char* bad[] = {
        "",
        "1,2,3,4,5,6",              // a parameter missing
        "1,2,3,4,5,6,256",          // above 255
        "1,2,3,4,5,6,-1",
        "1,2,3,4,5,6,0x",
        "1,2,3,4,5,6,0x100",
        "1,2,3,4,5,6, 7",
        "a,2,3,4,5,6,7",
        "1,2,3,4,5,6,7,",           // an empty entry
        "1,2,3,4,5,6,7,ABCDEFGHI",  // 9 characters
        "1,2,3,4,5,6,7,99999999999999999999",
    };
    for (const char* text : bad) {
        lorvek::ErrorBlock out{9, 9, 9, {9, 9, 9, 9}, {"keep"}};
        std::string why;
        EXPECT_FALSE(lorvek::ParseErrorBlock(text, out, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
        EXPECT_EQ(out.entries, std::vector<std::string>{"keep"}) << text;
    }
}

namespace {

// Runs lorvek-sim with args; its stdout goes to outPath. Returns its pid.
pid_t Launch(std::vector<const char*> args, const std::string& outPath) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        args.insert(args.begin(), "lorvek-sim");
        args.push_back(nullptr);
        execv(LORVEK_SIM_PROGRAM, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ExtraOptions, ProgramTakesTheExtraOptions) {
    char dirTemplate[] = "/tmp/lorvek-extra-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate, out = dir + "/out", link = dir + "/link";

    ASSERT_EQ(ExitStatus(Launch({"--help"}, out)), 0);
    const std::string help = ReadAll(out);
    for (const char* option : {"--display", "--errors", "--fpga-test", "--overlap-restart"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    const std::vector<std::vector<const char*>> refused = {
        {"--errors", "1,2,3"}, {"--errors", "1,2,3,4,5,6,300"}, {"--display", "huge"},
        {"--fpga-test", "5"},  {"--fpga-test", "0x100000000,1"}, {"--fpga-test", "1,256"},
    };
    for (const auto& args : refused) EXPECT_EQ(ExitStatus(Launch(args, out)), 2) << args[0] << " " << args[1];

    pid_t pid = Launch({"--link", link.c_str(), "--display", "large", "--errors", "3,0x25,0,1,2,3,4,AB", "--fpga-test",
                        "0x01020304,255"},
                       out);
    struct stat st;
    for (int i = 0; i < 200 && lstat(link.c_str(), &st) != 0; ++i) usleep(20000);
    {
        ProgramSide program(link);
        ASSERT_TRUE(program.ok());
        EXPECT_EQ(Exchange(program, kErrorRead),
                  Cat(Cat({0x01, 0x55, 0x43, 0x03, 0x25, 0x00, 0x01, 0x02, 0x03, 0x04}, Text("AB      ")), {0x00}));
        EXPECT_EQ(Exchange(program, kFpgaTest), (Bytes{0x01, 0x55, 0x41, 0x01, 0x02, 0x03, 0x04, 0xFF}));
        EXPECT_EQ(Exchange(program, KeyRequest(0x00)).size() + 1, 36u);  // large display, with the closing DLE
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(pid), 0);
    unlink(out.c_str());
    rmdir(dir.c_str());
}
