// The logo file OEM.BMP: crafted files, each check's message, and bounds on what the file claims.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "shell_fixture.h"
#include "strings.h"

namespace tv::test {
namespace {

// Every field of the BMP file and information headers that a test may spoil; the defaults give a
// valid uncompressed 4-bit 190 × 102 file.
struct Bmp {
    std::string magic = "BM";
    uint32_t infoSize = 40;
    int32_t width = 190;
    int32_t height = 102;  // negative: rows stored top-down
    uint16_t planes = 1;
    uint16_t bits = 4;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::optional<uint32_t> offset;  // default: right after the colour table
    size_t cutTo = 0;                // cut the file to this many bytes (0: keep)
};

// BMP header fields are little-endian, so the low byte goes first.
void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Palette entry i is red 0x20+i, green 0x10+i, blue i; file row r holds the nibbles r%16 and (r+1)%16.
std::string Build(const Bmp& b) {
    // coloursUsed 0 means the full 16-entry table of a 4-bit image.
    const size_t colours = b.coloursUsed ? b.coloursUsed : 16;
    // Pixel data follows the 14-byte file header, the information header and 4 bytes per colour:
    // 14 + 40 + 16 × 4 = 118 by default.
    const size_t dataAt = 14 + b.infoSize + colours * 4;
    std::string f(dataAt, '\0');
    f[0] = b.magic[0];
    f[1] = b.magic[1];
    Put32(f, 10, b.offset.value_or(static_cast<uint32_t>(dataAt)));
    Put32(f, 14, b.infoSize);
    Put32(f, 18, static_cast<uint32_t>(b.width));
    Put32(f, 22, static_cast<uint32_t>(b.height));
    Put16(f, 26, b.planes);
    Put16(f, 28, b.bits);
    Put32(f, 30, b.compression);
    // Byte 46 is the colours-used field, 32 bytes into the information header.
    Put32(f, 46, b.coloursUsed);
    for (size_t i = 0; i < colours; ++i) {
        // Entries are stored blue, green, red, reserved, so entry 1 holds 01 11 21 and reads back
        // as 0x211101.
        f[14 + b.infoSize + 4 * i] = static_cast<char>(i);
        f[14 + b.infoSize + 4 * i + 1] = static_cast<char>(0x10 + i);
        f[14 + b.infoSize + 4 * i + 2] = static_cast<char>(0x20 + i);
    }
    // Each row repeats one byte: its high nibble r%16 is the first pixel and its low nibble
    // (r+1)%16 the second, so x 0 and x 189 give the two values.
    for (int r = 0; r < kLogoHeight; ++r)
        f.append(kLogoStride, static_cast<char>((r % 16) << 4 | (r + 1) % 16));
    // The size is written after the pixel data and before any cut, so a cut file still claims its
    // full length.
    Put32(f, 2, static_cast<uint32_t>(f.size()));
    if (b.cutTo) f.resize(b.cutTo);
    return f;
}

class LogoTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        UseTempHome();
    }
};

TEST_F(LogoTest, ValidFilesAreRead) {
    struct Case {
        const char* name;
        const char* fileName;
        Bmp bmp;
        size_t colours;
    };
    Bmp topDown;
    topDown.height = -102;
    Bmp v5;
    v5.infoSize = 124;
    Bmp twoColours;
    twoColours.coloursUsed = 2;
    const Case cases[] = {
        {"bottom-up", "OEM.BMP", Bmp{}, 16},
        {"top-down", "OEM.BMP", topDown, 16},
        {"version 5 header", "OEM.BMP", v5, 16},
        {"two colours", "OEM.BMP", twoColours, 2},
        {"lower-case name", "oem.bmp", Bmp{}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is recreated so no earlier OEM.BMP stays beside the lower-case oem.bmp.
        std::filesystem::remove_all(home);
        std::filesystem::create_directory(home);
        WriteFile(home + c.fileName, Build(c.bmp));
        view.messages.clear();
        ASSERT_TRUE(app.ReadLogo());
        EXPECT_TRUE(app.logoLoaded);
        EXPECT_TRUE(view.messages.empty());
        ASSERT_EQ(app.logoPixels.size(), static_cast<size_t>(kLogoStride * kLogoHeight));
        for (int y : {0, 1, 50, 101}) {
            // A bottom-up file stores the last screen row first: with height 102, y 0 reads file
            // row 101, giving 101%16 = 5 at x 0 and 6 at x 189.
            int fileRow = c.bmp.height > 0 ? kLogoHeight - 1 - y : y;
            EXPECT_EQ(app.LogoPixel(0, y), fileRow % 16) << "row " << y;
            EXPECT_EQ(app.LogoPixel(189, y), (fileRow + 1) % 16) << "row " << y;
        }
        ASSERT_EQ(app.logoPalette.size(), 16u);
        EXPECT_EQ(app.logoPalette[1], 0x211101u);
        // With coloursUsed 2 only two entries are read; the palette still has 16 entries, with
        // entry 15 zero.
        EXPECT_EQ(app.logoPalette[15], c.colours == 16 ? 0x2F1F0Fu : 0u);
    }
}

TEST_F(LogoTest, BadFilesShowTheirMessage) {
    const std::string notLoadable = "'OEM.BMP' nicht ladbar";
    const std::string invalid = "Datei ist keine gültige BMP-Datei";
    // The full valid size, used to cut exactly one byte from the pixel data.
    const size_t full = Build(Bmp{}).size();
    struct Case {
        const char* name;
        std::optional<Bmp> bmp;  // nullopt: no file at all
        std::string message;
    };
    // Applies one change to an otherwise valid default Bmp.
    auto with = [](auto change) {
        Bmp b;
        change(b);
        return std::optional<Bmp>(b);
    };
    // Only a missing file, a wrong magic, or a cut inside the 14-byte file header give the
    // not-loadable message; a cut at 44 stops inside the 40-byte information header, and one at 74
    // stops after 5 of the 16 colour entries.
    const Case cases[] = {
        {"missing", std::nullopt, notLoadable},
        {"wrong magic", with([](Bmp& b) { b.magic = "MB"; }), notLoadable},
        {"short file header", with([](Bmp& b) { b.cutTo = 10; }), notLoadable},
        {"short information header", with([](Bmp& b) { b.cutTo = 14 + 30; }), invalid},
        {"short colour table", with([](Bmp& b) { b.cutTo = 14 + 40 + 20; }), invalid},
        {"two planes", with([](Bmp& b) { b.planes = 2; }), "Nicht die korrekte Anzahl von Bit-Planes"},
        {"8 bits", with([](Bmp& b) { b.bits = 8; }), "Nicht die korrekte Anzahl von Bits pro Pixel"},
        {"RLE4", with([](Bmp& b) { b.compression = 2; }), "Datei ist komprimiert - kann nicht geladen werden"},
        {"wrong width", with([](Bmp& b) { b.width = 200; }), invalid},
        {"huge height", with([](Bmp& b) { b.height = 0x7FFFFFFF; }), invalid},
        {"offset past the end", with([](Bmp& b) { b.offset = 0xFFFFFFF0u; }), invalid},
        {"offset into the header", with([](Bmp& b) { b.offset = 10; }), invalid},
        {"pixel data one byte short", with([full](Bmp& b) { b.cutTo = full - 1; }), invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first, so the missing case finds nothing left over from an earlier
        // case.
        std::filesystem::remove(home + "OEM.BMP");
        if (c.bmp) WriteFile(home + "OEM.BMP", Build(*c.bmp));
        view.messages.clear();
        EXPECT_FALSE(app.ReadLogo());
        EXPECT_FALSE(app.logoLoaded);
        EXPECT_TRUE(app.logoPixels.empty());
        // With no logo loaded, LogoPixel answers 0 instead of reading pixel data.
        EXPECT_EQ(app.LogoPixel(0, 0), 0);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, c.message);
        EXPECT_EQ(view.messages[0].icon, Icon::Stop);
    }
}

// A header size that points the colour table past the end of the file.
TEST_F(LogoTest, InformationHeaderSizeIsBounded) {
    // 0xFFFFFFFF is far past the file, 39 is below the 40-byte minimum, and 5000 puts the colour
    // table beyond the file's end; each gives the invalid-file message.
    for (uint32_t size : {0xFFFFFFFFu, 39u, 5000u}) {
        SCOPED_TRACE(size);
        std::string f = Build(Bmp{});
        Put32(f, 14, size);
        WriteFile(home + "OEM.BMP", f);
        view.messages.clear();
        EXPECT_FALSE(app.ReadLogo());
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, "Datei ist keine gültige BMP-Datei");
    }
}

TEST_F(LogoTest, StartUpGoesOnWithoutLogoAndFrontEndsMaySkipIt) {
    // argv entries are non-const char*, so the program name is kept in a writable array.
    char prog[] = "tolvane";
    char* argv[] = {prog};
    app.StartUp(1, argv);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, "'OEM.BMP' nicht ladbar");
    EXPECT_FALSE(app.logoLoaded);

    app.Reset();
    app.view = &view;
    view.messages.clear();
    // With loadLogo cleared, StartUp does not read the logo, so the not-loadable message does not
    // appear.
    app.loadLogo = false;
    app.StartUp(1, argv);
    for (const auto& m : view.messages) EXPECT_NE(m.text, "'OEM.BMP' nicht ladbar");
}

}  // namespace
}  // namespace tv::test
