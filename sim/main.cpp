// lorvek-sim: plays one Lorvek adapter on a pseudo-terminal until SIGINT or SIGTERM.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lorvek_sim.h"

namespace {

// Printed unchanged to stdout for --help. The defaults it names for --max-stable-baud and
// --fpga-test are set by the locals at the top of main, so a change to one must be repeated in the
// other.
const char kUsage[] =
    "usage: lorvek-sim [options]\n"
    "Plays a Lorvek adapter on a pseudo-terminal and prints the device path to open.\n"
    "\n"
    "  --model NAME          fennic, draxel, modrix, pelcor, lanvor, ketrel, telvar, quintra,\n"
    "                        tekkon (default draxel)\n"
    "  --version X.YZ        four version characters (default 1.76)\n"
    "  --link PATH           make PATH a symlink to the device (an existing symlink is replaced)\n"
    "  --baud N              protocol rate: 19200 (default), 38400, 57600, 115200\n"
    "  --sleep-baud N        start asleep, listening at 9600 or 19200 for the wake-up\n"
    "  --boot-reply TEXT     answer to STX after the wake-up (default S1.70)\n"
    "  --hardware-code C     the byte after \"h\" in the version record (default 0)\n"
    "  --memory FILE         load FILE into memory at address 0 (the model's type byte and the\n"
    "                        special loader version are kept)\n"
    "  --memory-size N       size of the memory image in bytes (default 262144; 524288 for\n"
    "                        lanvor, ketrel, telvar and tekkon, whose firmware fills 512 KiB)\n"
    "  --receive-timeout MS  the adapter's receive time-out (default 500)\n"
    "  --answer-timeout MS   how long it waits for the program's DLE (default 2000)\n"
    "  --transcript FILE     write every byte both ways to FILE on exit\n"
    "  --silent              answer nothing\n"
    "  --nak N               refuse the next N frames and commands with NAK\n"
    "  --never-nak           answer a lone STX with DLE but never with NAK\n"
    "  --byte-delay US       pause before every byte sent\n"
    "  --line-time           send and receive at the line's pace (11 bits per byte)\n"
    "  --expect-block-writes take every frame as a block write\n"
    "  --special-loader-version X.YZ  special loader version at 0x2FF8 (default 1.11)\n"
    "  --boot-loader         start in the boot loader (the firmware does not start)\n"
    "  --power-loss-at N     lose power at the N-th program write of an update\n"
    "  --large-flash         large flash: memory reads see it at 0x100000 (flash offset 0x80000)\n"
    "  --config-power-loss-at N  lose power at the N-th write into a configuration area\n"
    "  --max-stable-baud N   echo tests above this rate come back damaged\n"
    "  --refuse-baud         refuse the loader's baud command\n"
    "  --direct-reads        answer loader reads without the ACK\n"
    "  --display SIZE        the extra page's display: small (2 x 8, default) or large (2 x 16)\n"
    "  --errors MODEM,BUS,DETAIL,P6,P7,P8,P9[,ENTRY...]\n"
    "                        the error read's answer: numbers 0-255 (decimal, or 0x hex), then\n"
    "                        up to 16 entries of 1-8 characters (default all 0, no entries)\n"
    "  --fpga-test DWORD,BYTE  the FPGA test's answer (default 0x5AC3C35A,100)\n"
    "  --overlap-restart     the restart overlaps the next answer telegram (wrong block check)\n"
    "  --help                this text\n"
    "Time-outs shrink by TOLVANE_TIME_SCALE when it is set.\n";

// Decimal only. It fails on null or empty text, on trailing characters ("0x10" stops at 'x'), on a
// range error, above max, or on a leading '-', which strtoul would otherwise turn into a huge
// wrapped value.
bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // Cleared first so that an ERANGE left over from an earlier call is not read as a failure of
    // this one.
    errno = 0;
    out = std::strtoul(text, &end, 10);
    return !errno && !*end && out <= max && text[0] != '-';
}

// "DWORD,BYTE": each decimal or 0x hexadecimal.
bool ParseFpgaTest(const char* text, unsigned long& dword, unsigned long& byte) {
    // Splits at the first comma. A second comma stays in the byte part, where strtoul stops at it
    // and the check on *end fails.
    const char* comma = std::strchr(text, ',');
    if (!comma) return false;
    auto parse = [](const std::string& s, unsigned long max, unsigned long& out) {
        // Signs and a leading space are refused here because strtoul would skip the space and
        // accept or negate a sign.
        if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
        // Needs more than two characters, so a bare "0x" is parsed as decimal and fails at 'x'.
        // Base 16 accepts the 0x prefix itself, so "0x5AC3C35A" gives 0x5AC3C35A.
        const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        char* end = nullptr;
        errno = 0;
        out = std::strtoul(s.c_str(), &end, hex ? 16 : 10);
        return !errno && !*end && out <= max;
    };
    // The text before the comma must fit in 32 bits and the text after it in one byte.
    // "0x5AC3C35A,100" gives 0x5AC3C35A and 100; "1,256" fails on the byte.
    return parse(std::string(text, comma), 0xFFFFFFFFul, dword) && parse(comma + 1, 0xFF, byte);
}

// 512 KiB (524288), the default image size for the four models whose firmware fills that space.
constexpr size_t kWideMemorySize = 0x80000;
// Holds the four special-loader version characters that a --memory file must not overwrite.
constexpr uint32_t kSpecialLoaderVersionAt = 0x2FF8;

// Reports to stderr and returns exit status 2, so callers can write "return Fail(...)" straight
// from main.
int Fail(const std::string& message) {
    std::fprintf(stderr, "lorvek-sim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    lorvek::Config config;
    std::string memoryFile, transcriptFile;
    bool silent = false, neverNak = false, lineTime = false, blockWrites = false;
    bool refuseBaud = false, directReads = false;
    unsigned long powerLossAt = 0, configPowerLossAt = 0, maxStableBaud = 115200;
    unsigned long nak = 0, byteDelay = 0;
    bool memorySizeGiven = false;
    bool overlapRestart = false;
    lorvek::ErrorBlock errors;
    // --fpga-test writes these two through ParseFpgaTest's references, which is why its branch in
    // the loop has an empty body.
    unsigned long fpgaDword = 0x5AC3C35A, fpgaByte = 100;

    // Flags without a value are matched first and continue. Every other option takes the next
    // argument as its value.
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (opt == "--silent") { silent = true; continue; }
        if (opt == "--never-nak") { neverNak = true; continue; }
        if (opt == "--line-time") { lineTime = true; continue; }
        if (opt == "--expect-block-writes") { blockWrites = true; continue; }
        if (opt == "--boot-loader") { config.bootLoader = true; continue; }
        if (opt == "--refuse-baud") { refuseBaud = true; continue; }
        if (opt == "--direct-reads") { directReads = true; continue; }
        if (opt == "--large-flash") { config.largeFlash = true; continue; }
        if (opt == "--overlap-restart") { overlapRestart = true; continue; }
        // Reached by an unknown flag given last, or by a valued option with nothing after it. An
        // unknown option that is followed by something falls through to the final else instead.
        if (i + 1 >= argc) return Fail("unknown option or missing value: " + opt + " (see --help)");
        const char* value = argv[++i];
        unsigned long n = 0;
        if (opt == "--model") {
            if (!lorvek::ParseModel(value, config.model)) return Fail(std::string("unknown model: ") + value);
        } else if (opt == "--version") {
            config.version = value;
        } else if (opt == "--link") {
            config.linkPath = value;
        } else if (opt == "--baud" && ParseNumber(value, 1000000, n)) {
            config.baud = static_cast<uint32_t>(n);
        } else if (opt == "--sleep-baud" && ParseNumber(value, 1000000, n)) {
            config.sleepBaud = static_cast<uint32_t>(n);
        } else if (opt == "--boot-reply") {
            config.bootReply = value;
        } else if (opt == "--hardware-code" && std::strlen(value) == 1) {
            config.hardwareCode = static_cast<uint8_t>(value[0]);
        } else if (opt == "--memory") {
            memoryFile = value;
        } else if (opt == "--memory-size" && ParseNumber(value, 1ul << 30, n)) {
            config.memorySize = n;
            memorySizeGiven = true;
        } else if (opt == "--receive-timeout" && ParseNumber(value, 600000, n)) {
            config.receiveTimeoutMs = static_cast<uint32_t>(n);
        } else if (opt == "--answer-timeout" && ParseNumber(value, 600000, n)) {
            config.answerTimeoutMs = static_cast<uint32_t>(n);
        } else if (opt == "--special-loader-version") {
            config.specialLoaderVersion = value;
        } else if (opt == "--power-loss-at" && ParseNumber(value, 100000, n)) {
            powerLossAt = n;
        } else if (opt == "--config-power-loss-at" && ParseNumber(value, 100000, n)) {
            configPowerLossAt = n;
        } else if (opt == "--max-stable-baud" && ParseNumber(value, 1000000, n)) {
            maxStableBaud = n;
        } else if (opt == "--display" && (std::strcmp(value, "small") == 0 || std::strcmp(value, "large") == 0)) {
            config.largeDisplay = std::strcmp(value, "large") == 0;
        } else if (opt == "--errors") {
            std::string why;
            if (!lorvek::ParseErrorBlock(value, errors, &why)) return Fail("--errors: " + why);
        } else if (opt == "--fpga-test" && ParseFpgaTest(value, fpgaDword, fpgaByte)) {
        } else if (opt == "--transcript") {
            transcriptFile = value;
        } else if (opt == "--nak" && ParseNumber(value, 1000000, n)) {
            nak = n;
        } else if (opt == "--byte-delay" && ParseNumber(value, 10000000, n)) {
            byteDelay = n;
        } else {
            return Fail("bad option or value: " + opt + " " + value + " (see --help)");
        }
    }

    // Runs after the whole loop, so --model and --memory-size may come in any order. An explicit
    // size always wins: "--model lanvor --memory-size 262144" keeps 256 KiB.
    if (!memorySizeGiven) {
        using lorvek::Model;
        const Model m = config.model;
        if (m == Model::Lanvor || m == Model::Ketrel || m == Model::Telvar || m == Model::Tekkon)
            config.memorySize = kWideMemorySize;
    }
    // Built only once memorySize is final, because the config is handed over here.
    lorvek::Simulator sim(config);
    if (!memoryFile.empty()) {
        std::ifstream in(memoryFile, std::ios::binary);
        if (!in) return Fail("cannot read " + memoryFile);
        // Reads the whole file as bytes. The extra parentheses stop the declaration from being
        // parsed as a function.
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Checked here to give a clear message; MemoryModel::Write would otherwise refuse the
        // image without writing anything.
        if (image.size() > config.memorySize) return Fail(memoryFile + " is larger than the memory image");
        // Saves the type byte (0x3180 + 34, the same place as kTypeBlockAddress + kTypeByteOffset)
        // and the special loader version before the image covers them, for example with a file of
        // 0x4000 bytes.
        std::vector<uint8_t> type = sim.ReadMemory(0x3180 + 34, 1);
        std::vector<uint8_t> special = sim.ReadMemory(kSpecialLoaderVersionAt, 4);
        sim.WriteMemory(0, image);
        // For Fennic the file's bytes are left as loaded; for the other models the two saved
        // values are put back.
        if (config.model != lorvek::Model::Fennic) {
            sim.WriteMemory(0x3180 + 34, type);
            sim.WriteMemory(kSpecialLoaderVersionAt, special);
        }
    }
    // All knobs are applied before Start. OverlapNextAnswerWithRestart acts only on the next
    // answer.
    sim.SetSilent(silent);
    sim.NakNextFrames(static_cast<int>(nak));
    sim.SetNeverNak(neverNak);
    sim.SetByteDelayUs(static_cast<uint32_t>(byteDelay));
    sim.SetLineTime(lineTime);
    sim.ExpectBlockWrites(blockWrites);
    sim.SetPowerLossAtWrite(static_cast<int>(powerLossAt));
    sim.SetPowerLossAtConfigWrite(static_cast<int>(configPowerLossAt));
    sim.SetMaxStableBaud(static_cast<uint32_t>(maxStableBaud));
    sim.SetRefuseBaud(refuseBaud);
    sim.SetReadsDirect(directReads);
    sim.SetErrorBlock(errors);
    sim.SetFpgaTestAnswer(static_cast<uint32_t>(fpgaDword), static_cast<uint8_t>(fpgaByte));
    if (overlapRestart) sim.OverlapNextAnswerWithRestart();

    // The signals are taken synchronously: blocked here (and so in the adapter thread), then awaited.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A shell starts background jobs with SIGINT ignored, and an ignored signal is never
    // delivered to sigwait: take both back.
    signal(SIGINT, SIG_DFL);
    // Both signals are already blocked, so the default action cannot end the process here; a
    // signal that arrives stays pending for sigwait.
    signal(SIGTERM, SIG_DFL);

    // errno is read straight after Start, before any other call can change it; EINVAL is reported
    // as a settings problem.
    if (!sim.Start()) {
        return Fail(errno == EINVAL ? "invalid settings (see --help)"
                                    : std::string("cannot start: ") + std::strerror(errno));
    }
    // The device path is the first line of stdout. The flush matters when stdout is a pipe,
    // because output is then fully buffered and a waiting program would not see the path.
    std::printf("%s\n", sim.SlavePath().c_str());
    if (!config.linkPath.empty()) std::printf("linked at %s\n", config.linkPath.c_str());
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; which one it was does not matter.
    sigwait(&signals, &received);
    sim.Stop();
    // The transcript is written only after Stop. A failed write still ends with status 2.
    if (!transcriptFile.empty() && !sim.WriteTranscript(transcriptFile)) {
        return Fail("cannot write " + transcriptFile);
    }
    return 0;
}
