// The second-generation adapter's loaders: the update loader that the restart telegram starts from
// the running firmware (it announces itself once), and the boot loader ("Urloader") that runs when
// the firmware does not start (it repeats its announcement until it is answered). Both announce
// "h", the hardware code and four characters (the firmware's version, "..RL" in the boot loader) at
// 19200 baud, take "b" and then the block protocol (the update loader takes "p" or a telegram's
// STX instead of "b": the firmware starts again at 19200 and takes the telegram):
//   request: code, address24, 128 data bytes for codes 08/10/20/80, sum16 of all before it;
//   04 reset: ACK, then the adapter restarts (firmware, boot loader, or a new special loader);
//   08/10 echo: ACK and the frame back; 20 baud: ACK, then the new rate; 40 read: ACK (or
//   nothing, with the direct-read knob) and the answer frame; 80 write: ACK.
// A refused baud command (NAK) four times in a row restarts the loader at 19200. When the
// program goes back to 19200 while the loader runs faster, the loader falls back and announces.
#include "adapter.h"
#include "codec.h"
#include "sim_time.h"
#include "update_state.h"

namespace lorvek::core {

namespace {

constexpr uint32_t kLoaderBaud = 19200;
constexpr uint32_t kAnnounceIntervalMs = 1000;  // boot loader: repeat of its announcement
constexpr uint32_t kBootTimeMs = 1000;          // from a restart to the announcement
constexpr uint32_t kPowerOffMs = 60000;         // dark after a power loss: longer than the program's retries
constexpr uint32_t kRateCheckMs = 100;          // how often a fast loader looks at the program's rate
// A fast loader falls back to 19200 when the program, having followed it, is back at 19200, or
// when the program stays at 19200 this long after the switch (it never saw the loader's ACK).
// A program that takes a moment to reopen its port at the new rate is not left behind.
constexpr uint32_t kRateFollowMs = 1000;
constexpr int kBaudRefusalsBeforeRestart = 4;
constexpr char kBootLoaderIdentifier[] = "..RL";

bool IsLoaderCode(uint8_t code) {
    return code == kCmdEnd || code == kCmdTest8 || code == kCmdTest16 || code == kCmdBaud || code == kCmdRead ||
           code == kCmdWrite;
}

bool KnownRate(uint32_t rate) { return rate == 19200 || rate == 38400 || rate == 57600 || rate == 115200; }

}  // namespace

std::vector<uint8_t> SecondGenAnnouncement(const Adapter& adapter, const std::string& version) {
    std::vector<uint8_t> a;
    a.reserve(2 + version.size());
    a.push_back('h');
    a.push_back(adapter.config().hardwareCode);
    for (char c : version) a.push_back(static_cast<uint8_t>(c));
    return a;
}

namespace {

class LoaderMode : public Mode {
public:
    LoaderMode(LoaderKind kind, bool bootDelay) : kind_(kind), bootDelay_(bootDelay) {}

    const char* Name() const override { return kind_ == LoaderKind::Update ? "loader" : "bootloader"; }
    uint32_t ListenBaud(const Adapter&) const override { return rate_; }

    void OnIdle(Adapter& a) override {
        if (announced_) return;
        if (bootDelay_) SleepUs(ScaledUs(kBootTimeMs));
        Announce(a);
    }

    int64_t IdleTimeoutUs(Adapter&) override {
        if (!inBlocks_ && kind_ == LoaderKind::Boot) return std::max<int64_t>(1, nextAnnounceUs_ - NowUs());
        if (inBlocks_ && rate_ != kLoaderBaud) return ScaledUs(kRateCheckMs);
        return -1;
    }

    void OnTimeout(Adapter& a) override {
        if (!inBlocks_ && kind_ == LoaderKind::Boot && NowUs() >= nextAnnounceUs_) {
            Announce(a);
        } else if (inBlocks_ && rate_ != kLoaderBaud) {
            const uint32_t program = a.line().ProgramBaud();
            if (RatesMatch(program, rate_)) {
                programFollowed_ = true;
            } else if (RatesMatch(program, kLoaderBaud) &&
                       (programFollowed_ || NowUs() - switchedUs_ >= ScaledUs(kRateFollowMs))) {
                Restart(a, false);
            }
        }
    }

    void OnByte(Adapter& a, uint8_t byte) override {
        if (rate_ != kLoaderBaud) programFollowed_ = true;  // it arrived at the loader's rate
        if (!inBlocks_) {
            if (byte == 'b') {
                inBlocks_ = true;
            } else if (byte == 'p') {
                StartFirmware(a);
            } else if (byte == kStx && StartFirmware(a)) {
                a.line().Unread(byte);  // the firmware takes the telegram
            }
            return;
        }
        if (IsLoaderCode(byte)) Block(a, byte);
    }

private:
    void Announce(Adapter& a) {
        std::string version;
        {
            std::lock_guard lock(a.controls().firmware.mutex);
            version = kind_ == LoaderKind::Boot ? std::string(kBootLoaderIdentifier) : a.controls().firmware.version;
        }
        a.line().Send(SecondGenAnnouncement(a, version));
        announced_ = true;
        nextAnnounceUs_ = NowUs() + ScaledUs(kAnnounceIntervalMs);
    }

    // "p" instead of "b": the update loader starts the firmware at once (no announcement), in its
    // protocol at 19200, unless an update has begun to rewrite it. The boot loader has no
    // firmware to start. A telegram (STX) instead of "b" finds the loader's wait over and the
    // firmware started in the same way (the program reads the announcement after a restart and
    // goes on with telegrams).
    bool StartFirmware(Adapter& a) {
        if (kind_ != LoaderKind::Update) return false;
        {
            std::lock_guard lock(a.controls().firmware.mutex);
            if (!a.controls().firmware.valid) return false;
        }
        a.SetProtocolBaud(kLoaderBaud);
        a.SwitchMode(MakeProtocolMode());
        return true;
    }

    // The loader starts again at 19200 and announces itself (after its boot time when asked).
    void Restart(Adapter& a, bool bootDelay) {
        rate_ = kLoaderBaud;
        inBlocks_ = false;
        a.line().SetListenBaud(rate_);
        if (bootDelay) SleepUs(ScaledUs(kBootTimeMs));
        Announce(a);
    }

    void Block(Adapter& a, uint8_t code) {
        Line& line = a.line();
        const size_t length = CommandFrameLength(code);
        std::vector<uint8_t> frame(length);
        frame[0] = code;
        if (!a.ReadBytes(frame.data() + 1, length - 1)) return;
        if (Sum16(frame.data(), length - 2) != Word16(&frame[length - 2])) {
            line.SendByte(kNak);
            return;
        }
        const uint32_t address = Address24(&frame[1]);
        const uint8_t* data = frame.data() + 4;
        if (code == kCmdWrite) {
            std::lock_guard lock(a.controls().firmware.mutex);
            a.controls().firmware.writeLog.push_back(address);
        }
        if (a.controls().TakeNak()) {
            if (code == kCmdWrite) NoteRefused(a, address);
            line.SendByte(kNak);
            return;
        }
        switch (code) {
        case kCmdEnd:
            Reset(a);
            line.SendByte(kAck);
            return;
        case kCmdTest8:
        case kCmdTest16: {
            std::vector<uint8_t> echo(data, data + kBlockSize);
            if (rate_ > a.controls().update.maxStableBaud) echo[kBlockSize / 2] ^= 0x01;  // a bit lost on the line
            line.SendByte(kAck);
            SendAnswer(a, EncodeCommand(code, address, echo));
            return;
        }
        case kCmdBaud: {
            const uint32_t rate = Address32(data + 1);
            if (a.controls().update.refuseBaud || data[0] != 'b' || !KnownRate(rate)) {
                line.SendByte(kNak);
                if (++baudRefusals_ >= kBaudRefusalsBeforeRestart) {
                    baudRefusals_ = 0;
                    Restart(a, true);
                }
                return;
            }
            baudRefusals_ = 0;
            line.SendByte(kAck);
            rate_ = rate;
            programFollowed_ = false;
            switchedUs_ = NowUs();
            line.SetListenBaud(rate_);
            return;
        }
        case kCmdRead: {
            std::vector<uint8_t> answer =
                EncodeCommand(kCmdRead, address, ReadFlashView(a, address, kBlockSize));
            if (!a.controls().update.readsDirect) line.SendByte(kAck);
            SendAnswer(a, std::move(answer));
            return;
        }
        case kCmdWrite:
            Write(a, address, data);
            return;
        default:
            return;
        }
    }

    void SendAnswer(Adapter& a, std::vector<uint8_t> answer) {
        if (a.controls().corruptNextCheck.exchange(false)) answer.back() ^= kCorruptCheckMask;
        a.line().Send(answer);
        uint8_t b;  // the program's ACK or NAK
        if (a.line().ReadByte(b, a.AnswerTimeoutUs()) == Line::Read::Byte && b != kAck && b != kNak) a.line().Unread(b);
    }

    static bool IsProgramAddress(uint32_t address) {
        return address >= kProgramFirst && address < kPatchSpace && !(address >= kArea2First && address < kArea2End);
    }

    static void NoteRefused(Adapter& a, uint32_t address) {
        if (!IsProgramAddress(address)) return;
        FirmwareState& fw = a.controls().firmware;
        std::lock_guard lock(fw.mutex);
        fw.refusedBlocks.insert(address);
    }

    void Write(Adapter& a, uint32_t address, const uint8_t* received) {
        Line& line = a.line();
        FirmwareState& fw = a.controls().firmware;
        UpdateControls& faults = a.controls().update;
        if (address >= kPatchSpace) {
            std::lock_guard lock(fw.mutex);
            fw.patchWrites.emplace_back(address, std::vector<uint8_t>(received, received + kBlockSize));
            line.SendByte(kAck);
            return;
        }
        std::vector<uint8_t> bytes(received, received + kBlockSize);
        for (uint8_t& b : bytes) b ^= kFlashMask;
        if (ConfigWritePowerLoss(a, address, bytes)) return;
        const bool program = IsProgramAddress(address);
        if (program) {
            std::lock_guard lock(fw.mutex);
            if (!fw.updating) {
                fw.updating = true;
                fw.valid = false;
                fw.refusedBlocks.clear();
                fw.programWrites = 0;
            }
            ++fw.programWrites;
            if (faults.powerLossAtWrite > 0 && fw.programWrites == faults.powerLossAtWrite) {
                faults.powerLossAtWrite = 0;
                powerLost_ = true;
            }
        }
        if (powerLost_) {
            NoteRefused(a, address);  // never written
            PowerLoss(a);
            return;
        }
        int refusals = faults.refuseWriteCount;
        if (address == faults.refuseWriteAddress && refusals > 0) {
            faults.refuseWriteCount = refusals - 1;
            NoteRefused(a, address);
            line.SendByte(kNak);
            return;
        }
        if (!a.memory().Write(address, bytes.data(), bytes.size())) {
            NoteRefused(a, address);
            line.SendByte(kNak);
            return;
        }
        {
            std::lock_guard lock(fw.mutex);
            fw.refusedBlocks.erase(address);
            if (address == kClosingBlock && fw.updating) {
                fw.updating = false;
                fw.valid = fw.refusedBlocks.empty();
                if (fw.valid) {
                    std::string v = FindMarkedVersion(a.memory(), kFirmwareMarker, 0, kFlashMask);
                    if (!v.empty()) fw.version = v;
                }
            }
        }
        line.SendByte(kAck);
    }

    void PowerLoss(Adapter& a) {
        {
            std::lock_guard lock(a.controls().firmware.mutex);
            a.controls().firmware.valid = false;
        }
        a.line().Drain(ScaledUs(kPowerOffMs));
        a.SwitchMode(MakeLoaderMode(LoaderKind::Boot, false));
    }

    void Reset(Adapter& a) {
        FirmwareState& fw = a.controls().firmware;
        const std::string special = FindMarkedVersion(a.memory(), kSpecialLoaderMarker, kProgramFirst, kFlashMask);
        bool valid;
        {
            std::lock_guard lock(fw.mutex);
            if (!special.empty()) fw.valid = false;
            valid = fw.valid;
        }
        if (!special.empty()) {
            a.memory().Write(kSpecialLoaderVersionAddress, reinterpret_cast<const uint8_t*>(special.data()),
                             special.size());
        }
        a.SetProtocolBaud(a.config().baud);
        a.SwitchMode(valid ? MakeStartingMode() : MakeLoaderMode(LoaderKind::Boot, true));
    }

    const LoaderKind kind_;
    const bool bootDelay_;
    uint32_t rate_ = kLoaderBaud;
    bool announced_ = false;
    bool inBlocks_ = false;
    bool powerLost_ = false;
    int baudRefusals_ = 0;
    bool programFollowed_ = false;  // the program was seen at the fast rate since the switch
    int64_t switchedUs_ = 0;
    int64_t nextAnnounceUs_ = 0;
};

// The firmware after a reset: announces itself after its boot time, then runs the protocol.
class StartingMode : public Mode {
public:
    const char* Name() const override { return "starting"; }
    uint32_t ListenBaud(const Adapter&) const override { return kLoaderBaud; }
    void OnIdle(Adapter& a) override {
        SleepUs(ScaledUs(kBootTimeMs));
        std::string version;
        {
            std::lock_guard lock(a.controls().firmware.mutex);
            version = a.controls().firmware.version;
        }
        a.SwitchMode(MakeProtocolMode());
        if (a.config().model == Model::Fennic) {
            std::vector<uint8_t> reply{'V'};
            reply.insert(reply.end(), version.begin(), version.end());
            a.line().Send(reply);
        } else {
            a.line().Send(SecondGenAnnouncement(a, version));
        }
    }
    void OnByte(Adapter&, uint8_t) override {}
};

}  // namespace

std::unique_ptr<Mode> MakeLoaderMode(LoaderKind kind, bool bootDelay) {
    return std::make_unique<LoaderMode>(kind, bootDelay);
}
std::unique_ptr<Mode> MakeStartingMode() { return std::make_unique<StartingMode>(); }

}  // namespace lorvek::core
