// lorvek-sim: a simulated Lorvek adapter on a pseudo-terminal.
//
// The simulator owns the master side of a pseudo-terminal and keeps its own descriptor of the
// slave, on which it reads the line rate that the program sets. Parity is not visible on a
// pseudo-terminal, so it is a setting of the simulated adapter. Bytes that arrive while the
// program's rate differs from the adapter's listening rate are ignored (a real line would
// garble them). Every byte both ways is kept in a transcript.
//
// Its own time-outs (the adapter's receive time-out) follow TOLVANE_TIME_SCALE like the
// program's clock does.
//
// The rate of a byte is read when the adapter takes it from the line, normally within a
// fraction of a millisecond: a program that changes the rate right after a write, without the
// pause a real line needs, may find that byte judged at the new rate.
//
// Threads: one adapter thread per started simulator. Every member may be called from any
// thread while it runs, except Start and Stop, which must not overlap other calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lorvek {

enum class Model { Fennic, Draxel, Modrix, Pelcor, Lanvor, Ketrel, Telvar, Quintra, Tekkon };

// "fennic", "draxel", ... (case-insensitive); false when unknown.
bool ParseModel(const std::string& name, Model& out);
const char* ModelName(Model m);
// Type byte of a second-generation model (0xFF Draxel ... 0xBF Tekkon); 0 for Fennic.
uint8_t TypeByte(Model m);

struct Config {
    Model model = Model::Draxel;
    std::string version = "1.76";  // four characters of the version record
    std::string linkPath;          // when set, a symlink to the slave is made there
    uint32_t baud = 19200;         // protocol rate of the adapter
    // Wake-up: the adapter sleeps in another mode, listening at this rate (9600 or 19200) with
    // even parity, reacts only to the wake-up sequence, and then answers each STX at 19200 with
    // its boot reply (whose first character is 'S', 'G' or 'L'). 0 = awake, in the protocol.
    uint32_t sleepBaud = 0;
    std::string bootReply = "S1.70";
    uint32_t receiveTimeoutMs = 500;  // after a lone STX: DLE at once, NAK after this (scaled)
    size_t memorySize = 0x40000;      // adapter memory image, FF-filled
    // Second generation: the byte after "h" in the version record (the hardware code; bit 0
    // FPGA, bit 3 bus mode). '0' sets neither bit.
    uint8_t hardwareCode = '0';
    // How long the adapter waits for the program's DLE after its own STX, and for DLE / NAK
    // after a frame it sent (scaled like receiveTimeoutMs). A telegram the adapter starts is
    // dropped when the program does not take it within this time.
    uint32_t answerTimeoutMs = 2000;
    // Update side. The special loader's version text at 0x2FF8 (second generation), and whether
    // the adapter starts in its boot loader ("Urloader": the firmware does not start).
    std::string specialLoaderVersion = "1.11";
    bool bootLoader = false;
    // Large flash: memory reads see the flash at 0x100000 (flash offset 0x80000) instead of the
    // mirrored window at 0x80000 (sim/config_side.h).
    bool largeFlash = false;
    // The remote display of the extra page: 2 lines of 16 characters (large) or of 8 (small).
    // The key codes differ between the two sizes.
    bool largeDisplay = false;
};

// The error block of the error read (01 55 43): modem status (position 3), bus error code (4),
// detail code (5), detail parameters p6-p9 (6-9) and the 8-character entries from position 10
// on, ended by a 00 byte.
struct ErrorBlock {
    uint8_t modem = 0, bus = 0, detail = 0;
    std::array<uint8_t, 4> params{};  // p6, p7, p8, p9
    std::vector<std::string> entries;  // 1-8 printable characters each, padded with blanks
    bool operator==(const ErrorBlock&) const = default;
};
inline constexpr size_t kMaxErrorEntries = 16;
// Checks the entries (count, length, printable ASCII).
bool ValidErrorBlock(const ErrorBlock& block);
// Parses the command line's "MODEM,BUS,DETAIL,P6,P7,P8,P9[,ENTRY...]": numbers 0-255, decimal
// or with 0x in hexadecimal; entries as ValidErrorBlock takes them. false (and a reason in
// error) on anything else.
bool ParseErrorBlock(const std::string& text, ErrorBlock& out, std::string* error = nullptr);

// The second generation's loaders combine every data byte of a flash write (command 0x80) with
// this mask before they store it: configuration data go out masked and land plain, a firmware
// image goes out as the file holds it and lands masked.
inline constexpr uint8_t kFlashWriteMask = 0xA7;
// A second-generation firmware image as the adapter's flash holds it once written: the program
// blocks (0x4000 and up, outside 0x7000..0x7FFF and 0xF000..0xFFFF) masked, the rest (boot
// loader, configuration areas) as given.
std::vector<uint8_t> StoredFirmware(std::vector<uint8_t> image);

// A stage of a first-generation update as the cable took it.
struct StageInfo {
    char command = 0;
    uint8_t header1 = 0, header2 = 0;
    uint32_t blocks = 0;
    bool complete = false;
};

struct TranscriptByte {
    bool fromProgram;  // true: program -> adapter; false: adapter -> program
    uint8_t value;
    uint32_t baud;     // line rate at the time: the program's (as set on the slave) for received
                       // bytes, the adapter's for sent bytes
    uint64_t timeUs;   // since start; for received bytes the time they arrived
    bool ignored = false;  // received while the program's rate differed from the adapter's
};

// One line per run of bytes with the same direction, rate and ignored mark:
// "   0.012345 P>A  19200  01 55 56 00 00 00 00 10 03 11" ("A>P" the other way,
// " ignored" appended to bytes the adapter did not take).
std::string FormatTranscript(const std::vector<TranscriptByte>& bytes);

// Computes the reply to a telegram that the adapter received with a good block check and that
// no built-in service takes. Runs on the adapter thread. Return true to accept it (the adapter
// answers DLE, and then sends reply as its own telegram when it is not empty); false: NAK.
using TelegramHandler =
    std::function<bool(const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply)>;

class Simulator {
public:
    explicit Simulator(Config config);
    ~Simulator();  // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Start();  // creates the pseudo-terminal and the adapter thread; false with errno set
    void Stop();
    const std::string& SlavePath() const;  // the device path the program opens

    // Memory image (thread-safe copies).
    std::vector<uint8_t> ReadMemory(uint32_t address, size_t length) const;
    void WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes);

    // Faults.
    void SetSilent(bool silent);  // answers nothing at all (bytes are still recorded)
    // NAK the next n frames, telegrams, commands or block writes that arrive intact.
    void NakNextFrames(int count);
    // The next answer it sends (a framed answer or telegram, or the answer frame of a command)
    // carries a wrong block check or checksum, once; the repeat after the NAK is right.
    void CorruptNextBcc();
    // Answers the next STX with its own STX and, after the program's DLE, sends the answer of
    // the last memory read ("R"; address 0 before any), as a real adapter does when both
    // sides start at once.
    void CollideNextStx();
    void SetNeverNak(bool on);         // a lone STX (or a frame that breaks off) gets no NAK
    void SetByteDelayUs(uint32_t us);  // pause before each byte it sends
    void SetLineTime(bool on);         // 11 bits per byte both ways: sent at its rate, taken at the program's


    // Update faults (see sim/update_state.h for the loaders' model).
    void SetPowerLossAtWrite(int n);         // power goes at the n-th program write of an update
    void SetMaxStableBaud(uint32_t baud);    // echo tests above this rate come back damaged
    void SetRefuseBaud(bool on);             // the loader refuses the baud command
    void SetReadsDirect(bool on);            // loader reads answered without the ACK
    void RefuseWrites(uint32_t address, int count);              // NAK writes at the address
    void AnswerStageBlock(uint32_t address, uint8_t answer, int count);  // first generation
    // Power goes at the n-th loader write into a configuration area from now (0: off); see
    // sim/config_side.h.
    void SetPowerLossAtConfigWrite(int n);

    // Extra page (sim/extra_side.h). The teleservice-function block as stored (22 bytes; kept
    // across restarts for as long as the simulator lives).
    std::vector<uint8_t> SettingsBlock() const;
    // The answer of the error read from now on; false (nothing changed) when an entry is invalid.
    bool SetErrorBlock(uint8_t modem, uint8_t bus, uint8_t detail, const std::array<uint8_t, 4>& params,
                       const std::vector<std::string>& entries = {});
    bool SetErrorBlock(const ErrorBlock& block);
    // The FPGA test's answer: the dword at positions 3-6 (most significant byte first) and the
    // byte at 7.
    void SetFpgaTestAnswer(uint32_t dword, uint8_t byte);
    // The display's current text as the adapter sends it (16 or 32 display codes).
    std::vector<uint8_t> DisplayCodes() const;
    // The adapter's restart overlaps its next answer telegram: instead of the answer it sends,
    // after the program's DLE, a telegram that the program stores as DLE ETX, the answer's block
    // check, STX (from position 0) with a wrong block check; it does not repeat it after a NAK
    // and takes the program's DLE. The request itself is carried out.
    void OverlapNextAnswerWithRestart();

    // Update state.
    std::string FirmwareVersion() const;
    bool FirmwareValid() const;                // the firmware starts after a reset
    std::vector<uint32_t> LoaderWrites() const;  // addresses of the loader's write requests
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> PatchWrites() const;  // as received
    std::vector<StageInfo> Stages() const;
    bool SpecialFirstBlockSeen() const;

    // Framing choice. A frame that starts with STX is the handshake (frames and telegrams), one
    // that starts with a command code (4, 8, 16, 32, 64, 128) the command exchange; code 2 is
    // STX and so always the handshake here. While block writes are expected, every frame is a
    // block write (address24, 128 data, sum16 of the data), whatever its first byte.
    void ExpectBlockWrites(bool on);

    // Telegrams.
    void SetTelegramHandler(TelegramHandler handler);
    void QueueTelegram(std::vector<uint8_t> payload);  // the adapter sends it when it is idle
    // Payloads of every frame and telegram received with a good block check, oldest first.
    std::vector<std::vector<uint8_t>> ReceivedTelegrams() const;

    // State.
    uint32_t ListenBaud() const;  // the rate the adapter listens at now
    std::string ModeName() const; // "protocol", "sleep", "boot" ...

    // Transcript.
    std::vector<TranscriptByte> Transcript() const;
    std::vector<uint8_t> BytesFromProgram() const;  // ignored bytes included
    std::vector<uint8_t> BytesToProgram() const;
    void ClearTranscript();
    bool WriteTranscript(const std::string& path) const;  // FormatTranscript to a file

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lorvek
