// The update sequence behind the update page's "Update" button: checks, images, the start
// handshake, the transfer path (first generation in one, two or three stages, or the block
// protocol of the second-generation family), keeping the configuration, the final reset, the new
// version and the closing messages. Built from the engine's blocks; shows through UpdateOutput.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine.h"

namespace tv {

inline constexpr uint32_t kFirstGenConfigRead = 0x81000;   // + flash offset, 4 blocks
inline constexpr uint32_t kFirstGenConfigReadEnd = 0x81200;
inline constexpr uint32_t kFirstGenSecondRead = 0xA1000;   // + flash offset
inline constexpr uint32_t kFirstGenArea1 = 0x1000, kFirstGenArea2 = 0x7000;
inline constexpr int kFirstGenVersionAttempts = 3;
inline constexpr uint32_t kFirstGenVersionPauseMs = 1000;
inline constexpr int kFirstGenBlockTries = 3;
inline constexpr uint32_t kFirstGenResetStepMs = 5000;     // three steps: 15 s for the cable's reset
inline constexpr uint32_t kFirmwareStartPauseMs = 500;     // after "p": the byte leaves, the firmware starts
inline constexpr int kRenewalCountdownSeconds = 15;
inline constexpr int kLanRenewalCountdown1 = 5, kLanRenewalCountdown2 = 10;
inline constexpr int kLanvorResetSeconds = 15;
inline constexpr const char* kMemoryDumpFile = "mem.mem";
inline constexpr uint32_t kMemoryDumpLength = 0x80000;

// The first-generation (Fennic) record written after an update when the cable's own is not valid:
// FF-filled; the 42 bytes from 0x180 of the old record; "Adapter Name", "ADMIN", the modem strings,
// the serial parameters, the timing words, the default bus parameters; the factory variant at 1A0
// when the old one reads 00 00 (FE when the blocks at 0x81000 and 0xA1000 were equal, else EE);
// write counter 0; both checksums by the in-place rule. `old` holds at least 0x200 bytes.
std::vector<uint8_t> BuildFennicRecord(const std::vector<uint8_t>& old, bool blocksEqual);
// The in-place checksum: the word at `at` is set to 8505 and every byte of [from, from + length)
// is added to it in address order, its own two bytes as they stand at that moment.
void FennicChecksum(std::vector<uint8_t>& record, size_t from, size_t length, size_t at);
// A cable record that is kept as it is: "Adapter Name" at 002 and a factory variant EE or FE at 1A0.
bool FennicRecordValid(const std::vector<uint8_t>& record);

class UpdateSequence {
public:
    struct Hooks {
        // The update page's version check; the sequence runs it before the automatic second run
        // after a renewal of the special loader, and starts that run when it set the
        // block-protocol flag again.
        std::function<void()> versionCheck;
        // The main window's page switch controls (disabled while the update runs).
        std::function<void(bool)> enablePageControls;
        // The migrate-and-back-up operation of the configuration access, for adapters whose
        // special loader is older than 1.09. Unset: the update stops there ("Werkseinstellungen Fehler").
        std::function<bool(UpdateEngine&)> migrateAndBackup;
        // The port is a USB virtual port (as the port enumeration tells now).
        std::function<bool()> isUsbPort;
        // The port is reached through a USB-serial converter or a virtual COM port.
        std::function<bool()> hostInterfaceFlag;
        // The OS file of the adapter's kind was searched again: reload the images.
        std::function<bool()> reloadOsFiles;
    };

    UpdateSequence(UpdateContext& ctx, UpdateOutput& out);

    Hooks hooks;

    // The handler of the "Update" button.
    void RunUpdate();
    // The configuration of a first-generation cable after its update.
    bool CheckFirstGenConfig();

    UpdateEngine& Engine() { return engine_; }

private:
    // NotStarted: a question or the update check ended the run before the page was disabled.
    enum class PathResult { NotStarted, Done, Failed };
    PathResult Run();
    PathResult FirstGenerationPath();
    PathResult BlockProtocolPath();
    bool FinishFirstGen(const char* resetLog, const char* configLog, int configStatusId, const char* notCorrectedLog);
    bool ReadMemoryDump();
    bool WriteFactoryConfig();
    void EndStep();
    void EnableAfterUpdate();
    void ShowNewVersion(const std::string& reply);
    bool IsLan() const;
    bool IsUsb() const;
    void SyncEngineHooks();
    bool SendFirstGenArea(uint32_t first, const std::vector<uint8_t>& bytes, int area);

    UpdateContext& ctx_;
    UpdateOutput& out_;
    UpdateEngine engine_;
    bool factoryChosen_ = false;
    int chainDepth_ = 0;
};

}  // namespace tv
