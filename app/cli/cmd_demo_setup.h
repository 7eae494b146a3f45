// The demo's firmware: synthetic OS files in a folder and the flash of the simulated adapter that
// runs the older of them. Kept apart from the demo command, whose link headers clash with the
// OS-file headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

struct DemoFirmware {
    std::string newestFile;            // "MPIV178.UP2": the file the update takes
    std::string newestVersion;         // "V1.78"
    std::string installedFile;         // the image the adapter runs
    std::string installedVersion;      // four characters: "1.76"
    std::string specialLoaderVersion;  // four characters: "1.11"
    size_t memorySize = 0;
    std::vector<uint8_t> flash;        // the adapter's flash from address 0
};

// The configuration areas of the adapter's flash.
inline constexpr uint32_t kDemoConfigArea1 = 0x3000, kDemoConfigArea2 = 0x7000;
inline constexpr size_t kDemoConfigAreaSize = 0x1000;

// Writes two Draxel OS files, both loaders and every special loader into `folder` (ending in
// '/') and builds the flash of a Draxel that runs an older version with factory-stamped
// configuration areas and the current special loader. false with `error` set.
bool PrepareDemoFirmware(const std::string& folder, DemoFirmware& out, std::string& error);

}  // namespace tv
