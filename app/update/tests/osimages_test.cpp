// Loading the three images: loader choice, buffer sizes, trailer rules, failures, and a round trip
// through the image builder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "config_record.h"
#include "os_fixture.h"
#include "strings.h"

namespace {

using ostest::OsFolderTest;

// The exact message a refused load must show with a Stop icon; ExpectDefect compares it character
// for character.
const char* kDefect = "Die Betriebssystemdatei ist defekt,\nbitte setzen Sie sich mit Ihrem Lieferanten in Verbindung\n";

// Each test gets a folder with the loader files already written, and can pick an OS file and
// inspect the three image buffers and the view's messages after a load.
class OsImagesTest : public OsFolderTest {
protected:
    void SetUp() override {
        OsFolderTest::SetUp();
        // This runs after the base SetUp so the folder exists. Each test then starts with loaders
        // present, and a test that needs one missing deletes it itself.
        WriteLoaders();
    }
    void Choose(const std::string& name, bool secondGen, uint8_t model = 0) {
        // The path is built from a lower-cased name even where tests write the file in upper case.
        // Folder() must therefore end in a separator. The round trip expects FindNewestOsFile to
        // store the same lower-cased form.
        ctx_.osPath = Folder() + tv::ToLowerAscii(name);
        // These two fields decide the loader, the special loader and the trailer rules that Load
        // applies.
        ctx_.secondGenFamily = secondGen;
        ctx_.modelCode = model;
    }
    bool Load() { return tv::LoadOsImages(ctx_, view_); }
    // A failed load must leave all three buffers empty, even after an earlier good load filled
    // them.
    void ExpectNothingLoaded() {
        EXPECT_TRUE(ctx_.loaderImage.empty());
        EXPECT_TRUE(ctx_.mainProgramImage.empty());
        EXPECT_TRUE(ctx_.specialLoaderImage.empty());
    }
    void ExpectDefect(const std::string& logLine) {
        // The ASSERT stops the test before indexing messages[0] if there is not exactly one
        // message.
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_EQ(view_.messages[0].text, kDefect);
        EXPECT_EQ(view_.messages[0].icon, tv::Icon::Stop);
        EXPECT_EQ(ctx_.log.back(), logLine);
        ExpectNothingLoaded();
    }
    void ExpectNotFound(const std::string& name) {
        // The same text must appear both as the single message box and as the last status line.
        const std::string text = "Datei '" + name + "' nicht gefunden, kein Update möglich.";
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_EQ(view_.messages[0].text, text);
        EXPECT_EQ(StatusTexts().back(), text);
        ExpectNothingLoaded();
    }
    // The image holds `bytes` and FF up to `size`.
    static void ExpectImage(const std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes, size_t size) {
        // Worked example: with 0x9000 file bytes and a size of 0x80000, the first 0x9000 bytes
        // must match and the remaining 0x77000 bytes must all be 0xFF.
        ASSERT_EQ(image.size(), size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin()));
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<long>(bytes.size()), image.end(), [](uint8_t b) { return b == 0xFF; }));
    }
};

TEST_F(OsImagesTest, TrailerRules) {
    const tv::OsFileKind& upd = tv::kOsFileKinds[0];
    const tv::OsFileKind& up2 = tv::kOsFileKinds[1];
    const tv::OsFileKind& upt = tv::kOsFileKinds[6];
    struct Case {
        const tv::OsFileKind* kind;
        int version;
        tv::TrailerForm form;
        bool secondGen;
        bool loads;
        bool imageHasTrailerBytes;  // the whole file went into the image
    };
    using F = tv::TrailerForm;
    // Rules these rows encode: a .UPD from V1.73 on loads with or without a trailer and keeps all
    // its bytes. A .UPD below that must carry a Plain or Xor trailer, which is stripped.
    // Second-generation kinds need a trailer at any version, except a .UPD on such an adapter,
    // which keeps the trailer bytes as image.
    const Case cases[] = {
        {&upd, 173, F::None, false, true, false},   // newer .UPD: image alone, not checksummed
        {&upd, 173, F::Plain, false, true, true},   // ... so 4 trailing bytes are image bytes
        {&upd, 170, F::Plain, false, true, false},  // older .UPD must carry the trailer
        {&upd, 172, F::Xor, false, true, false},
        {&upd, 170, F::None, false, false, false},
        {&upd, 170, F::Plain, true, true, true},    // on a second-generation adapter .UPD has none
        {&up2, 176, F::Plain, true, true, false},
        {&up2, 176, F::Xor, true, true, false},
        {&up2, 176, F::None, true, false, false},
        {&up2, 120, F::Plain, true, true, false},
        {&upt, 130, F::Xor, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->extension << " V" << c.version << " form " << int(c.form)
                                        << " secondGen " << c.secondGen);
        // Both are reset so that messages, log lines and images from the previous row cannot
        // satisfy this row's checks.
        view_ = {};
        ctx_ = {};
        // Several rows reuse the same file name with another trailer form, so the old file is
        // removed first.
        std::filesystem::remove(Folder() + tv::OsFileName(*c.kind, c.version));
        const std::vector<uint8_t> file = WriteOs(*c.kind, c.version, 0x9000, c.form);
        // std::max lifts a negative modelCode of a kind to 0 before the cast to uint8_t.
        Choose(tv::OsFileName(*c.kind, c.version), c.secondGen, static_cast<uint8_t>(std::max(c.kind->modelCode, 0)));
        EXPECT_EQ(Load(), c.loads);
        if (!c.loads) {
            ExpectDefect("ChecksummeBS fehlerhaft1");
            continue;
        }
        // Example: a 0x9004-byte file with a trailer that is checked gives 0x9000 image bytes.
        // Form None, or a trailer kept as image, gives the whole file.
        const size_t length = c.imageHasTrailerBytes || c.form == F::None ? file.size() : file.size() - 4;
        ExpectImage(ctx_.mainProgramImage, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(length)), 0x80000);
        EXPECT_TRUE(view_.messages.empty());
        // A good load shows this status text three times and nothing else.
        EXPECT_EQ(StatusTexts(), std::vector<std::string>(3, "Dateien von Diskette laden"));
    }
}

TEST_F(OsImagesTest, WrongSumsAreRefused) {
    std::vector<uint8_t> file = WriteOs(tv::kOsFileKinds[1], 176, 0x9000);
    // Flipping one bit in the body changes the sum, so the stored trailer no longer matches.
    file[0x100] ^= 0x01;
    Write("MPIV176.UP2", file);
    Choose("MPIV176.UP2", true);
    EXPECT_FALSE(Load());
    ExpectDefect("ChecksummeBS fehlerhaft1");

    // Both forms of the sum are checked against the same S: S + 1 is wrong in either form.
    view_ = {};
    file = WriteOs(tv::kOsFileKinds[1], 176, 0x9000);
    // The trailer is little-endian, so incrementing its first byte raises the stored value by one,
    // unless that byte wraps from 0xFF.
    file[file.size() - 4] += 1;
    Write("MPIV176.UP2", file);
    EXPECT_FALSE(Load());
    ExpectDefect("ChecksummeBS fehlerhaft1");

    // A damaged special loader.
    view_ = {};
    // A good OS file is rewritten so that only the special loader is damaged. Its failure has its
    // own log line, distinct from the main program's.
    WriteOs(tv::kOsFileKinds[1], 176, 0x9000);
    std::vector<uint8_t> special = tv::BuildSpecialLoader(0x5000, 3);
    special[7] ^= 0x80;
    Write("mpiurl.up2", special);
    EXPECT_FALSE(Load());
    ExpectDefect("Checksumme BS falsch2");
}

TEST_F(OsImagesTest, BufferSizesAndFill) {
    struct Case {
        size_t loaderLength, mainLength;
        size_t loaderBuffer, mainBuffer;
    };
    // Loader buffer: at least 51200 bytes, otherwise the length rounded down to 128 plus one
    // 128-byte block. Example: 60001 gives 59904 + 128 = 60032, and 51200 gives 51328. The main
    // buffer follows the same rule with a minimum of 0x80000.
    const Case cases[] = {
        {1000, 0x9000, 51200, 0x80000},
        {51200, 0x7FF7F, 51328, 0x80000},   // 51200 rounded down plus 128; 0x7FF7F -> 0x7FF00 + 128
        {60001, 0x7FF80, 60032, 0x80000},
        {60000, 0x80000, 60032, 0x80080},   // a full 512 KiB image gets one more FF block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loaderLength << " " << c.mainLength);
        view_ = {};
        const std::vector<uint8_t> loader = tv::BuildLoaderImage(c.loaderLength, 7);
        Write("LOADER.UPD", loader);
        // Kind 2 is the .UPM kind with model code 1. Its Xor trailer is stripped, hence the main
        // image is compared without the last 4 bytes.
        const std::vector<uint8_t> file = WriteOs(tv::kOsFileKinds[2], 150, c.mainLength, tv::TrailerForm::Xor);
        Choose("MPIV150.UPM", true, 1);
        ASSERT_TRUE(Load());
        ExpectImage(ctx_.loaderImage, loader, c.loaderBuffer);
        ExpectImage(ctx_.mainProgramImage, std::vector<uint8_t>(file.begin(), file.end() - 4), c.mainBuffer);
    }
    // The special loader: the .UPM one for a Modrix, trailer stripped, at least 512 KiB.
    std::vector<uint8_t> special = tv::BuildSpecialLoader(0x5000, 11);  // mpiurl.upm of WriteLoaders
    // This is rebuilt with the same arguments as the file in the folder, so equal output means the
    // builder is deterministic and the loaded bytes are the file's.
    ExpectImage(ctx_.specialLoaderImage, std::vector<uint8_t>(special.begin(), special.end() - 4), 0x80000);
}

TEST_F(OsImagesTest, LoaderChoice) {
    // Two loaders that differ only in seed, so the loaded buffer shows which file was picked. 1000
    // bytes pad to the 51200 minimum.
    const std::vector<uint8_t> upd = tv::BuildLoaderImage(1000, 1), bin = tv::BuildLoaderImage(1000, 2);
    struct Case {
        int version;
        bool secondGen;
        bool expectUpd;
    };
    // First generation below V1.72 takes LOADER.BIN; V1.72 and above, and every second-generation
    // case here, take LOADER.UPD.
    for (Case c : {Case{170, false, false}, Case{171, false, false}, Case{172, false, true}, Case{190, false, true},
                   Case{150, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.secondGen);
        const tv::OsFileKind& kind = c.secondGen ? tv::kOsFileKinds[1] : tv::kOsFileKinds[0];
        WriteOs(kind, c.version, 0x2000);
        Choose(tv::OsFileName(kind, c.version), c.secondGen);
        ASSERT_TRUE(Load());
        ExpectImage(ctx_.loaderImage, c.expectUpd ? upd : bin, 51200);
    }
    // A missing loader is named.
    view_ = {};
    // V1.70 needs LOADER.BIN, so removing it must fail the load with that file named.
    std::filesystem::remove(Folder() + "LOADER.BIN");
    Choose("MPIV170.UPD", false);
    EXPECT_FALSE(Load());
    ExpectNotFound("LOADER.BIN");
}

TEST_F(OsImagesTest, SpecialLoaderByModelCode) {
    // Without mpiurl.up2, only second-generation model codes 3 and 7 still load; they need a
    // special loader of another name.
    std::filesystem::remove(Folder() + "mpiurl.up2");
    struct Case {
        bool secondGen;
        uint8_t model;
        bool loads;
    };
    // Pelcor, Quintra, Draxel, unknown codes and even the first generation need mpiurl.up2.
    for (Case c : {Case{false, 0, false}, Case{false, 3, false}, Case{true, 0, false}, Case{true, 2, false},
                   Case{true, 6, false}, Case{true, 9, false}, Case{true, 3, true}, Case{true, 7, true}}) {
        SCOPED_TRACE(testing::Message() << c.secondGen << " " << int(c.model));
        view_ = {};
        ctx_ = {};
        // The adapter decides the file kind, so each case writes and chooses the extension that
        // adapter expects.
        const tv::OsFileKind& kind = tv::OsKindForAdapter(c.secondGen, c.model);
        WriteOs(kind, 180, 0x2000);
        Choose(tv::OsFileName(kind, 180), c.secondGen, c.model);
        EXPECT_EQ(Load(), c.loads);
        if (!c.loads) ExpectNotFound("mpiurl.up2");
    }
}

TEST_F(OsImagesTest, LargeFlashNeedsV172) {
    struct Case {
        int version;
        bool secondGen;
        bool loads;
    };
    for (Case c : {Case{170, false, false}, Case{171, false, false}, Case{172, false, true}, Case{176, false, true},
                   Case{150, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.secondGen);
        view_ = {};
        ctx_ = {};
        const tv::OsFileKind& kind = c.secondGen ? tv::kOsFileKinds[1] : tv::kOsFileKinds[0];
        WriteOs(kind, c.version, 0x2000);
        Choose(tv::OsFileName(kind, c.version), c.secondGen);
        // On large-flash hardware, first generation is refused below V1.72; second generation
        // ignores the flag.
        ctx_.largeFlashHardware = true;
        EXPECT_EQ(Load(), c.loads);
        if (!c.loads) ExpectDefect("Fennic mit BS kleiner 1.72 und HW 2MBFlash => Abbruch");
    }
}

TEST_F(OsImagesTest, DamagedTruncatedOversizedOrMissingFiles) {
    const tv::OsFileKind& up2 = tv::kOsFileKinds[1];
    const tv::OsFileKind& upd = tv::kOsFileKinds[0];
    tv::OsImageParams goodSpec;
    goodSpec.size = 0x9000;
    const std::vector<uint8_t> good = *tv::BuildOsImage(goodSpec);
    struct Case {
        const char* what;
        std::string name;
        std::vector<uint8_t> bytes;
        bool secondGen;
        const char* logLine;
    };
    // (16 MiB - 3) bytes plus the 4-byte trailer make 16 MiB + 1, one byte over the size limit.
    std::vector<uint8_t> oversized((16u << 20) - 3, 0x11);  // 16 MiB + 1 with the trailer
    tv::AppendTrailer(oversized, false);
    const Case cases[] = {
        {"half a file", "MPIV176.UP2", std::vector<uint8_t>(good.begin(), good.begin() + 0x4800), true, "ChecksummeBS fehlerhaft1"},
        {"trailer only", "MPIV176.UP2", {0x00, 0x00, 0x00, 0x00}, true, "ChecksummeBS fehlerhaft1"},
        {"three bytes", "MPIV176.UP2", {0x01, 0x02, 0x03}, true, "ChecksummeBS fehlerhaft1"},
        {"empty", "MPIV176.UP2", {}, true, "ChecksummeBS fehlerhaft1"},
        {"empty, no trailer", "MPIV176.UPD", {}, false, "BS-Datei leer"},
        {"oversized", "MPIV176.UP2", oversized, true, "BS-Datei zu gross"},
        {"oversized, no trailer", "MPIV176.UPD", std::vector<uint8_t>((16u << 20) + 1, 0x22), false, "BS-Datei zu gross"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_ = {};
        ctx_ = {};
        // A good load first: a failure afterwards must not leave its images behind.
        WriteOs(c.secondGen ? up2 : upd, 176, 0x9000);
        Choose(c.name, c.secondGen);
        ASSERT_TRUE(Load());
        view_ = {};
        // The bad bytes overwrite the file that just loaded well, at the same path.
        Write(c.name, c.bytes);
        EXPECT_FALSE(Load());
        ExpectDefect(c.logLine);
    }

    // Exactly 512 KiB of image is still accepted.
    view_ = {};
    // 0x80000 image bytes plus a trailer: the 512 KiB limit on the image is inclusive.
    std::vector<uint8_t> full(0x80000, 0x33);
    tv::AppendTrailer(full, true);
    Write("MPIV176.UP2", full);
    Choose("MPIV176.UP2", true);
    EXPECT_TRUE(Load());

    // Oversized or empty loaders and special loaders.
    view_ = {};
    // The main file is the good full one from above, so only the loader can fail here.
    Write("LOADER.UPD", std::vector<uint8_t>((16u << 20) + 1, 0x44));
    EXPECT_FALSE(Load());
    ExpectDefect("Loaderdatei zu gross");
    view_ = {};
    Write("LOADER.UPD", {});
    EXPECT_FALSE(Load());
    ExpectDefect("Loaderdatei leer");
    view_ = {};
    // Good loaders are restored first, so the failure comes from the oversized special loader
    // alone.
    WriteLoaders();
    Write("mpiurl.up2", oversized);
    EXPECT_FALSE(Load());
    ExpectDefect("Checksumme BS falsch2");

    // A missing OS file is named by its stored path; a folder of that name is no file.
    view_ = {};
    WriteLoaders();
    Choose("MPIV177.UP2", true);
    EXPECT_FALSE(Load());
    // This time the message names the full stored path, not the bare file name used for loaders.
    ExpectNotFound(ctx_.osPath);
    view_ = {};
    // A directory exists under the chosen name, but it must be reported exactly as a missing file.
    std::filesystem::create_directory(Folder() + "MPIV178.UP2");
    Choose("MPIV178.UP2", true);
    EXPECT_FALSE(Load());
    ExpectNotFound(ctx_.osPath);

    // Nor is a FIFO, and opening one must not wait for a writer.
    view_ = {};
    std::filesystem::remove(Folder() + "LOADER.UPD");
    // Under POSIX, opening a FIFO for reading blocks until a writer appears unless it is opened
    // non-blocking. A blocking open would hang this test.
    ASSERT_EQ(mkfifo((Folder() + "LOADER.UPD").c_str(), 0600), 0);
    Choose("MPIV176.UP2", true);
    EXPECT_FALSE(Load());
    ExpectNotFound("LOADER.UPD");
}

// Build -> find -> check -> load: the image builder's files pass the program's own checks.
TEST_F(OsImagesTest, RoundTripThroughTheImageBuilder) {
    // tm_mon counts from zero and tm_year from 1900. The 12-character stamp at 0x180 therefore
    // shows the month as tm_mon + 1 and the full year.
    std::tm when{};
    when.tm_mday = 24;
    when.tm_mon = 11;
    when.tm_year = 2025 - 1900;
    when.tm_hour = 18;
    when.tm_min = 30;
    for (const tv::OsFileKind& kind : tv::kOsFileKinds) {
        SCOPED_TRACE(kind.extension);
        // A fresh folder per kind means FindNewestOsFile sees only this kind's files.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        WriteLoaders();
        Write("mpiurl.up2", tv::BuildSpecialLoader(0x6000, 99, tv::TrailerForm::Xor));
        tv::OsImageParams params;
        params.kind = &kind;
        params.version = 180;
        params.size = 0x40000;
        params.stampTime = when;
        const std::vector<uint8_t> file = *tv::BuildOsImage(params);
        Write(tv::OsFileName(kind, 180), file);
        params.version = 170;
        // A version 170 file sits beside version 180, so the search must choose the higher one.
        Write(tv::OsFileName(kind, 170), *tv::BuildOsImage(params));

        tv::UpdateContext ctx;
        tv::ScriptedView view;
        ctx.secondGenFamily = kind.secondGenFamily;
        ctx.modelCode = static_cast<uint8_t>(std::max(kind.modelCode, 0));
        // The adapter version is below the file's, which CheckUpdateAllowed requires before
        // LoadOsImages runs.
        ctx.rawAdapterVersion = "V1.75";
        ASSERT_TRUE(tv::FindNewestOsFile(ctx, view));
        EXPECT_EQ(ctx.osPath, Folder() + tv::ToLowerAscii(tv::OsFileName(kind, 180)));
        ASSERT_TRUE(tv::CheckUpdateAllowed(ctx, view));
        ASSERT_TRUE(tv::LoadOsImages(ctx, view));
        EXPECT_TRUE(view.messages.empty());
        // Second-generation kinds strip their 4-byte trailer. A first-generation .UPD at V1.80
        // keeps all its bytes.
        const bool trailer = kind.secondGenFamily;  // V1.80 .UPD has none
        EXPECT_TRUE(std::equal(file.begin(), file.end() - (trailer ? 4 : 0), ctx.mainProgramImage.begin()));
        if (!kind.secondGenFamily) continue;
        // Both configuration areas hold sealed records of the kind's hardware type; area 2 is current.
        auto a1 = tv::ConfigRecord::FromBytes(ctx.mainProgramImage.data() + 0x3000, 4096);
        auto a2 = tv::ConfigRecord::FromBytes(ctx.mainProgramImage.data() + 0x7000, 4096);
        ASSERT_TRUE(a1 && a2);
        EXPECT_TRUE(tv::Checksum2Valid(*a1));
        EXPECT_EQ(a1->Word(0x17E), tv::Checksum1(*a1));
        EXPECT_EQ(a1->WriteCounter(), 0x0000);
        // The counters 0x0000 and 0xFFFF must make area 2 the current copy.
        EXPECT_EQ(a2->WriteCounter(), 0xFFFF);
        // Addresses are compared, so SelectCurrentCopy must return a reference to area 2 itself.
        EXPECT_EQ(&tv::SelectCurrentCopy(*a1, *a2), &*a2);
        EXPECT_EQ(a2->TypeByte(), *tv::HardwareTypeCode(kind.modelCode));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a2->bytes.data() + 0x180), 12), "241220251830");
    }
}

TEST(OsImageBuilder, NamesTrailersAndDeterminism) {
    EXPECT_EQ(tv::OsFileName(tv::kOsFileKinds[1], 172), "MPIV172.UP2");
    // Versions are written with three zero-padded digits.
    EXPECT_EQ(tv::OsFileName(tv::kOsFileKinds[0], 5), "MPIV005.UPD");
    EXPECT_TRUE(tv::KindCarriesTrailer(tv::kOsFileKinds[0], 172));
    EXPECT_FALSE(tv::KindCarriesTrailer(tv::kOsFileKinds[0], 173));
    // Kind 8 carries a trailer at every version, unlike the .UPD kind, which drops it from V1.73.
    EXPECT_TRUE(tv::KindCarriesTrailer(tv::kOsFileKinds[8], 999));

    tv::OsImageParams params;
    params.kind = &tv::kOsFileKinds[4];
    params.version = 133;
    params.size = 0x8000;
    params.seed = 5;
    params.trailer = tv::TrailerForm::Xor;
    const std::vector<uint8_t> a = *tv::BuildOsImage(params), b = *tv::BuildOsImage(params);
    // The Xor trailer adds 4 bytes after the 0x8000-byte image.
    EXPECT_EQ(a.size(), 0x8004u);
    // The same parameters give identical bytes across two builds.
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 0x3000), std::vector<uint8_t>(b.begin(), b.begin() + 0x3000));
    // The trailer is read little-endian from the 4 bytes after the image.
    const uint32_t trailer = a[0x8000] | a[0x8001] << 8 | a[0x8002] << 16 | uint32_t(a[0x8003]) << 24;
    EXPECT_EQ(trailer, tv::OsChecksum(a.data(), 0x8000) ^ 0xA2DC1068);
    params.seed = 6;
    const std::vector<uint8_t> c = *tv::BuildOsImage(params);
    // Only the seed changed, yet the first 64 bytes must differ.
    EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 64), std::vector<uint8_t>(c.begin(), c.begin() + 64));

    std::string error;
    // Area 2 spans 0x7000 to 0x7FFF, so with configuration areas the image needs at least 0x8000
    // bytes.
    params.size = 0x7FFF;  // too small for the areas
    EXPECT_FALSE(tv::BuildOsImage(params, &error));
    EXPECT_FALSE(error.empty());
    params.configAreas = false;
    EXPECT_TRUE(tv::BuildOsImage(params));
    // One byte over the 512 KiB maximum is refused.
    params.size = 0x80001;
    EXPECT_FALSE(tv::BuildOsImage(params));
    params.size = 0x100;
    params.version = 1000;
    // A version of four digits is refused.
    EXPECT_FALSE(tv::BuildOsImage(params));

    // The sum is L plus the bytes, modulo 2^32.
    const uint8_t bytes[] = {0xFF, 0x01, 0x80};
    // Worked example: 3 + 0xFF + 0x01 + 0x80 = 0x183.
    EXPECT_EQ(tv::OsChecksum(bytes, 3), 3u + 0xFF + 0x01 + 0x80);
    EXPECT_TRUE(tv::OsChecksumMatches(bytes, 3, (3u + 0x180) ^ 0xA2DC1068));
    // The plain sum without the XOR does not match, because OsChecksumMatches compares against the
    // XORed form.
    EXPECT_FALSE(tv::OsChecksumMatches(bytes, 3, 3u + 0x181));
}

}  // namespace
