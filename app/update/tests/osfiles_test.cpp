// OS-file kinds, version texts, the newest-file search and the update-allowed check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "os_fixture.h"
#include "strings.h"

namespace {

using ostest::OsFolderTest;

TEST(OsFileKinds, TableRowsByModelIndexAndPath) {
    struct Row {
        const char* ext;
        bool secondGen;
        int model;
        const char* special;
        int filter;
    };
    const Row rows[] = {{".UPD", false, -1, nullptr, 1},     {".UP2", true, 0, "mpiurl.up2", 2},
                        {".UPM", true, 1, "mpiurl.upm", 3},  {".UPP", true, 2, "mpiurl.up2", 5},
                        {".UPL", true, 3, "mpiurl.upl", 6},  {".UPS", true, 4, "mpiurl.ups", 7},
                        {".UPT", true, 5, "mpiurl.upt", 4},  {".UP5", true, 6, "mpiurl.up2", 9},
                        {".UP7", true, 7, "mpiurl.up7", 8}};
    ASSERT_EQ(std::size(rows), tv::kOsFileKinds.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const tv::OsFileKind& k = tv::kOsFileKinds[i];
        EXPECT_STREQ(k.extension, rows[i].ext);
        EXPECT_EQ(std::string(k.pattern), std::string("MPIV*") + rows[i].ext);
        EXPECT_EQ(k.secondGenFamily, rows[i].secondGen);
        EXPECT_EQ(k.modelCode, rows[i].model);
        EXPECT_EQ(k.specialLoader ? std::string(k.specialLoader) : "", rows[i].special ? rows[i].special : "");
        EXPECT_EQ(k.filterIndex, rows[i].filter);
        if (k.secondGenFamily) {
            EXPECT_EQ(&tv::OsKindForModel(static_cast<uint8_t>(k.modelCode)), &k);
            EXPECT_EQ(&tv::OsKindForIndex(k.modelCode), &k);  // production index = model code
            EXPECT_EQ(tv::PreselectedFilter(true, static_cast<uint8_t>(k.modelCode)), rows[i].filter);
        }
        EXPECT_EQ(tv::OsKindOfPath(std::string("/a/B.c/mpiv172") + tv::ToLowerAscii(k.extension)), &k);
    }
    // Codes outside 1..7 select .UP2; kind indexes outside 0..7 select .UPD.
    EXPECT_STREQ(tv::OsKindForModel(8).extension, ".UP2");
    EXPECT_STREQ(tv::OsKindForModel(255).extension, ".UP2");
    EXPECT_STREQ(tv::OsKindForIndex(-1).extension, ".UPD");
    EXPECT_STREQ(tv::OsKindForIndex(8).extension, ".UPD");
    EXPECT_STREQ(tv::OsKindForAdapter(false, 3).extension, ".UPD");
    EXPECT_EQ(tv::PreselectedFilter(false, 5), 1);
    EXPECT_EQ(tv::PreselectedFilter(true, 200), 2);
    EXPECT_EQ(tv::OsKindOfPath("/x.up2/mpiv172"), nullptr);
    EXPECT_EQ(tv::OsKindOfPath("mpiv172.up22"), nullptr);
    // First-generation cables use the .UP2 special loader too.
    EXPECT_STREQ(tv::SpecialLoaderName(false, 3), "mpiurl.up2");
    EXPECT_STREQ(tv::SpecialLoaderName(true, 3), "mpiurl.upl");
    EXPECT_STREQ(tv::SpecialLoaderName(true, 9), "mpiurl.up2");
}

TEST(OsVersions, IdentifierToVersionTextAndFacts) {
    struct Case {
        std::string id;
        std::string version;
        bool family;   // SecondGenFamily after the call (it starts set, model 3, hardware code 'Z')
        int model;
        char hw;
        bool blockProtocol;
    };
    const Case cases[] = {
        {"mpiv172", "V1.72", true, 3, 'Z', false},  // a stem leaves the facts alone
        {"mpiv000", "V0.00", true, 3, 'Z', false},
        {"V1.72", "V1.72", false, 3, 'Z', false},
        {"V..RL", "V..RL", false, 3, 'Z', false},
        {"V..LC", "V..LC", false, 3, 'Z', false},
        {"S1.70", "V1.70", false, 3, 'Z', false},
        {"1172", "V1.72", false, 3, 'Z', false},     // digit first: only the point is set
        {"hA172", "V1.72", true, 0, 'A', true},
        {"hB1.76", "V1.76", true, 0, 'B', true},
        {std::string("h\0" "172", 5), "V1.72", true, 0, '\0', true},  // hardware code 0 becomes a blank
        {"hA17", "V .17", true, 0, 'A', true},       // the blank takes part in the text
        {"h", "V?.??", true, 0, '\0', true},
        {"H1.30", "V1.30", true, 0, '\0', false},
        {std::string("V1.72\0zz", 8), "V1.72", false, 3, 'Z', false},  // text ends at NUL
        {"abc", "V?.??", false, 3, 'Z', false},
        {"", "V?.??", false, 3, 'Z', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        tv::UpdateContext ctx;
        ctx.secondGenFamily = true;
        ctx.modelCode = 3;
        ctx.hardwareCode = 'Z';
        EXPECT_EQ(tv::VersionFromIdentifier(ctx, c.id), c.version);
        EXPECT_EQ(tv::VersionText(c.id), c.version);
        EXPECT_EQ(ctx.secondGenFamily, c.family);
        EXPECT_EQ(ctx.modelCode, c.model);
        EXPECT_EQ(ctx.hardwareCode, c.hw);
        EXPECT_EQ(ctx.blockProtocol, c.blockProtocol);
    }
}

TEST(OsVersions, NumbersAndLegacyList) {
    const std::pair<const char*, int> numbers[] = {{"V1.72", 172}, {"V..RL", 0},  {"V?.??", 0}, {"V0.95", 95},
                                                   {"V9.99", 999}, {"V2.0", 200}, {"", 0},      {"VA.B7", 7}};
    for (auto [text, n] : numbers) EXPECT_EQ(tv::VersionNumber(text), n) << text;
    EXPECT_EQ(tv::VersionFieldNumber("1.09"), 109);
    EXPECT_EQ(tv::VersionFieldNumber("1.11"), 111);
    EXPECT_EQ(tv::VersionFieldNumber("x.yz"), 0);

    const std::pair<const char*, bool> legacy[] = {
        {"V0.95", true},  {"V0.96", true}, {"V0.97", true}, {"V0.98", true}, {"V0.99", true},  {"V1.01", true},
        {"V1.09", true},  {"V1.15", true}, {"V1.38", true}, {"V..LC", true}, {"1.38", true},    {"S1.38", true},
        {"V1.39", false}, {"V1.00", false}, {"V1.72", false}, {"V..RL", false}, {"V1.3", false}, {"", false},
        {"V0.94", false}, {"V..lc", false},
    };
    for (auto [text, expected] : legacy) EXPECT_EQ(tv::IsLegacyVersion(text), expected) << text;
}

TEST(OsNames, PatternsAndBaseNames) {
    EXPECT_TRUE(tv::MatchesPattern("mpiv172.up2", "MPIV*.UP2"));
    EXPECT_TRUE(tv::MatchesPattern("MPIV.UP2", "MPIV*.UP2"));
    EXPECT_TRUE(tv::MatchesPattern("MPIV1.2.UP2", "MPIV*.UP2"));
    EXPECT_FALSE(tv::MatchesPattern("MPIV172.UP2X", "MPIV*.UP2"));
    EXPECT_FALSE(tv::MatchesPattern("XMPIV172.UP2", "MPIV*.UP2"));
    EXPECT_FALSE(tv::MatchesPattern("MPIV172.UP", "MPIV*.UP2"));
    EXPECT_TRUE(tv::MatchesPattern("MPIV172.UP5", "MPIV???.UP?"));
    EXPECT_EQ(tv::BaseName("/a.b/MPIV172.UP2"), "MPIV172");
    EXPECT_EQ(tv::BaseName("mpiv172"), "mpiv172");
    EXPECT_EQ(tv::ToLowerAscii("/Ä/MPIV.UP2"), "/Ä/mpiv.up2");  // ASCII only
}

TEST(OsNewest, ByteWiseRuleOnSortedNames) {
    struct Case {
        std::vector<std::string> names;  // as sorted
        std::optional<std::string> winner;
    };
    const Case cases[] = {
        {{"MPIV168.UP2", "MPIV172.UP2", "mpiv170.up2"}, "MPIV172.UP2"},
        {{"MPIVABC.UP2"}, std::nullopt},                     // never replaces a candidate
        {{"MPIV101.UP2", "MPIVABC.UP2"}, "MPIV101.UP2"},
        {{"MPIV172.UP2", "mpiv172.up2"}, "MPIV172.UP2"},     // a tie keeps the first
        {{"MPIV000.UP2"}, std::nullopt},                     // not above the placeholder
        {{"MPIV170.UP2", "MPIV17A.UP2"}, "MPIV17A.UP2"},     // byte-wise: 'A' > '0'
        {{"MPIV99.UP2"}, std::nullopt},                      // third-last is not a digit
        {{"MPIV0999.UP2", "MPIV998.UP2"}, "MPIV0999.UP2"},
        {{"1.UP2", "AB.UP2"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tv::NewestOfNames(c.names), c.winner) << testing::PrintToString(c.names);
    EXPECT_TRUE(tv::ReplacesCandidate("x", "ab"));  // a short candidate is replaced unconditionally
    EXPECT_FALSE(tv::ReplacesCandidate("mpiv172", "mpiv172"));
}

TEST_F(OsFolderTest, FindNewestStoresLowerCasePathAndShowsVersion) {
    for (const char* name : {"MPIV168.UP2", "MPIV172.UP2", "mpiv170.up2", "MPIV180.UPM", "mpiv190.upd", "MPIVABC.UP2"})
        Touch(name);
    std::filesystem::create_directory(folder_ + "/MPIV199.UP2");  // not a file
    ctx_.secondGenFamily = true;
    ctx_.modelCode = 0;
    auto path = tv::FindNewestOsFile(ctx_, view_);
    const std::string expected = Folder() + "mpiv172.up2";  // the folder as given
    ASSERT_EQ(path, expected);
    EXPECT_EQ(ctx_.osPath, expected);
    EXPECT_EQ(ctx_.displayedFileVersion, "V1.72");
    EXPECT_EQ(view_.controlText[std::string(tv::upd::kFileVersion)], "V1.72");
    // Once, then once per enumerated file.
    EXPECT_EQ(StatusTexts(), std::vector<std::string>(5, "Betriebssystemdateien suchen"));
    EXPECT_EQ(ctx_.log.size(), 5u);
    EXPECT_TRUE(view_.messages.empty());
    // The stored path opens the file on disk in its own case.
    EXPECT_EQ(tv::FindRealPath(expected), Folder() + "MPIV172.UP2");

    // The kind follows the facts: first generation .UPD, Modrix .UPM.
    tv::UpdateContext fennic;
    EXPECT_EQ(tv::FindNewestOsFile(fennic, view_), Folder() + "mpiv190.upd");
    tv::UpdateContext modrix;
    modrix.secondGenFamily = true;
    modrix.modelCode = 1;
    EXPECT_EQ(tv::FindNewestOsFile(modrix, view_), Folder() + "mpiv180.upm");
}

TEST_F(OsFolderTest, FindNewestWithoutUsableFile) {
    struct Case {
        const char* file;    // nullptr: none
        bool missingFolder;
    };
    for (Case c : {Case{nullptr, false}, Case{"MPIVABC.UP2", false}, Case{"MPIV172.UPM", false}, Case{nullptr, true}}) {
        SCOPED_TRACE(c.file ? c.file : "none");
        std::filesystem::remove_all(folder_);
        if (!c.missingFolder) std::filesystem::create_directory(folder_);
        if (c.file) Touch(c.file);
        tv::UpdateContext ctx;
        ctx.secondGenFamily = true;
        ctx.osPath = "stale";
        tv::ScriptedView view;
        EXPECT_FALSE(tv::FindNewestOsFile(ctx, view));
        EXPECT_EQ(ctx.osPath, "");
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, "Betriebssystemdateien nicht vorhanden, kein Update möglich");
        EXPECT_EQ(view.messages[0].icon, tv::Icon::Stop);
        EXPECT_EQ(view.TextsOf(tv::upd::kStatusLine).back(), view.messages[0].text);
    }
}

TEST_F(OsFolderTest, ProductionSearchAndAboutVersions) {
    for (const char* name : {"MPIV168.UP2", "mpiv172.up2", "MPIV150.UPD", "mpiv160.upd", "MPIV120.UP7"}) Touch(name);
    EXPECT_EQ(tv::FindNewestOsFileByIndex(0, Folder()), "mpiv172.up2");
    EXPECT_EQ(tv::FindNewestOsFileByIndex(-1, Folder()), "mpiv160.upd");
    EXPECT_EQ(tv::FindNewestOsFileByIndex(9, Folder()), "mpiv160.upd");
    EXPECT_EQ(tv::FindNewestOsFileByIndex(1, Folder()), std::nullopt);
    EXPECT_EQ(tv::ProductionVersionText("MPIV172.UP2"), "V1.72");
    EXPECT_EQ(tv::ProductionVersionText("mpiv172.up2"), "V1.72");
    EXPECT_EQ(tv::ProductionVersionText("/x/mpiv1a2.up2"), "V1.A2");
    EXPECT_EQ(tv::ProductionVersionText("V17.UP2"), "V?.??");
    // The about box looks in the OS folder.
    EXPECT_EQ(tv::NewestVersionText(0), "V1.72");
    EXPECT_EQ(tv::NewestVersionText(-1), "V1.60");
    EXPECT_EQ(tv::NewestVersionText(7), "V1.20");
    EXPECT_EQ(tv::NewestVersionText(1), "V?.??");
    EXPECT_EQ(tv::NewestVersionText(0, root_ + "/nowhere"), "V?.??");
    EXPECT_TRUE(view_.events.empty());  // no status output
}

// The folder is taken as given; only the name is matched case-insensitively.
TEST_F(OsFolderTest, FindRealPathKeepsTheFolderAndMatchesTheName) {
    Touch("MPIV176.UP2");
    EXPECT_EQ(tv::FindRealPath(Folder() + "mpiv176.up2"), Folder() + "MPIV176.UP2");
    EXPECT_EQ(tv::FindRealPath(Folder() + "MPIV176.UP2"), Folder() + "MPIV176.UP2");
    EXPECT_EQ(tv::FindRealPath(tv::ToLowerAscii(Folder()) + "mpiv176.up2"), std::nullopt);
    EXPECT_EQ(tv::FindRealPath(Folder() + "mpiv177.up2"), std::nullopt);
    EXPECT_EQ(tv::FindRealPath(root_ + "/nothere/mpiv176.up2"), std::nullopt);
    EXPECT_EQ(tv::FindRealPath(Folder()), std::nullopt);
    EXPECT_EQ(tv::FindRealPath(""), std::nullopt);
    EXPECT_EQ(tv::ResolveOsPath("LOADER.UPD"), Folder() + "LOADER.UPD");
}

// Folders and files that differ only in case: the search and the load agree on one file, in the
// folder that was given.
TEST_F(OsFolderTest, SearchAndLoadAgreeOnFilesAndFoldersThatDifferOnlyInCase) {
    // A sibling folder whose name differs only in case holds a newer file of other content.
    const std::string sibling = root_ + "/firmware bs";
    std::filesystem::create_directory(sibling);
    { std::ofstream(sibling + "/MPIV179.UP2") << "sibling"; }
    { std::ofstream(sibling + "/mpiv180.up2") << "sibling"; }
    // Three files that differ only in case; byte-wise "MPIV179.UP2" < "mPIV179.UP2" < "mpiv179.up2".
    for (const char* name : {"mpiv179.up2", "mPIV179.UP2", "MPIV179.UP2", "MPIV170.UP2"}) {
        std::ofstream(folder_ + "/" + name) << name;
    }
    ctx_.secondGenFamily = true;
    ctx_.modelCode = 0;
    ASSERT_EQ(tv::FindNewestOsFile(ctx_, view_), Folder() + "mpiv179.up2");
    EXPECT_EQ(tv::FindRealPath(ctx_.osPath), Folder() + "MPIV179.UP2");
    // The rule is the search's also where it differs from "byte-wise first": of "MPIV1Ab" and
    // "MPIV1aB" the search takes "MPIV1aB" (its last three characters compare greater).
    for (const char* name : {"MPIV1Ab.UP2", "MPIV1aB.UP2"}) Touch(name);
    EXPECT_EQ(tv::NewestOfNames({"MPIV1Ab.UP2", "MPIV1aB.UP2"}), "MPIV1aB.UP2");
    EXPECT_EQ(tv::FindRealPath(Folder() + "mpiv1ab.up2"), Folder() + "MPIV1aB.UP2");
    // Names the search never takes resolve to the byte-wise first.
    Touch("loader.upd");
    Touch("LOADER.UPD");
    EXPECT_EQ(tv::FindRealPath(tv::ResolveOsPath("Loader.Upd")), Folder() + "LOADER.UPD");

    // The load reads the file the search chose, from the given folder, not the sibling's.
    tv::OsImageParams params;
    params.size = 0x9000;
    const std::vector<uint8_t> chosen = *tv::BuildOsImage(params);
    params.seed = 99;
    const std::vector<uint8_t> twin = *tv::BuildOsImage(params);
    Write("MPIV179.UP2", chosen);
    Write("mPIV179.UP2", twin);
    Write("mpiv179.up2", twin);
    std::filesystem::remove(folder_ + "/loader.upd");
    WriteLoaders();
    ASSERT_TRUE(tv::LoadOsImages(ctx_, view_)) << testing::PrintToString(MessageTexts());
    ASSERT_GE(ctx_.mainProgramImage.size(), chosen.size() - 4);
    EXPECT_TRUE(std::equal(chosen.begin(), chosen.end() - 4, ctx_.mainProgramImage.begin()));

    // With the chosen file gone, its case twins in the folder still stand for it; the sibling
    // folder's file never does.
    std::filesystem::remove(folder_ + "/MPIV179.UP2");
    std::filesystem::remove(folder_ + "/mPIV179.UP2");
    std::filesystem::remove(folder_ + "/mpiv179.up2");
    view_ = {};
    EXPECT_FALSE(tv::LoadOsImages(ctx_, view_));
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"Datei '" + Folder() + "mpiv179.up2' nicht gefunden, kein Update möglich."});
}

// Files longer than the 512 KiB an update writes load whole, up to 16 MiB: each image is the file
// length (without trailer) rounded down to 128, plus 128, FF after the file's bytes.
TEST_F(OsFolderTest, FilesLongerThanHalfAMebibyteLoadWhole) {
    WriteLoaders();
    std::vector<uint8_t> os(0x81234);
    tv::FillPseudoRandom(os.data(), os.size(), 5);
    const std::vector<uint8_t> osImage = os;
    tv::AppendTrailer(os, false);
    Write("MPIV180.UP2", os);
    std::vector<uint8_t> special(0x90000);
    tv::FillPseudoRandom(special.data(), special.size(), 6);
    const std::vector<uint8_t> specialImage = special;
    tv::AppendTrailer(special, true);
    Write("mpiurl.up2", special);
    const std::vector<uint8_t> loader(0x90001, 0x5A);
    Write("LOADER.UPD", loader);
    ctx_.secondGenFamily = true;
    ctx_.modelCode = 0;
    ctx_.osPath = Folder() + "mpiv180.up2";
    ASSERT_TRUE(tv::LoadOsImages(ctx_, view_)) << testing::PrintToString(MessageTexts());
    auto expectImage = [](const std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes, size_t size) {
        ASSERT_EQ(image.size(), size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin()));
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<long>(bytes.size()), image.end(),
                                [](uint8_t b) { return b == 0xFF; }));
    };
    expectImage(ctx_.mainProgramImage, osImage, 0x81200 + 128);
    expectImage(ctx_.specialLoaderImage, specialImage, 0x90000 + 128);
    expectImage(ctx_.loaderImage, loader, 0x90000 + 128);

    // A file of 16 MiB is the longest taken.
    std::vector<uint8_t> longest((16u << 20) - 4, 0x33);
    tv::AppendTrailer(longest, false);
    Write("MPIV180.UP2", longest);
    ASSERT_TRUE(tv::LoadOsImages(ctx_, view_)) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(ctx_.mainProgramImage.size(), 16u << 20);
}

TEST_F(OsFolderTest, UpdateAllowedDecisions) {
    struct Case {
        const char* adapter;
        const char* fileStem;
        const char* options;
        bool allowed;
        const char* message;  // nullptr: none
        const char* logLine;  // nullptr: none
    };
    const char* notNeeded = "Das Betriebssystem des Kabel ist aktueller oder gleich als das zu Übertragende.\n"
                            "Das Update ist nicht nötig";
    const char* rfc = "Update/Zugriff über Vantric im RFC1006 Mode nicht möglich.\n"
                      "Bitte stellen Sie im Vantric den RFC1006 Betrieb ab.";
    const char* rfcLog = "Im Vantric ist RFC1006 konfiguriert => Update dann nicht möglich!!1";
    const char* oldLog = "BS zu alt löschen kabel nict möglich";
    const Case cases[] = {
        {"V1.72", "mpiv172", "", false, notNeeded, oldLog},  // equal is refused
        {"V1.73", "mpiv172", "", false, notNeeded, oldLog},
        {"V1.71", "mpiv172", "", true, nullptr, nullptr},
        {"V0.95", "mpiv100", "", true, nullptr, nullptr},
        {"V..RL", "mpiv100", "", true, nullptr, nullptr},     // boot loader: always
        {"v..rl", "mpiv100", "", true, nullptr, nullptr},     // upper-cased first
        {"V1.80", "mpiv172", "-NOBSCHECK", true, nullptr, nullptr},
        {"V..LC", "mpiv199", "", false, rfc, rfcLog},
        {"V..LC", "mpiv199", "-NOBSCHECK", false, rfc, rfcLog},
        {"v..lc", "mpiv199", "", false, rfc, rfcLog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.adapter) + " " + c.fileStem + " " + c.options);
        SetOptions(c.options);
        tv::UpdateContext ctx;
        ctx.rawAdapterVersion = c.adapter;
        ctx.osPath = tv::ToLowerAscii(Folder()) + c.fileStem + ".up2";
        tv::ScriptedView view;
        EXPECT_EQ(tv::CheckUpdateAllowed(ctx, view), c.allowed);
        if (c.message) {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].text, c.message);
            EXPECT_EQ(view.messages[0].icon, tv::Icon::Stop);
        } else {
            EXPECT_TRUE(view.messages.empty());
        }
        EXPECT_EQ(ctx.log, c.logLine ? std::vector<std::string>{c.logLine} : std::vector<std::string>{});
    }
}

// The first version check of a run searches before the adapter's kind is known and then drops a
// file of the wrong kind: the check must search again instead of refusing a needed update.
TEST_F(OsFolderTest, UpdateAllowedSearchesWhenNoFileIsChosen) {
    Touch("MPIV150.UPM");
    Touch("MPIV190.UP2");
    ctx_.secondGenFamily = true;
    ctx_.modelCode = 1;
    ctx_.rawAdapterVersion = "V1.40";
    EXPECT_TRUE(tv::CheckUpdateAllowed(ctx_, view_));
    EXPECT_EQ(ctx_.osPath, Folder() + "mpiv150.upm");
    EXPECT_EQ(ctx_.displayedFileVersion, "V1.50");
    EXPECT_TRUE(view_.messages.empty());

    // Nothing of that kind: the "not present" message, not "not needed".
    tv::UpdateContext ctx;
    ctx.secondGenFamily = true;
    ctx.modelCode = 4;
    ctx.rawAdapterVersion = "V..RL";
    tv::ScriptedView view;
    EXPECT_FALSE(tv::CheckUpdateAllowed(ctx, view));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "Betriebssystemdateien nicht vorhanden, kein Update möglich");
}

}  // namespace
