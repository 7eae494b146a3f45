// The public face of the simulator: configuration checks, the pseudo-terminal, the adapter
// thread, and thread-safe access to memory, faults and transcript.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <strings.h>
#include <thread>

#include <sys/prctl.h>

#include "adapter.h"
#include "codec.h"
#include "lorvek_sim.h"
#include "memory.h"
#include "pty.h"
#include "sim_time.h"
#include "transcript.h"

namespace lorvek {

namespace {

// One row per model: the name ParseModel matches and ModelName returns, and the type byte the Impl
// constructor writes into memory for every model except Fennic.
struct ModelRow {
    Model model;
    const char* name;
    uint8_t typeByte;
};

constexpr ModelRow kModels[] = {
    {Model::Fennic, "fennic", 0x00},  {Model::Draxel, "draxel", 0xFF}, {Model::Modrix, "modrix", 0xFE},
    {Model::Pelcor, "pelcor", 0xFD},  {Model::Lanvor, "lanvor", 0xF7}, {Model::Ketrel, "ketrel", 0xFB},
    {Model::Telvar, "telvar", 0xEF},  {Model::Quintra, "quintra", 0xDF}, {Model::Tekkon, "tekkon", 0xBF},
};

constexpr size_t kVersionChars = 4;
constexpr size_t kMaxBootReply = 64;
// 64 << 20 bytes is 64 MiB; ValidConfig rejects a larger memorySize and the Impl constructor also
// clamps to it, because memory is allocated before Start validates anything.
constexpr size_t kMaxMemorySize = 64u << 20;
// 600000 ms is ten minutes, the ceiling for both the receive and the answer time-out.
constexpr uint32_t kMaxTimeoutMs = 600000;
constexpr uint32_t kProtocolRates[] = {9600, 19200, 38400, 56000, 57600, 115200};

// A value matching no row falls back to the first row, so ModelName and TypeByte then give
// Fennic's entries.
const ModelRow& Row(Model m) {
    for (const ModelRow& row : kModels) {
        if (row.model == m) return row;
    }
    return kModels[0];
}

// The protocol rate must be one of kProtocolRates, the version exactly four characters and the
// special loader version at most four; sleepBaud 0 means the adapter starts awake at baud. For
// example baud 57600 with sleepBaud 19200 passes, while baud 14400 or sleepBaud 38400 fails.
bool ValidConfig(const Config& c) {
    bool rateKnown = false;
    for (uint32_t r : kProtocolRates) rateKnown |= c.baud == r;
    return rateKnown && c.version.size() == kVersionChars && c.specialLoaderVersion.size() <= kVersionChars &&
           (c.sleepBaud == 0 || c.sleepBaud == 9600 || c.sleepBaud == 19200) &&
           !c.bootReply.empty() && c.bootReply.size() <= kMaxBootReply &&
           c.memorySize >= core::kBlockSize && c.memorySize <= kMaxMemorySize &&
           c.receiveTimeoutMs > 0 && c.receiveTimeoutMs <= kMaxTimeoutMs &&
           c.answerTimeoutMs > 0 && c.answerTimeoutMs <= kMaxTimeoutMs;
}

}  // namespace

// Matching ignores case, so "DRAXEL" gives Model::Draxel; with no match out is left untouched and
// false is returned.
bool ParseModel(const std::string& name, Model& out) {
    for (const ModelRow& row : kModels) {
        if (strcasecmp(name.c_str(), row.name) == 0) {
            out = row.model;
            return true;
        }
    }
    return false;
}

const char* ModelName(Model m) { return Row(m).name; }
uint8_t TypeByte(Model m) { return Row(m).typeByte; }

// State shared between the caller's thread and the adapter thread; the thread lambda holds a
// reference to it, which stays valid because the destructor runs Stop, joining the thread, before
// Impl goes away.
struct Simulator::Impl {
    explicit Impl(Config c)
        : config(std::move(c)), memory(std::min(config.memorySize, kMaxMemorySize)) {
        // Models other than Fennic get their type byte and special loader version seeded into
        // memory here, before any thread exists, so the program's first read already sees them.
        if (config.model != Model::Fennic) {
            uint8_t type = TypeByte(config.model);
            memory.WriteClipped(core::kTypeBlockAddress + core::kTypeByteOffset, &type, 1);
            const std::string& sl = config.specialLoaderVersion;
            memory.WriteClipped(core::kSpecialLoaderVersionAddress, reinterpret_cast<const uint8_t*>(sl.data()),
                                sl.size());
        }
        controls.firmware.version = config.version;
        controls.firmware.valid = !config.bootLoader;
    }

    Config config;
    core::MemoryModel memory;
    core::TranscriptLog log;
    core::Controls controls;
    core::Pty pty;
    std::unique_ptr<core::Line> line;
    std::unique_ptr<core::Adapter> adapter;
    std::thread thread;
    std::string slavePath;
    // Kept here as well as in the line, so values set before Start, while line is null, are handed
    // to the new Line in Start.
    std::atomic<uint32_t> byteDelayUs{0};
    std::atomic<bool> lineTime{false};
};

Simulator::Simulator(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start() {
    Impl& d = *impl_;
    // A running thread makes a second Start fail with EBUSY; after Stop the thread is no longer
    // joinable, so the simulator can be started again.
    if (d.thread.joinable()) {
        errno = EBUSY;
        return false;
    }
    if (!ValidConfig(d.config)) {
        errno = EINVAL;
        return false;
    }
    // A non-zero sleepBaud means the adapter begins asleep at that rate, otherwise at the protocol
    // rate; the pty and the line both start there, matching what ListenBaud reports before Start.
    uint32_t initialBaud = d.config.sleepBaud ? d.config.sleepBaud : d.config.baud;
    if (!d.pty.Open(initialBaud, d.config.linkPath)) return false;
    d.slavePath = d.pty.SlavePath();
    d.line = std::make_unique<core::Line>(d.pty.Master(), d.pty.Slave(), d.log, core::NowUs());
    // On failure the pty opened above is closed again, with errno kept from Init.
    if (!d.line->Init()) {
        int e = errno;
        d.line.reset();
        d.pty.Close();
        errno = e;
        return false;
    }
    d.line->SetByteDelayUs(d.byteDelayUs);
    d.line->SetLineTime(d.lineTime);
    d.adapter = std::make_unique<core::Adapter>(d.config, *d.line, d.memory, d.controls);
    d.line->SetListenBaud(initialBaud);
    d.thread = std::thread([&d] {
        // Paced bytes leave on time: the default 50 us timer slack would add up over a long transfer.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        d.adapter->Run();
    });
    return true;
}

// The line is asked to stop so the adapter's Run can return, then the thread is joined; the
// adapter goes before the line it was built on, and the pty, whose descriptors the line uses, is
// closed last.
void Simulator::Stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) return;
    d.line->RequestStop();
    d.thread.join();
    d.adapter.reset();
    d.line.reset();
    d.pty.Close();
}

const std::string& Simulator::SlavePath() const { return impl_->slavePath; }

std::vector<uint8_t> Simulator::ReadMemory(uint32_t address, size_t length) const {
    return impl_->memory.Read(address, length);
}

void Simulator::WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
    impl_->memory.WriteClipped(address, bytes.data(), bytes.size());
}

void Simulator::SetSilent(bool silent) { impl_->controls.silent = silent; }
// Negative counts are stored as 0, as in the other count setters.
void Simulator::NakNextFrames(int count) { impl_->controls.nakFrames = count < 0 ? 0 : count; }
void Simulator::CorruptNextBcc() { impl_->controls.corruptNextCheck = true; }
void Simulator::CollideNextStx() { impl_->controls.collideNextStx = true; }
void Simulator::SetNeverNak(bool on) { impl_->controls.neverNak = on; }
void Simulator::ExpectBlockWrites(bool on) { impl_->controls.expectBlockWrites = on; }

// Stored for a later Start and, when a line exists, passed on at once.
void Simulator::SetByteDelayUs(uint32_t us) {
    impl_->byteDelayUs = us;
    if (impl_->line) impl_->line->SetByteDelayUs(us);
}

void Simulator::SetLineTime(bool on) {
    impl_->lineTime = on;
    if (impl_->line) impl_->line->SetLineTime(on);
}

void Simulator::SetPowerLossAtWrite(int n) { impl_->controls.update.powerLossAtWrite = n < 0 ? 0 : n; }
void Simulator::SetMaxStableBaud(uint32_t baud) { impl_->controls.update.maxStableBaud = baud; }
void Simulator::SetRefuseBaud(bool on) { impl_->controls.update.refuseBaud = on; }
void Simulator::SetReadsDirect(bool on) { impl_->controls.update.readsDirect = on; }

// The count is zeroed first and set last, so while the address changes no refusal count is live
// for either address.
void Simulator::RefuseWrites(uint32_t address, int count) {
    impl_->controls.update.refuseWriteCount = 0;
    impl_->controls.update.refuseWriteAddress = address;
    impl_->controls.update.refuseWriteCount = count < 0 ? 0 : count;
}

void Simulator::AnswerStageBlock(uint32_t address, uint8_t answer, int count) {
    impl_->controls.update.stageAnswerCount = 0;
    impl_->controls.update.stageAnswerAddress = address;
    impl_->controls.update.stageAnswer = answer;
    impl_->controls.update.stageAnswerCount = count < 0 ? 0 : count;
}

// writesSeen is reset too, so the n-th config write is counted from this call; as in RefuseWrites
// the trigger is cleared before and set after.
void Simulator::SetPowerLossAtConfigWrite(int n) {
    impl_->controls.configFaults.powerLossAtWrite = 0;
    impl_->controls.configFaults.writesSeen = 0;
    impl_->controls.configFaults.powerLossAtWrite = n < 0 ? 0 : n;
}

std::vector<uint8_t> Simulator::SettingsBlock() const {
    std::lock_guard lock(impl_->controls.extra.mutex);
    return std::vector<uint8_t>(impl_->controls.extra.settings.begin(), impl_->controls.extra.settings.end());
}

bool Simulator::SetErrorBlock(uint8_t modem, uint8_t bus, uint8_t detail, const std::array<uint8_t, 4>& params,
                              const std::vector<std::string>& entries) {
    return SetErrorBlock(ErrorBlock{modem, bus, detail, params, entries});
}

bool Simulator::SetErrorBlock(const ErrorBlock& block) {
    if (!ValidErrorBlock(block)) return false;
    std::lock_guard lock(impl_->controls.extra.mutex);
    impl_->controls.extra.errors = block;
    return true;
}

void Simulator::SetFpgaTestAnswer(uint32_t dword, uint8_t byte) {
    std::lock_guard lock(impl_->controls.extra.mutex);
    impl_->controls.extra.fpgaDword = dword;
    impl_->controls.extra.fpgaByte = byte;
}

// The version is copied under firmware.mutex before extra.mutex is taken, so the two locks are
// never held together.
std::vector<uint8_t> Simulator::DisplayCodes() const {
    std::string version = FirmwareVersion();
    std::lock_guard lock(impl_->controls.extra.mutex);
    return core::DisplayCodes(impl_->controls.extra, impl_->config, version);
}

void Simulator::OverlapNextAnswerWithRestart() { impl_->controls.extra.overlapNextAnswer = true; }

std::string Simulator::FirmwareVersion() const {
    std::lock_guard lock(impl_->controls.firmware.mutex);
    return impl_->controls.firmware.version;
}

bool Simulator::FirmwareValid() const {
    std::lock_guard lock(impl_->controls.firmware.mutex);
    return impl_->controls.firmware.valid;
}

std::vector<uint32_t> Simulator::LoaderWrites() const {
    std::lock_guard lock(impl_->controls.firmware.mutex);
    return impl_->controls.firmware.writeLog;
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Simulator::PatchWrites() const {
    std::lock_guard lock(impl_->controls.firmware.mutex);
    return impl_->controls.firmware.patchWrites;
}

std::vector<StageInfo> Simulator::Stages() const {
    std::lock_guard lock(impl_->controls.firmware.mutex);
    return impl_->controls.firmware.stages;
}

bool Simulator::SpecialFirstBlockSeen() const {
    std::lock_guard lock(impl_->controls.firmware.mutex);
    return impl_->controls.firmware.specialFirstBlock;
}

void Simulator::SetTelegramHandler(TelegramHandler handler) {
    std::lock_guard lock(impl_->controls.mutex);
    impl_->controls.handler = std::move(handler);
}

// The lock is released before Notify wakes the adapter thread; without a line the telegram simply
// stays queued.
void Simulator::QueueTelegram(std::vector<uint8_t> payload) {
    {
        std::lock_guard lock(impl_->controls.mutex);
        impl_->controls.outgoing.push_back(std::move(payload));
    }
    if (impl_->line) impl_->line->Notify();
}

std::vector<std::vector<uint8_t>> Simulator::ReceivedTelegrams() const {
    std::lock_guard lock(impl_->controls.mutex);
    return impl_->controls.received;
}

// Before Start and after Stop, when there is no line, the rate Start would begin at is reported.
uint32_t Simulator::ListenBaud() const {
    if (impl_->line) return impl_->line->ListenBaud();
    return impl_->config.sleepBaud ? impl_->config.sleepBaud : impl_->config.baud;
}

// Without an adapter, before Start or after Stop, the name is "stopped".
std::string Simulator::ModeName() const {
    return impl_->adapter ? impl_->adapter->ModeName() : "stopped";
}

std::vector<TranscriptByte> Simulator::Transcript() const { return impl_->log.Snapshot(); }

// Keeps only bytes marked fromProgram, in transcript order.
std::vector<uint8_t> Simulator::BytesFromProgram() const {
    std::vector<uint8_t> out;
    for (const TranscriptByte& b : impl_->log.Snapshot()) {
        if (b.fromProgram) out.push_back(b.value);
    }
    return out;
}

std::vector<uint8_t> Simulator::BytesToProgram() const {
    std::vector<uint8_t> out;
    for (const TranscriptByte& b : impl_->log.Snapshot()) {
        if (!b.fromProgram) out.push_back(b.value);
    }
    return out;
}

void Simulator::ClearTranscript() { impl_->log.Clear(); }

// fclose runs even after a short write, and true needs both every byte written and a successful
// close.
bool Simulator::WriteTranscript(const std::string& path) const {
    std::string text = FormatTranscript(impl_->log.Snapshot());
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace lorvek
