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
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
};

struct TranscriptByte {
    bool fromProgram;  // true: program -> adapter; false: adapter -> program
    uint8_t value;
    uint32_t baud;     // line rate at the time
    uint64_t timeUs;   // since start
};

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
    void SetSilent(bool silent);             // answers nothing at all
    void NakNextFrames(int count);           // NAK the next n frames / commands it receives
    void CorruptNextBcc();                   // the next framed answer carries a wrong BCC once
    void CollideNextStx();                   // answers the next STX with its own STX and sends a frame
    void SetNeverNak(bool on);               // a lone STX gets DLE but never the NAK
    void SetByteDelayUs(uint32_t us);        // pause before each byte it sends

    // Transcript.
    std::vector<TranscriptByte> Transcript() const;
    std::vector<uint8_t> BytesFromProgram() const;
    std::vector<uint8_t> BytesToProgram() const;
    void ClearTranscript();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lorvek
