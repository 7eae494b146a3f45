/*
 * Builds the demo's synthetic firmware. It writes OS files of two versions, two loader images, and
 * each distinct special loader named by any OS file kind into the folder, all from fixed seeds. It
 * then builds a trailer-less image of an older version as the simulated adapter's flash and writes
 * the current special loader's version text into it. The fields of DemoFirmware are filled as the
 * steps succeed; a failing step returns false with error set.
 */
#include "cmd_demo_setup.h"

#include <algorithm>

#include "osfiles.h"
#include "osimage_builder.h"

namespace tv {
namespace {

constexpr const OsFileKind& kDemoKind = kOsFileKinds[1];  // .UP2, a Draxel
constexpr int kInstalled = 176;
// The loop leaves newestFile and newestVersion at the last entry, so this array must end with the
// newest version.
constexpr int kFiles[] = {177, 178};  // the update takes the newest
constexpr size_t kImageSize = 0x40000;
constexpr size_t kLoaderSize = 0xC000, kSpecialSize = 0x40000;
constexpr uint32_t kSeed = 2026;
constexpr uint32_t kSpecialLoaderVersionAt = 0x2FF8;

}  // namespace

bool PrepareDemoFirmware(const std::string& folder, DemoFirmware& out, std::string& error) {
    OsImageParams params;
    params.kind = &kDemoKind;
    params.size = kImageSize;
    params.seed = kSeed;
    for (int version : kFiles) {
        params.version = version;
        const auto image = BuildOsImage(params, &error);
        // The name is appended to folder directly, so folder must end in '/'. Any failure stops
        // the whole preparation.
        if (!image || !WriteFileAtomic(folder + OsFileName(kDemoKind, version), *image, &error)) return false;
        out.newestFile = OsFileName(kDemoKind, version);
        out.newestVersion = "V" + MarkerVersion(version);
    }
    if (!WriteFileAtomic(folder + "LOADER.UPD", BuildLoaderImage(kLoaderSize, kSeed), &error) ||
        !WriteFileAtomic(folder + "LOADER.BIN", BuildLoaderImage(kLoaderSize, kSeed + 1), &error))
        return false;
    uint32_t seed = kSeed;
    std::vector<std::string> written;
    for (const OsFileKind& k : kOsFileKinds) {
        // Several kinds can share one special loader file. written holds the names already
        // produced, so each is written once, each with the next seed.
        if (!k.specialLoader || std::find(written.begin(), written.end(), k.specialLoader) != written.end()) continue;
        if (!WriteFileAtomic(folder + k.specialLoader, BuildSpecialLoader(kSpecialSize, ++seed), &error)) return false;
        written.push_back(k.specialLoader);
    }

    // The installed firmware: the image without its trailer, and below the program area the
    // special loader's version (the adapter stores it as lorvek::StoredFirmware shows).
    params.version = kInstalled;
    // The flash image has no trailer.
    params.trailer = TrailerForm::None;
    const auto flash = BuildOsImage(params, &error);
    if (!flash) return false;
    out.flash = *flash;
    out.specialLoaderVersion = kCurrentSpecialLoaderVersion;
    // Copies the version text into the flash at 0x2FF8. A four-character version such as "1.11"
    // fills 0x2FF8..0x2FFB, well inside the 0x40000-byte image.
    std::copy(out.specialLoaderVersion.begin(), out.specialLoaderVersion.end(),
              out.flash.begin() + kSpecialLoaderVersionAt);
    out.installedFile = OsFileName(kDemoKind, kInstalled);
    out.installedVersion = MarkerVersion(kInstalled);
    // The simulator's memory size is the image size.
    out.memorySize = kImageSize;
    return true;
}

}  // namespace tv
