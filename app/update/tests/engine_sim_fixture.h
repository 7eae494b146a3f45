// A simulated adapter on a pseudo-terminal mapped to COM1, the application object set up for a
// direct link, OS files in a private program folder, and the update page's state over a scripted
// view. Helpers build firmware images whose version the simulated adapter can read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "lorvek_sim.h"
#include "osfiles.h"
#include "osimage_builder.h"
#include "portlin.h"
#include "scripted_view.h"
#include "toolapp.h"
#include "update_output.h"
#include "update_sequence.h"

namespace tv::test {

// Where the version of a firmware image sits: "LVKV" and four characters.
inline constexpr uint32_t kSecondGenMarkerAt = 0x3FF80;
inline constexpr uint32_t kFennicMarkerAt = 0x100;
inline constexpr uint32_t kSpecialMarkerAt = 0x4000;

// A firmware image (no trailer) of `size` bytes carrying its version; configuration areas
// stamped for second-generation kinds.
inline std::vector<uint8_t> FirmwareImage(const OsFileKind& kind, int version, size_t size, uint32_t seed = 7) {
    OsImageParams params;
    params.kind = &kind;
    params.version = version;
    params.size = size;
    params.seed = seed;
    params.trailer = TrailerForm::None;
    std::vector<uint8_t> image = *BuildOsImage(params);
    char marker[16];
    std::snprintf(marker, sizeof marker, "LVKV%d.%02d", (version / 100) % 10, (version % 100 + 100) % 100);
    const uint32_t at = kind.secondGenFamily ? kSecondGenMarkerAt : kFennicMarkerAt;
    std::copy(marker, marker + 8, image.begin() + at);
    return image;
}

inline std::vector<uint8_t> SpecialLoaderImage(const char* version, size_t size = 0x40000) {
    std::vector<uint8_t> image = BuildLoaderImage(size, 0x5151);
    std::string marker = std::string("LVKS") + version;
    std::copy(marker.begin(), marker.end(), image.begin() + kSpecialMarkerAt);
    return image;
}

inline std::vector<uint8_t> WithTrailer(std::vector<uint8_t> image) {
    AppendTrailer(image, false);
    return image;
}

class EngineSim : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv_engine_home_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        std::filesystem::create_directories(home_ + "/BS");
        setenv("TOLVANE_HOME", home_.c_str(), 1);
        setenv("TOLVANE_CONFIG", (home_ + "/Tolvane.ini").c_str(), 1);
        char run[] = "/tmp/tv_engine_run_XXXXXX";
        ASSERT_NE(mkdtemp(run), nullptr);
        runDir_ = run;
        setenv("XDG_RUNTIME_DIR", runDir_.c_str(), 1);  // no service socket: nothing posted
        App().Reset();
        App().port = 0;
        App().connectionPreset = true;
        App().connectionType = kConnDirect;
        App().pacing = 0;
        OldCableMode() = false;
        FlashInconsistent() = false;
    }

    void TearDown() override {
        ComCloseAll();
        if (sim) sim->Stop();
        App().Reset();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
        std::filesystem::remove_all(runDir_, ec);
        unsetenv("TOLVANE_HOME");
        unsetenv("TOLVANE_CONFIG");
        unsetenv("XDG_RUNTIME_DIR");
    }

    // Starts the adapter and maps COM1 to it; opens the port at 19200 8O1 when asked.
    void Start(lorvek::Config config, bool open = true) {
        if (config.memorySize < 0x80000) config.memorySize = 0x80000;
        sim = std::make_unique<lorvek::Simulator>(config);
        ASSERT_TRUE(sim->Start());
        setenv("TOLVANE_PORTS", ("COM1=" + sim->SlavePath()).c_str(), 1);
        if (open) {
            ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
        }
    }

    // Brings the running adapter into its update loader: start handshake, its announcement
    // (returned in `reply`), "b" and the pause after it.
    void EnterUpdateLoader(std::string* reply = nullptr) {
        std::string announcement;
        ASSERT_TRUE(engine.StartUpdateInAdapter());
        ASSERT_TRUE(engine.WaitVersionReply(announcement, upd::kFinalResetBar));
        ASSERT_TRUE(engine.SendByte('b'));
        engine.Delay(kAfterBPauseMs);
        if (reply) *reply = announcement;
    }

    // Puts a firmware image into the adapter's flash as an update would have written it.
    void Flash(const std::vector<uint8_t>& image) { sim->WriteMemory(0, lorvek::StoredFirmware(image)); }

    void WriteOsFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string error;
        ASSERT_TRUE(WriteFileAtomic(home_ + "/BS/" + name, bytes, &error)) << error;
    }

    std::string home_, runDir_;
    std::unique_ptr<lorvek::Simulator> sim;
    UpdateContext ctx;
    ScriptedView view;
    UpdateOutput out{ctx, view};
    UpdateEngine engine{ctx, out};
};

// After a second-generation update of `image` over a flash that held `before`: every block the
// block protocol writes (below 0x40000, outside the second generation's skip ranges) holds the
// image combined with 0xA7 (sent as the file holds it; the loader masks what it stores), every
// other byte is as before.
inline void ExpectProgramWritten(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image,
                                 const std::vector<uint8_t>& before) {
    ASSERT_EQ(flash.size(), before.size());
    for (uint32_t a = 0; a < flash.size(); ++a) {
        const uint32_t block = a & ~0x7Fu;
        const bool written = block < 0x40000 && !SecondGenSkips(block);
        const uint8_t want = written ? static_cast<uint8_t>(image.at(a) ^ 0xA7) : before[a];
        ASSERT_EQ(flash[a], want) << "at " << std::hex << a << (written ? " (written)" : " (kept)");
    }
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l == text) return true;
    return false;
}

// The fixed 128-byte blocks as hex text, typed independently of the program's arrays.
inline constexpr const char* kSpecialFirstBlockHex =
    "be87ef87ed83be17af93ea35bf88eb76c9bebc51f4099465a6a38639c3c29537af38ab11c8b72111b5cb1894ab55ad81ad67f0e8cf8ec6ca"
    "d212fe38fb67bd91d5d32084c6eedb2519e2f7575449af77ef58cb62e2e9fd77ea75de41c11a30c4bf35ea18ee98be14aa17761e49e1a0c9"
    "40d433d0bd294ee6e910f0e0ef756913";
inline constexpr const char* kPatchBlockF986C0Hex =
    "09b484f5daf8094830864f61d4809ed7c1c9d0969a95c705fac7367715156b03914ad379cce9161121047e52fba0f0e1abc520b3d2176633"
    "737ed1f0b3c3d8b60eba5532a60cf32ae2c6d1bff1bbc1fee9dba0eed1bba8c8e0c9c8e6f6f8f7e7a6b4f0861732959c26f1bce0f1b94523"
    "6dd799bbcae0932402442c69fdc81ffa";
inline constexpr const char* kPatchBlockF8F800Hex =
    "9087d5b5efd5cdbcecf40ebcdbe62aba2685f1024eba20bdf8471fcb02fe991ae5efffb6edbefeb4eedb8bb9484862af3efabfeb939f227d"
    "ecf0abbe2ae78506bfd9bebc5ac94ebe9ff71ebbccee2edcbfcf1cbd8dba1c892cbd6c03f600ba93abdbbdba73fcbaca33bceacf7bedecfe"
    "7cdb665ef48ff1aefedbe0ddceeed7ee";

inline std::vector<uint8_t> FromHexText(std::string_view hex) {
    auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

// The program's bytes of a transcript (those the adapter took).
inline std::vector<uint8_t> FromProgram(const std::vector<lorvek::TranscriptByte>& t) {
    std::vector<uint8_t> out;
    for (const auto& b : t)
        if (b.fromProgram && !b.ignored) out.push_back(b.value);
    return out;
}

inline size_t CountOf(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    size_t n = 0;
    for (auto it = haystack.begin();; ++it) {
        it = std::search(it, haystack.end(), needle.begin(), needle.end());
        if (it == haystack.end()) return n;
        ++n;
    }
}

}  // namespace tv::test
