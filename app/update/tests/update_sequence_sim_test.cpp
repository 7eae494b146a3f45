// RunUpdate against the simulated adapter: the first-generation paths, the block-protocol path
// with its baud switch, faults, a power loss with a second update from the boot loader, refusal
// and the chained run after a special-loader renewal. After an update the adapter's memory is
// compared with the image: every block that is written equals it, nothing else changed.
#include "engine_sim_fixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "config_record.h"

namespace tv::test {
namespace {

std::string Tail(const std::vector<std::string>& log, size_t n = 40) {
    std::string out;
    for (size_t i = log.size() > n ? log.size() - n : 0; i < log.size(); ++i) out += log[i] + "\n";
    return out;
}

std::vector<uint8_t> ProgramBytes(const std::vector<lorvek::TranscriptByte>& t) {
    std::vector<uint8_t> out;
    for (const auto& b : t)
        if (b.fromProgram && !b.ignored) out.push_back(b.value);
    return out;
}

size_t Count(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    size_t n = 0;
    for (auto it = haystack.begin();; ++it) {
        it = std::search(it, haystack.end(), needle.begin(), needle.end());
        if (it == haystack.end()) return n;
        ++n;
    }
}

bool Shown(const ScriptedView& view, const std::string& text) {
    for (const auto& m : view.messages)
        if (m.text == text) return true;
    return false;
}

class Sequence : public EngineSim {
protected:
    UpdateSequence sequence{ctx, out};

    // A second-generation adapter with firmware `from` (flash and version), files for `to`.
    void SecondGen(int from, int to, lorvek::Config c = {}) {
        char v[16];
        std::snprintf(v, sizeof v, "%d.%02d", from / 100, from % 100);
        c.model = lorvek::Model::Draxel;
        c.version = v;
        Start(c);
        old_ = FirmwareImage(kOsFileKinds[1], from, 0x40000, 3);
        Flash(old_);
        old_ = sim->ReadMemory(0, 0x80000);
        image_ = FirmwareImage(kOsFileKinds[1], to, 0x40000, 4);
        WriteOsFile(OsFileName(kOsFileKinds[1], to), WithTrailer(image_));
        WriteOsFile("LOADER.UPD", BuildLoaderImage(51200, 1));
        WriteOsFile("mpiurl.up2", WithTrailer(SpecialLoaderImage("1.11")));
        // What the version check found.
        ctx.rawAdapterVersion = std::string("V") + v;
        ctx.secondGenFamily = true;
        ctx.blockProtocol = true;
        ctx.modelCode = 0;
        ctx.hardwareCode = '0';
        ASSERT_TRUE(FindNewestOsFile(ctx, view));
    }

    // Every block the block protocol writes equals the image; everything else is as before.
    void ExpectFlashUpdated() { ExpectProgramWritten(sim->ReadMemory(0, 0x80000), image_, old_); }

    std::vector<uint8_t> old_, image_;
};

TEST_F(Sequence, EqualVersionsAreRefusedBeforeAnythingIsSent) {
    SecondGen(178, 178);
    sequence.RunUpdate();
    EXPECT_TRUE(ProgramBytes(sim->Transcript()).empty());
    EXPECT_TRUE(Contains(ctx.log, "Update nicht erlaubt 2"));
    EXPECT_TRUE(Contains(view.TextsOf(upd::kStatusLine), "Update nicht erlaubt"));
    EXPECT_EQ(sim->ReadMemory(0, 0x80000), old_);
}

TEST_F(Sequence, SecondGenerationAt115200SwitchesBeforeAnyMemoryAccess) {
    SecondGen(176, 178);
    ctx.updateBaud = 115200;
    sequence.RunUpdate();
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.78")) << Tail(ctx.log);
    EXPECT_EQ(ctx.rawAdapterVersion, "V1.78");
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
    ExpectFlashUpdated();
    // After the loader's "b": the baud command at 19200, then every byte at 115200 up to the reset.
    const auto t = sim->Transcript();
    size_t i = 0;
    while (i < t.size() && !(t[i].fromProgram && t[i].value == 'b')) ++i;
    ASSERT_LT(i + 1, t.size());
    EXPECT_EQ(t[i + 1].value, 0x20);
    EXPECT_EQ(t[i + 1].baud, 19200u);
    size_t at115200 = 0, other = 0;
    for (size_t k = i + 1 + 134; k < t.size(); ++k) {
        if (!t[k].fromProgram || t[k].ignored) continue;
        (t[k].baud == 115200 ? at115200 : other)++;
    }
    EXPECT_GT(at115200, 200000u);
    EXPECT_EQ(other, 0u);
    EXPECT_FALSE(FlashInconsistent());
}

TEST_F(Sequence, RefusedBaudCommandContinuesAt19200) {
    SecondGen(176, 178);
    ctx.updateBaud = 115200;
    sim->SetRefuseBaud(true);
    sequence.RunUpdate();
    EXPECT_TRUE(Contains(ctx.log, "Baudrate nicht einstellbar"));
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.78")) << Tail(ctx.log);
    ExpectFlashUpdated();
    for (const auto& b : sim->Transcript()) EXPECT_NE(b.baud, 115200u);
}

TEST_F(Sequence, RefusedWritesEndTheUpdateAndTheEndStepLogsTheInconsistency) {
    SecondGen(176, 178);
    sim->RefuseWrites(0x8000, 4);
    sequence.RunUpdate();
    EXPECT_TRUE(Contains(ctx.log, "BSUpdate Fehler1"));
    EXPECT_TRUE(Contains(ctx.log, "Speicherinhalt inkonsisiten1"));
    EXPECT_FALSE(FlashInconsistent());  // read and cleared by the end step
    EXPECT_FALSE(sim->FirmwareValid());
    const auto writes = sim->LoaderWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), kLastBlockAddress);
    // No final reset: the adapter waits in its loader.
    EXPECT_EQ(Count(ProgramBytes(sim->Transcript()), {0x04, 0x00, 0x00, 0x00, 0x00, 0x04}), 0u);
    EXPECT_TRUE(view.enabled[std::string(upd::kVersionCheck)]);
}

TEST_F(Sequence, PowerLossThenASecondUpdateFromTheBootLoader) {
    SecondGen(176, 178);
    sim->SetPowerLossAtWrite(300);
    sequence.RunUpdate();
    EXPECT_TRUE(Contains(ctx.log, "BSUpdate Fehler1")) << Tail(ctx.log);
    EXPECT_FALSE(sim->FirmwareValid());

    // The version check finds the boot loader.
    std::string reply;
    ctx.inLoader = false;
    ASSERT_TRUE(engine.WaitReset(reply));
    ctx.rawAdapterVersion = VersionFromIdentifier(ctx, reply);
    EXPECT_EQ(ctx.rawAdapterVersion, "V..RL");
    EXPECT_TRUE(ctx.blockProtocol);
    view.answers.push_back(Answer::No);  // keep the configuration
    sequence.RunUpdate();
    EXPECT_TRUE(Contains(ctx.log, "Werkseinstellungen NICHT ausführen"));
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.78"));
    EXPECT_TRUE(sim->FirmwareValid());
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
    // The final reset went to 0x10000 (the boot loader starts the program there).
    EXPECT_EQ(Count(ProgramBytes(sim->Transcript()), {0x04, 0x01, 0x00, 0x00, 0x00, 0x05}), 1u);
    ExpectFlashUpdated();
}

TEST_F(Sequence, DamagedConfigurationCopyIsRepairedBeforeTheProgram) {
    SecondGen(176, 178);
    // Area 2 (current, counter FFFF) damaged: checksum 2 off by one.
    auto area2 = sim->ReadMemory(0x7000, 4096);
    area2[0x1FE] ^= 0x01;
    sim->WriteMemory(0x7000, area2);
    old_ = sim->ReadMemory(0, 0x80000);
    sequence.RunUpdate();
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.78"));
    const auto a1 = sim->ReadMemory(0x3000, 4096);
    const auto a2 = sim->ReadMemory(0x7000, 4096);
    ConfigRecord r1, r2;
    std::copy(a1.begin(), a1.end(), r1.bytes.begin());
    std::copy(a2.begin(), a2.end(), r2.bytes.begin());
    EXPECT_TRUE(Checksum2Valid(r1));
    EXPECT_EQ(SelectCurrentArea(r1.WriteCounter(), r2.WriteCounter()), ConfigArea::Area1);
    EXPECT_EQ(a2, std::vector<uint8_t>(old_.begin() + 0x7000, old_.begin() + 0x8000));  // left as it was
}

// Both configuration areas empty: the check writes the factory configuration, and the end step tells
// the user so, after the update's own message.
TEST_F(Sequence, BothAreasEmptyEndWithTheFactoryResetMessage) {
    SecondGen(176, 178);
    sim->WriteMemory(0x3000, std::vector<uint8_t>(0x1000, 0xFF));
    sim->WriteMemory(0x7000, std::vector<uint8_t>(0x1000, 0xFF));
    sequence.RunUpdate();
    ASSERT_GE(view.messages.size(), 2u) << Tail(ctx.log);
    EXPECT_EQ(view.messages[view.messages.size() - 2].text, "Update ausgeführt V 1.78");
    EXPECT_EQ(view.messages.back().text,
              "Das Gerät wurde auf Werkseinstellungen zurückgesetzt,\nweil  der Konfigurationsbereich leer ist.\n"
              "Bitte stellen Sie Ihre Konfiguration wieder ein.");
    EXPECT_TRUE(Contains(ctx.log, "Werkseinstellung ausgeführt1"));
    EXPECT_FALSE(ctx.factoryResetDone);  // shown once, then cleared
    for (uint32_t at : {0x3000u, 0x7000u}) {
        const auto a = sim->ReadMemory(at, 4096);
        ConfigRecord r;
        std::copy(a.begin(), a.end(), r.bytes.begin());
        EXPECT_TRUE(Checksum2Valid(r)) << std::hex << at;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[2])), "Adapter Name");
    }
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
}

// The FPGA check reads the region's last block back, combines it with 0xA7 and compares it with
// the file: a region that an update wrote from this very file is current and is not written again;
// a region of another file is.
class FpgaCheck : public Sequence, public ::testing::WithParamInterface<bool> {};

TEST_P(FpgaCheck, ARegionWrittenFromTheFileIsCurrent) {
    const bool current = GetParam();
    SecondGen(176, 178);
    if (current) {
        // The region as an earlier update from the 1.78 file left it in the flash.
        const auto stored = lorvek::StoredFirmware(image_);
        sim->WriteMemory(kFpgaFirst, std::vector<uint8_t>(stored.begin() + kFpgaFirst, stored.begin() + kFpgaEnd));
        old_ = sim->ReadMemory(0, 0x80000);
    }
    bool checkBlockEqual = true;
    for (uint32_t a = 0x37E00; a < 0x37E80; ++a) checkBlockEqual &= (old_[a] ^ 0xA7) == image_[a];
    ASSERT_EQ(checkBlockEqual, current);
    sequence.RunUpdate();
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.78")) << Tail(ctx.log);
    EXPECT_TRUE(Contains(ctx.log, "Prüfen ob FPGA geladen werden muß"));
    EXPECT_EQ(ctx.fpgaCurrent, current);
    size_t fpgaWrites = 0;
    for (uint32_t a : sim->LoaderWrites())
        if (a >= kFpgaFirst && a < kFpgaEnd) ++fpgaWrites;
    EXPECT_EQ(fpgaWrites, current ? 0u : (kFpgaEnd - kFpgaFirst) / 128);
    if (current) {
        EXPECT_EQ(sim->ReadMemory(kFpgaFirst, kFpgaEnd - kFpgaFirst),
                  std::vector<uint8_t>(old_.begin() + kFpgaFirst, old_.begin() + kFpgaEnd));
    }
    // Either way the flash holds the whole new program afterwards.
    ExpectFlashUpdated();
    EXPECT_TRUE(sim->FirmwareValid());
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
}

INSTANTIATE_TEST_SUITE_P(Region, FpgaCheck, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Current" : "Differs"); });

// The version check as the page runs it after a renewal: the adapter answers from its boot loader;
// the special loader's version at 0x2FF8 decides whether it must be renewed (again).
void RenewalVersionCheck(UpdateContext& ctx, UpdateEngine& engine) {
    App().connectionPreset = true;  // the link settings were reset before the check
    ctx.inLoader = false;
    std::string reply;
    if (!engine.WaitReset(reply)) return;
    ctx.rawAdapterVersion = VersionFromIdentifier(ctx, reply);
    std::array<uint8_t, 128> block{};
    engine.SendByte('b');
    engine.Delay(20);
    if (engine.DoDataBlock(kCodeRead, 0x2FF8, block.data()))
        ctx.replaceSpecialLoader = std::memcmp(block.data(), "1.11", 4) != 0;
    engine.DoDataBlock(kCodeReset, 0, nullptr);
}

TEST_F(Sequence, SpecialLoaderRenewalChainsASecondRun) {
    SecondGen(176, 178);
    ctx.replaceSpecialLoader = true;
    view.answers.push_back(Answer::Yes);  // renewal question
    view.answers.push_back(Answer::No);   // second run: keep the configuration
    int checks = 0;
    sequence.hooks.versionCheck = [&] {
        ++checks;
        RenewalVersionCheck(ctx, engine);
    };
    sim->WriteMemory(0x2FF8, {'1', '.', '0', '5'});
    sequence.RunUpdate();
    EXPECT_EQ(checks, 1) << Tail(ctx.log, 80);
    EXPECT_EQ(sim->ReadMemory(0x2FF8, 4), (std::vector<uint8_t>{'1', '.', '1', '1'}));
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.78"));
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
    EXPECT_TRUE(sim->FirmwareValid());
}

// A renewal of the special loader with the run the program chains after it. The chained run asks
// nothing: on an adapter that ran its firmware (an unattended update, every question answered Yes,
// as with --yes) it keeps the user's configuration byte for byte; on an adapter found in its boot
// loader the user was asked once, before the renewal, and the chained run carries out that answer.
struct RenewalCase {
    const char* name;
    bool foundInBootLoader;
    Answer factoryAnswer;  // to the factory question, when it is asked
    bool factoryWritten;
};

class Renewal : public Sequence, public ::testing::WithParamInterface<RenewalCase> {};

TEST_P(Renewal, TheChainedRunAsksNothingAndKeepsOrResetsAsTheUserAnswered) {
    const RenewalCase& rc = GetParam();
    lorvek::Config c;
    c.bootLoader = rc.foundInBootLoader;
    SecondGen(176, 178, c);
    // The user's own settings in both copies (counters as stamped: 0000 and FFFF).
    for (uint32_t at : {0x3000u, 0x7000u}) {
        const auto bytes = sim->ReadMemory(at, 4096);
        ConfigRecord r;
        std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
        std::memcpy(&r.bytes[2], "Halle 4 Presse", 14);
        r[0x131] = 0x05;  // modem port at 57600 baud
        UpdateChecksums(r);
        sim->WriteMemory(at, std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()));
    }
    if (rc.foundInBootLoader) {
        std::string reply;
        ASSERT_TRUE(engine.WaitReset(reply));
        ctx.rawAdapterVersion = VersionFromIdentifier(ctx, reply);
        ASSERT_EQ(ctx.rawAdapterVersion, "V..RL");
        ASSERT_TRUE(ctx.inLoader);
    }
    const auto area1 = sim->ReadMemory(0x3000, 4096), area2 = sim->ReadMemory(0x7000, 4096);
    ctx.replaceSpecialLoader = true;
    sim->WriteMemory(0x2FF8, {'1', '.', '0', '5'});
    // The renewal question, then the factory question when it comes, then Yes to anything else.
    view.answers = {Answer::Yes, rc.foundInBootLoader ? rc.factoryAnswer : Answer::Yes, Answer::Yes, Answer::Yes};
    int checks = 0;
    sequence.hooks.versionCheck = [&] {
        ++checks;
        RenewalVersionCheck(ctx, engine);
    };
    sequence.RunUpdate();
    EXPECT_EQ(checks, 1) << Tail(ctx.log, 80);
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.78")) << Tail(ctx.log, 40);
    EXPECT_EQ(sim->ReadMemory(0x2FF8, 4), (std::vector<uint8_t>{'1', '.', '1', '1'}));
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
    EXPECT_TRUE(sim->FirmwareValid());
    EXPECT_EQ(view.unanswered, 0);

    // Asked: the renewal, and the factory question only of the user who found the adapter in its
    // loader, before the renewal; never in the chained run.
    const auto next = std::find(ctx.log.begin(), ctx.log.end(), "nächster Update Starten");
    ASSERT_NE(next, ctx.log.end());
    const char* question = "Werkseinstellungen ausführen Benutzer fragen";
    EXPECT_EQ(std::count(ctx.log.begin(), next, question), rc.foundInBootLoader ? 1 : 0);
    EXPECT_EQ(std::count(next, ctx.log.end(), question), 0);
    EXPECT_EQ(view.answers.size(), rc.foundInBootLoader ? 2u : 3u);

    // The factory settings are written by the chained run only, after the renewal.
    EXPECT_EQ(std::count(next, ctx.log.end(), "Werkseinstellungen schreiben"), rc.factoryWritten ? 1 : 0);
    EXPECT_EQ(std::count(ctx.log.begin(), next, "Werkseinstellungen schreiben"), 0);
    const auto after1 = sim->ReadMemory(0x3000, 4096), after2 = sim->ReadMemory(0x7000, 4096);
    if (!rc.factoryWritten) {
        EXPECT_EQ(after1, area1);
        EXPECT_EQ(after2, area2);
    } else {
        // Both copies rebuilt from the user's records: name and modem port back to their factory
        // values, the factory data (production date, type byte) kept, a sound copy current.
        ConfigRecord r[2];
        std::copy(after1.begin(), after1.end(), r[0].bytes.begin());
        std::copy(after2.begin(), after2.end(), r[1].bytes.begin());
        for (int n = 0; n < 2; ++n) {
            const auto& before = n == 0 ? area1 : area2;
            EXPECT_TRUE(Checksum2Valid(r[n])) << n + 1;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[n].bytes[2])), "Adapter Name") << n + 1;
            EXPECT_EQ(r[n][0x131], 0xFF) << n + 1;
            EXPECT_TRUE(std::equal(before.begin() + 0x180, before.begin() + 0x194, r[n].bytes.begin() + 0x180)) << n + 1;
            EXPECT_EQ(r[n][0x1A2], before[0x1A2]) << n + 1;
        }
    }
}

void PrintTo(const RenewalCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, Renewal,
    ::testing::Values(RenewalCase{"UnattendedFromFirmware", false, Answer::Yes, false},
                      RenewalCase{"FromBootLoaderKeep", true, Answer::No, false},
                      RenewalCase{"FromBootLoaderFactory", true, Answer::Yes, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A chained run that stops at once (here its update check refuses) still leaves the page as every
// update does: the end step runs once, the controls come back, the warning goes, the service is
// told once that the update mode is over.
TEST_F(Sequence, EndStepRunsOnceWhenTheChainedRunStopsEarly) {
    SecondGen(176, 178);
    const std::string socketPath = runDir_ + "/Vantric";
    const int service = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(service, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(service, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ctx.replaceSpecialLoader = true;
    sim->WriteMemory(0x2FF8, {'1', '.', '0', '5'});
    view.answers = {Answer::Yes};
    std::vector<bool> pageControls;
    sequence.hooks.enablePageControls = [&](bool on) { pageControls.push_back(on); };
    sequence.hooks.versionCheck = [&] {
        RenewalVersionCheck(ctx, engine);
        ctx.rawAdapterVersion = "V1.78";  // the check reports the file's version: no update needed
    };
    sequence.RunUpdate();
    EXPECT_TRUE(Contains(ctx.log, "Update nicht erlaubt 2")) << Tail(ctx.log, 40);
    EXPECT_EQ(sim->ReadMemory(0x2FF8, 4), (std::vector<uint8_t>{'1', '.', '1', '1'}));  // the renewal took

    EXPECT_EQ(pageControls, (std::vector<bool>{false, true}));
    EXPECT_FALSE(view.TextsOf(upd::kWarning).empty());  // shown while it ran
    EXPECT_FALSE(view.visible[std::string(upd::kWarning)]);
    EXPECT_TRUE(view.enabled[std::string(upd::kVersionCheck)]);
    EXPECT_TRUE(view.enabled[std::string(upd::kLogButton)]);
    EXPECT_FALSE(view.enabled[std::string(upd::kCancel)]);

    std::map<int, int> codes;
    uint8_t d[32];
    ssize_t n;
    while ((n = recv(service, d, sizeof d, MSG_DONTWAIT)) > 0) {
        ASSERT_EQ(n, 12);
        ++codes[d[4] | d[5] << 8];
    }
    close(service);
    EXPECT_EQ(codes[6163], 1);  // update mode off, once
    EXPECT_EQ(codes[2069], 1);  // on: the chained run stopped before it
}

// ---- First generation --------------------------------------------------------------------------

class FirstGen : public EngineSim {
protected:
    void Fennic(const char* version, int fileVersion) {
        lorvek::Config c;
        c.model = lorvek::Model::Fennic;
        c.version = version;
        Start(c);
        // A valid cable record, so that the configuration check leaves it.
        std::vector<uint8_t> record(512, 0xFF);
        std::memcpy(&record[2], "Adapter Name", 13);
        record[0x1A0] = 0xEE;
        sim->WriteMemory(0x1000, record);
        image_ = FirmwareImage(kOsFileKinds[0], fileVersion, 0x20000, 5);
        const bool trailer = fileVersion <= 172;
        WriteOsFile(OsFileName(kOsFileKinds[0], fileVersion), trailer ? WithTrailer(image_) : image_);
        WriteOsFile(fileVersion >= 172 ? "LOADER.UPD" : "LOADER.BIN", BuildLoaderImage(51200, 2));
        WriteOsFile("mpiurl.up2", WithTrailer(SpecialLoaderImage("1.11")));
        ctx.rawAdapterVersion = std::string("V") + version;
        ctx.secondGenFamily = false;
        ctx.blockProtocol = false;
        ASSERT_TRUE(FindNewestOsFile(ctx, view));
    }
    std::vector<std::string> StageNames() {
        std::vector<std::string> names;
        for (const auto& s : sim->Stages()) {
            char n[16];
            std::snprintf(n, sizeof n, "%c %02X%02X%s", s.command, s.header1, s.header2, s.complete ? "" : " broken");
            names.push_back(n);
        }
        return names;
    }
    UpdateSequence sequence_{ctx, out};
    std::vector<uint8_t> image_;
};

TEST_F(FirstGen, V170WithV172FileTakesTwoStages) {
    Fennic("1.70", 172);
    sequence_.RunUpdate();
    EXPECT_EQ(StageNames(), (std::vector<std::string>{"B 017F", "b 03FF"})) << Tail(ctx.log, 60);
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.72")) << Tail(ctx.log, 30);
    EXPECT_EQ(sim->FirmwareVersion(), "1.72");
    const auto flash = sim->ReadMemory(0, 0x20000);
    for (uint32_t a = 0; a < 0x20000; a += 128) {
        if (StageSkips(a, false, 'b')) continue;
        ASSERT_TRUE(std::equal(flash.begin() + a, flash.begin() + a + 128, image_.begin() + a)) << std::hex << a;
    }
    EXPECT_TRUE(Contains(view.TextsOf(upd::kStatusLine), "Konfig nicht geändert"));
    EXPECT_EQ(sim->ModeName(), "protocol");
}

TEST_F(FirstGen, V170WithV171FileTakesThreeStagesAndRewritesTheRecord) {
    Fennic("1.70", 171);
    sequence_.RunUpdate();
    EXPECT_EQ(StageNames(), (std::vector<std::string>{"B 017F", "L 0190", "B 0190"}));
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.71"));
    // The main stage overwrote the cable's record at 0x1000: the configuration check wrote the
    // Fennic record to both areas.
    const auto area1 = sim->ReadMemory(0x1000, 4096);
    const auto area2 = sim->ReadMemory(0x7000, 4096);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area1[2])), "Adapter Name");
    EXPECT_EQ(area1, area2);
    const auto flash = sim->ReadMemory(0, 51200);
    for (uint32_t a = 0; a < 51200; a += 128) {
        if ((a >= 0x1000 && a < 0x2000) || (a >= 0x7000 && a < 0x8000)) continue;
        ASSERT_TRUE(std::equal(flash.begin() + a, flash.begin() + a + 128, image_.begin() + a)) << std::hex << a;
    }
}

// The stream of one stage as the cable must receive it: command and header, then per block two
// address bytes (high first), the 128 source bytes at that address and their 16-bit sum (only its
// low byte after a loader that announced itself with "L").
std::vector<uint8_t> StageStream(char command, uint8_t h1, uint8_t h2, const std::vector<uint8_t>& source,
                                 uint32_t extent, bool oneByteSum) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(command), h1, h2};
    for (uint32_t a = 0; a < extent; a += 128) {
        out.push_back(static_cast<uint8_t>(a >> 8));
        out.push_back(static_cast<uint8_t>(a));
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 128; ++i) {
            out.push_back(source.at(a + i));
            sum += source[a + i];
        }
        if (!oneByteSum) out.push_back(static_cast<uint8_t>(sum >> 8));
        out.push_back(static_cast<uint8_t>(sum));
    }
    return out;
}

// Three stages: "B" (first stage) carries the loader file's first 0xC000 bytes under "Spezialloader
// übertragen"; "L" (second stage) the main program's first 51200 bytes under "Loader übertragen";
// "B" (second stage) the main program's first 51200 bytes under "Hauptprogramm übertragen".
TEST_F(FirstGen, ThreeStagesSendTheLoaderThenTheMainProgramTwice) {
    Fennic("1.70", 171);
    const std::vector<uint8_t> loader = BuildLoaderImage(51200, 2);  // as written to LOADER.BIN
    ASSERT_FALSE(std::equal(loader.begin(), loader.begin() + 51200, image_.begin()));  // the sources tell apart
    sequence_.RunUpdate();
    ASSERT_TRUE(Shown(view, "Update ausgeführt V 1.71")) << Tail(ctx.log, 30);

    const auto stages = sim->Stages();
    ASSERT_EQ(stages.size(), 3u);
    const uint32_t blocks[3] = {0xC000 / 128, 51200 / 128, 51200 / 128};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(stages[i].complete) << i;
        EXPECT_EQ(stages[i].blocks, blocks[i]) << i;
    }
    // What went out for each stage, exactly once and in this order. The special loader announces
    // itself with "S" (two-byte sums follow), the loader with "L" (one-byte sums).
    const auto sent = ProgramBytes(sim->Transcript());
    const std::vector<uint8_t> streams[3] = {
        StageStream('B', 0x01, 0x7F, loader, 0xC000, false),
        StageStream('L', 0x01, 0x90, image_, 51200, false),
        StageStream('B', 0x01, 0x90, image_, 51200, true),
    };
    auto from = sent.begin();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Count(sent, streams[i]), 1u) << "stage " << i;
        const auto at = std::search(from, sent.end(), streams[i].begin(), streams[i].end());
        ASSERT_NE(at, sent.end()) << "stage " << i << " not after the one before";
        from = at + static_cast<std::ptrdiff_t>(streams[i].size());
    }

    // The block texts of the three stages, in order.
    std::vector<std::string> texts, expected;
    for (const auto& line : ctx.log)
        if (line.find(" übertragen ") != std::string::npos) texts.push_back(line);
    auto add = [&](const char* text, uint32_t extent) {
        for (uint32_t a = 0; a < extent; a += 128) {
            char t[64];
            std::snprintf(t, sizeof t, "%s übertragen %04X", text, a);
            expected.push_back(t);
        }
    };
    add("Spezialloader", 0xC000);
    add("Loader", 51200);
    add("Hauptprogramm", 51200);
    ASSERT_GE(texts.size(), expected.size());
    texts.resize(expected.size());  // the configuration check's blocks follow
    EXPECT_EQ(texts, expected);
}

TEST_F(FirstGen, SpecialFirstStepSendsTheFixedBlock) {
    Fennic("1.68", 172);
    ctx.specialFirstStep = true;
    sequence_.RunUpdate();
    std::vector<uint8_t> expected = {'b', 0x00, 0x01, 0xF9, 0x9D, 0x80};
    expected.insert(expected.end(), kSpecialFirstBlock.begin(), kSpecialFirstBlock.end());
    expected.push_back(0x3F);
    expected.push_back(0x13);
    EXPECT_EQ(Count(ProgramBytes(sim->Transcript()), expected), 1u);
    // The block as written down, byte for byte, with its fixed check value 3F13.
    std::vector<uint8_t> typed = {'b', 0x00, 0x01, 0xF9, 0x9D, 0x80};
    const auto block = FromHexText(kSpecialFirstBlockHex);
    ASSERT_EQ(block.size(), 128u);
    typed.insert(typed.end(), block.begin(), block.end());
    typed.push_back(0x3F);
    typed.push_back(0x13);
    EXPECT_EQ(Count(ProgramBytes(sim->Transcript()), typed), 1u);
    EXPECT_TRUE(sim->SpecialFirstBlockSeen());
    EXPECT_EQ(StageNames(), (std::vector<std::string>{"b 03FF"}));
    EXPECT_TRUE(Shown(view, "Update ausgeführt V 1.72"));
}

}  // namespace
}  // namespace tv::test
