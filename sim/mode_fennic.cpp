// The first-generation cable (Fennic) in its loaders, reached with the restart telegram. Each
// loader announces itself at 19200 with a letter and four version characters ("V" the boot
// loader, "S" the special loader, "L" the loader) and takes, after the announcement:
//   a stage: its command and two header bytes, then address-tagged 128-byte blocks, each answered
//   with ACK ("S" or another character when a test asks). Known stages, by command and header:
//     B 01 7F  special loader, 0xC000 bytes, 2-byte addresses  -> then the special loader ("S")
//     L 01 90  loader, 51200 bytes, 2-byte addresses           -> then the loader ("L")
//     B 01 90  main program, 51200 bytes, 2-byte addresses     -> then the new firmware ("V")
//     b|c 03 FF main program, 0x20000 bytes, 3-byte addresses   -> then the new firmware ("V")
//   The block check is the 16-bit sum of the data, only its low byte after an "L" announcement.
//   A stage ends with its block at extent - 128; main-program blocks go to the flash.
//   "b" 00 01 F9 9D 80, a block and two check bytes: the special first block; the cable records
//   it and returns to its firmware.
//   "b" 40: configuration blocks (3-byte address, data, sum16) for one 4 KiB area; after its last
//   block the loader announces itself again, after the area at 0x7000 the firmware runs.
// After the main program the new firmware announces "V" and its version and starts on "p".
#include "adapter.h"
#include "codec.h"
#include "sim_time.h"
#include "update_state.h"

namespace lorvek::core {

namespace {

constexpr uint32_t kFennicBaud = 19200;
constexpr uint32_t kBootTimeMs = 1000;
constexpr uint8_t kConfigHeader = 0x40;
constexpr uint32_t kAreaSize = 0x1000;
constexpr uint32_t kLastConfigArea = 0x7000;
constexpr size_t kSpecialFirstRest = 3 + kBlockSize + 2;

struct StageKind {
    char command;
    uint8_t h1, h2;
    uint32_t extent;
    size_t addressBytes;
    bool toFlash;
    char next;  // announcement letter of what runs afterwards
};

constexpr StageKind kStages[] = {
    {'B', 0x01, 0x7F, 0xC000, 2, false, 'S'}, {'L', 0x01, 0x90, 51200, 2, false, 'L'},
    {'B', 0x01, 0x90, 51200, 2, true, 'V'},   {'b', 0x03, 0xFF, 0x20000, 3, true, 'V'},
    {'c', 0x03, 0xFF, 0x20000, 3, true, 'V'},
};

class FennicLoaderMode : public Mode {
public:
    FennicLoaderMode(char letter, bool bootDelay) : letter_(letter), bootDelay_(bootDelay) {}

    const char* Name() const override { return "fennic-loader"; }
    uint32_t ListenBaud(const Adapter&) const override { return kFennicBaud; }

    void OnIdle(Adapter& a) override {
        if (announced_) return;
        if (bootDelay_) SleepUs(ScaledUs(kBootTimeMs));
        Announce(a, letter_);
    }

    void OnByte(Adapter& a, uint8_t byte) override {
        switch (phase_) {
        case Phase::Header: Header(a, byte); return;
        case Phase::RestartHeader: RestartHeader(a, byte); return;
        case Phase::Blocks: StageBlock(a, byte); return;
        case Phase::Config: ConfigBlock(a, byte); return;
        }
    }

private:
    enum class Phase { Header, RestartHeader, Blocks, Config };

    void Announce(Adapter& a, char letter) {
        std::string version;
        {
            std::lock_guard lock(a.controls().firmware.mutex);
            version = a.controls().firmware.version;
        }
        std::vector<uint8_t> reply{static_cast<uint8_t>(letter)};
        reply.insert(reply.end(), version.begin(), version.end());
        a.line().Send(reply);
        letter_ = letter;
        announced_ = true;
        phase_ = Phase::Header;
    }

    void Header(Adapter& a, uint8_t command) {
        if (command == 'p') {  // the firmware starts
            if (letter_ == 'V') a.SwitchMode(MakeProtocolMode());
            return;
        }
        if (command != 'B' && command != 'L' && command != 'b' && command != 'c') return;
        uint8_t h1 = 0, h2 = 0;
        if (!a.ReadBytes(&h1, 1)) return;
        if (command == 'b' && h1 == kConfigHeader) {
            phase_ = Phase::Config;
            return;
        }
        if (!a.ReadBytes(&h2, 1)) return;
        if (command == 'b' && h1 == 0x00 && h2 == 0x01) {
            std::vector<uint8_t> rest(kSpecialFirstRest);
            if (!a.ReadBytes(rest.data(), rest.size())) return;
            {
                std::lock_guard lock(a.controls().firmware.mutex);
                a.controls().firmware.specialFirstBlock = true;
                a.controls().firmware.specialFirstBytes = rest;
            }
            a.SwitchMode(MakeProtocolMode());
            return;
        }
        for (const StageKind& k : kStages) {
            if (k.command == static_cast<char>(command) && k.h1 == h1 && k.h2 == h2) {
                stage_ = &k;
                oneByteSum_ = letter_ == 'L';
                phase_ = Phase::Blocks;
                std::lock_guard lock(a.controls().firmware.mutex);
                a.controls().firmware.stages.push_back(StageInfo{k.command, h1, h2, 0, false});
                return;
            }
        }
    }

    // After an "S" the program sends the stage's command and header again.
    void RestartHeader(Adapter& a, uint8_t command) {
        uint8_t h[2];
        if (command != static_cast<uint8_t>(stage_->command) || !a.ReadBytes(h, 2)) return;
        if (h[0] == stage_->h1 && h[1] == stage_->h2) phase_ = Phase::Blocks;
    }

    void StageBlock(Adapter& a, uint8_t first) {
        const size_t length = stage_->addressBytes + kBlockSize + (oneByteSum_ ? 1 : 2);
        std::vector<uint8_t> frame(length);
        frame[0] = first;
        if (!a.ReadBytes(frame.data() + 1, length - 1)) return;
        const uint32_t address = stage_->addressBytes == 3 ? Address24(frame.data())
                                                           : static_cast<uint32_t>(frame[0] << 8 | frame[1]);
        const uint8_t* data = frame.data() + stage_->addressBytes;
        const uint16_t sum = Sum16(data, kBlockSize);
        const bool good = oneByteSum_ ? frame.back() == static_cast<uint8_t>(sum) : Word16(&frame[length - 2]) == sum;
        UpdateControls& faults = a.controls().update;
        int count = faults.stageAnswerCount;
        const bool last = address + kBlockSize == stage_->extent;
        if (address == faults.stageAnswerAddress && count > 0) {
            faults.stageAnswerCount = count - 1;
            const uint8_t answer = faults.stageAnswer;
            const bool finishes = answer == 'S' && last;
            if (finishes && good && stage_->toFlash) a.memory().Write(address, data, kBlockSize);
            if (finishes) Complete(a);
            a.line().SendByte(answer);
            if (answer == 'S' && !last) phase_ = Phase::RestartHeader;
            else if (finishes) Restart(a);
            return;
        }
        if (!good || a.controls().TakeNak()) {
            a.line().SendByte(kNak);
            return;
        }
        if (stage_->toFlash) a.memory().Write(address, data, kBlockSize);
        {
            std::lock_guard lock(a.controls().firmware.mutex);
            ++a.controls().firmware.stages.back().blocks;
        }
        if (last) Complete(a);
        a.line().SendByte(kAck);
        if (last) Restart(a);
    }

    // The stage is complete; recorded before the answer goes out, so whoever reads the answer sees it.
    void Complete(Adapter& a) {
        FirmwareState& fw = a.controls().firmware;
        {
            std::lock_guard lock(fw.mutex);
            fw.stages.back().complete = true;
            if (stage_->toFlash) {
                const std::string v = FindMarkedVersion(a.memory(), kFirmwareMarker);
                if (!v.empty()) fw.version = v;
                fw.valid = true;
            }
        }
    }

    // What the stage brought starts and announces itself.
    void Restart(Adapter& a) {
        SleepUs(ScaledUs(kBootTimeMs));
        Announce(a, stage_->next);
    }

    void ConfigBlock(Adapter& a, uint8_t first) {
        uint8_t frame[3 + kBlockSize + 2];
        frame[0] = first;
        if (!a.ReadBytes(frame + 1, sizeof frame - 1)) return;
        const uint32_t address = Address24(frame);
        if (Sum16(frame + 3, kBlockSize) != Word16(frame + 3 + kBlockSize) || a.controls().TakeNak() ||
            !a.memory().Write(address, frame + 3, kBlockSize)) {
            a.line().SendByte(kNak);
            return;
        }
        a.line().SendByte(kAck);
        if ((address & (kAreaSize - 1)) != kAreaSize - kBlockSize) return;
        if ((address & ~(kAreaSize - 1)) == kLastConfigArea) {
            a.SwitchMode(MakeProtocolMode());
        } else {
            SleepUs(ScaledUs(kBootTimeMs));
            Announce(a, 'V');
        }
    }

    char letter_;
    const bool bootDelay_;
    bool announced_ = false;
    bool oneByteSum_ = false;
    Phase phase_ = Phase::Header;
    const StageKind* stage_ = nullptr;
};

}  // namespace

std::unique_ptr<Mode> MakeFennicLoaderMode(char letter, bool bootDelay) {
    return std::make_unique<FennicLoaderMode>(letter, bootDelay);
}

}  // namespace lorvek::core
