// The simulated adapter: its state, its current mode, and the exchanges that every mode
// shares (taking a handshaked frame, sending one, reading a fixed-length frame).
//
// The adapter thread runs Adapter::Run: it waits for a byte at the mode's listening rate and
// hands it to the mode, which runs the whole exchange that the byte starts (reading further
// bytes with time-outs, answering) before it returns. A behaviour of the real adapter that
// listens or answers differently (sleep, boot, later the loader) is a Mode of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config_side.h"
#include "extra_side.h"
#include "line.h"
#include "lorvek_sim.h"
#include "memory.h"
#include "update_state.h"

namespace lorvek::core {

class Adapter;

// Flipped in the block check or checksum of an answer that the corrupt-check fault spoils.
inline constexpr uint8_t kCorruptCheckMask = 0x5A;

class Mode {
public:
    virtual ~Mode() = default;
    virtual const char* Name() const = 0;
    virtual uint32_t ListenBaud(const Adapter& adapter) const = 0;
    // A byte that came while the adapter was idle, at its listening rate: runs the exchange.
    virtual void OnByte(Adapter& adapter, uint8_t byte) = 0;
    // Called whenever the adapter is idle, before it waits for the next byte.
    virtual void OnIdle(Adapter&) {}
    // How long the adapter waits for a byte before OnTimeout (real microseconds; < 0: no limit).
    virtual int64_t IdleTimeoutUs(Adapter&) { return -1; }
    virtual void OnTimeout(Adapter&) {}
};

std::unique_ptr<Mode> MakeProtocolMode();  // mode_protocol.cpp
std::unique_ptr<Mode> MakeSleepMode();     // mode_sleep.cpp
std::unique_ptr<Mode> MakeBootMode();      // mode_sleep.cpp
// Update side (update_state.h): the second generation's loaders, the firmware starting after a
// reset, and the first generation's loader chain.
enum class LoaderKind { Update, Boot };
std::unique_ptr<Mode> MakeLoaderMode(LoaderKind kind, bool bootDelay);  // mode_loader.cpp
std::unique_ptr<Mode> MakeStartingMode();                               // mode_loader.cpp
std::unique_ptr<Mode> MakeFennicLoaderMode(char letter, bool bootDelay); // mode_fennic.cpp

// What the controlling side (tests, the program's options) sets while the adapter runs.
struct Controls {
    std::atomic<bool> silent{false};
    std::atomic<int> nakFrames{0};
    std::atomic<bool> corruptNextCheck{false};
    std::atomic<bool> collideNextStx{false};
    std::atomic<bool> neverNak{false};
    std::atomic<bool> expectBlockWrites{false};

    bool TakeNak();  // true when a NAK is still to be given; counts it

    UpdateControls update;
    ConfigFaults configFaults;
    FirmwareState firmware;  // its own mutex
    ExtraState extra;        // its own mutex

    std::mutex mutex;  // guards the members below
    TelegramHandler handler;
    std::deque<std::vector<uint8_t>> outgoing;
    std::vector<std::vector<uint8_t>> received;
};

class Adapter {
public:
    Adapter(const Config& config, Line& line, MemoryModel& memory, Controls& controls);
    void Run();  // returns when the line is stopped

    const Config& config() const { return config_; }
    Line& line() { return line_; }
    MemoryModel& memory() { return memory_; }
    Controls& controls() { return controls_; }

    // Switches the mode once the current exchange has ended (adapter thread only). The name
    // changes at once, so a mode switched to before an answer is seen by whoever reads that answer.
    void SwitchMode(std::unique_ptr<Mode> mode) {
        modeName_ = mode->Name();
        pendingMode_ = std::move(mode);
    }
    const char* ModeName() const { return modeName_; }

    uint32_t ProtocolBaud() const { return protocolBaud_; }
    void SetProtocolBaud(uint32_t baud) { protocolBaud_ = baud; }

    int64_t ReceiveTimeoutUs() const;
    int64_t AnswerTimeoutUs() const;

    // Address of the last memory read answered (the collision fault repeats its answer).
    uint32_t lastReadAddress = 0;

    // Takes a handshaked frame after the adapter's DLE: each byte within the receive time-out.
    enum class FrameIn { Good, BadCheck, Malformed, TooLong, Timeout, Stopped };
    FrameIn ReceiveFrame(std::vector<uint8_t>& payload);
    // Sends payload as a handshaked frame: STX (unless already sent), the program's DLE, the
    // frame, then DLE (done) or NAK (repeat from STX). False when the program stops answering.
    bool SendFrame(const std::vector<uint8_t>& payload, bool stxAlreadySent = false);
    // Reads length bytes, each within the receive time-out.
    bool ReadBytes(uint8_t* out, size_t length);
    // NAK, unless the never-NAK fault holds it back (for frames that broke off).
    void NakAfterTimeout();
    // Waits for the program's DLE until the deadline (other bytes are dropped).
    bool AwaitDle(int64_t deadlineUs);

    void NoteReceived(const std::vector<uint8_t>& payload);
    bool TakeOutgoing(std::vector<uint8_t>& payload);

private:
    const Config& config_;
    Line& line_;
    MemoryModel& memory_;
    Controls& controls_;
    std::unique_ptr<Mode> mode_;
    std::unique_ptr<Mode> pendingMode_;
    std::atomic<const char*> modeName_{""};
    std::atomic<uint32_t> protocolBaud_;
};

// Replies of the built-in services (services.cpp).
struct FrameReply {
    bool accept = false;        // DLE (else NAK)
    bool restart = false;       // the restart telegram: after the DLE the adapter enters its loader
    std::vector<uint8_t> reply;  // sent as the adapter's frame after the DLE when not empty
};
// The service for a request frame 01 "U" letter ...; false when no built-in service has it.
bool ServeFrame(Adapter& adapter, const std::vector<uint8_t>& payload, FrameReply& out);

struct CommandReply {
    enum class Answer { Ack, Nak, None } answer = Answer::Nak;
    std::vector<uint8_t> frame;  // answer frame sent after the ACK (codes 8, 16, 64)
};
CommandReply ServeCommand(Adapter& adapter, uint8_t code, uint32_t address,
                          const std::vector<uint8_t>& data);

// Frames the adapter builds.
// payload 01 "U" "V"/"h" ... with the firmware's version
std::vector<uint8_t> VersionRecord(const Config& config, const std::string& version);
// "h", the hardware code and four characters: the second generation's announcement.
std::vector<uint8_t> SecondGenAnnouncement(const Adapter& adapter, const std::string& version);
std::vector<uint8_t> ReadAnswer(Adapter& adapter, uint32_t address);  // payload 01 "U" "R" addr data

}  // namespace lorvek::core
