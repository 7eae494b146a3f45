// The adapter outside its protocol. Sleeping, it listens at its sleep rate and reacts only to
// the wake-up: three "*" in a row. Awake (the boot mode), it listens at 19200 and answers each
// STX with its boot reply ("S...", "G..." or "L..."), sent as plain bytes.
#include "adapter.h"
#include "codec.h"

namespace lorvek::core {

namespace {

constexpr int kWakeCount = 3;
constexpr uint32_t kBootBaud = 19200;

class SleepMode : public Mode {
public:
    const char* Name() const override { return "sleep"; }
    uint32_t ListenBaud(const Adapter& adapter) const override { return adapter.config().sleepBaud; }
    void OnByte(Adapter& adapter, uint8_t byte) override {
        if (byte != kWakeChar) {
            count_ = 0;
        } else if (++count_ == kWakeCount) {
            adapter.SwitchMode(MakeBootMode());
        }
    }

private:
    int count_ = 0;
};

class BootMode : public Mode {
public:
    const char* Name() const override { return "boot"; }
    uint32_t ListenBaud(const Adapter&) const override { return kBootBaud; }
    void OnByte(Adapter& adapter, uint8_t byte) override {
        if (byte != kStx) return;
        const std::string& reply = adapter.config().bootReply;
        adapter.line().Send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    }
};

}  // namespace

std::unique_ptr<Mode> MakeSleepMode() { return std::make_unique<SleepMode>(); }
std::unique_ptr<Mode> MakeBootMode() { return std::make_unique<BootMode>(); }

}  // namespace lorvek::core
