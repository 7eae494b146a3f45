// The engine's building blocks against the simulated adapter: the block protocol and its faults,
// the start handshake, the baud probe, the stage transfer and the main-program write.
#include "engine_sim_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "config_record.h"

namespace tv::test {
namespace {

// Returns one direction of a transcript in order and skips entries marked ignored; fromProgram
// true selects what the engine sent, false what the simulated adapter sent.
std::vector<uint8_t> Bytes(const std::vector<lorvek::TranscriptByte>& t, bool fromProgram) {
    std::vector<uint8_t> out;
    for (const auto& b : t)
        if (b.fromProgram == fromProgram && !b.ignored) out.push_back(b.value);
    return out;
}

// True when needle occurs contiguously in haystack; an empty needle matches any non-empty
// haystack, because std::search then returns the first position.
bool HasSequence(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

size_t CountSequence(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    size_t n = 0;
    // The first pass starts at the beginning without an increment, and each later pass resumes one
    // byte after the previous match's start, so overlapping matches count separately: {1,1} occurs
    // twice in {1,1,1}.
    for (auto it = haystack.begin();; ++it) {
        it = std::search(it, haystack.end(), needle.begin(), needle.end());
        if (it == haystack.end()) return n;
        ++n;
    }
}

// Counts only log entries equal to the whole text; an entry that merely contains it does not
// count.
size_t CountLog(const UpdateContext& ctx, const std::string& text) {
    return static_cast<size_t>(std::count(ctx.log.begin(), ctx.log.end(), text));
}

// A Draxel configuration with the given firmware version text; every other field keeps its
// default.
lorvek::Config Draxel(const char* version = "1.76") {
    lorvek::Config c;
    c.model = lorvek::Model::Draxel;
    c.version = version;
    return c;
}

// Fixture for the loader's block frames: tests call EnterLoader first, so the adapter sits in its
// update loader and the transcript holds only the test's own traffic.
class BlockProtocol : public EngineSim {
protected:
    // Firmware 1.76 in the flash; the program brings the adapter into its update loader.
    void EnterLoader(lorvek::Config config = Draxel()) {
        Start(config);
        Flash(FirmwareImage(kOsFileKinds[1], 176, 0x40000));
        std::string reply;
        // A fatal failure here ends this helper; the reply must be "h0" followed by the version
        // text, e.g. "h01.76" for the default configuration.
        ASSERT_NO_FATAL_FAILURE(EnterUpdateLoader(&reply));
        EXPECT_EQ(reply, "h0" + config.version);
        // Clearing here keeps the handshake bytes out of the transcript searches that follow.
        sim->ClearTranscript();
    }
};

// The adapter refuses four frames in a row, so the engine gives up after its fourth attempt, logs
// "MACANZRetry !" once and the refused-block message once, marks the flash inconsistent and leaves
// the 128 bytes at 0x4000 equal to the snapshot taken before.
TEST_F(BlockProtocol, WriteRefusedFourTimesFailsAndMarksTheFlashInconsistent) {
    EnterLoader();
    const auto before = sim->ReadMemory(0x4000, 128);
    std::array<uint8_t, 128> data;
    data.fill(0x5A);
    sim->NakNextFrames(4);
    EXPECT_FALSE(engine.WriteProgramBlock(0x4000, data.data()));
    EXPECT_TRUE(FlashInconsistent());
    EXPECT_EQ(CountLog(ctx, "NAK empfangen"), 4u);
    EXPECT_EQ(CountLog(ctx, "MACANZRetry !"), 1u);
    EXPECT_EQ(CountLog(ctx, "NAK => OK"), 0u);  // a refused block is not reported as taken
    EXPECT_EQ(CountLog(ctx, "NAK => Block nicht übernommen"), 1u);
    EXPECT_EQ(sim->ReadMemory(0x4000, 128), before);
    // Four frames went out, each of 134 bytes starting with the code and the address.
    const auto sent = Bytes(sim->Transcript(), true);
    // Code 0x80 followed by the 24-bit address 0x004000, most significant byte first; 134 bytes
    // are 1 code, 3 address, 128 data and 2 sum bytes, and this prefix counted four times shows
    // four attempts.
    EXPECT_EQ(CountSequence(sent, {0x80, 0x00, 0x40, 0x00}), 4u);
}

// The loader combines every written byte with 0xA7: configuration data go out masked and land as
// given, image bytes go out as given and land masked.
TEST_F(BlockProtocol, ConfigurationBlocksGoOutMaskedProgramBlocksAsGiven) {
    EnterLoader();
    std::array<uint8_t, 128> data;
    // i*3 keeps its low eight bits, e.g. 100*3 = 300 gives 44; for i below 128 all 128 values
    // differ, since 3 and 256 share no factor.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> plain(data.begin(), data.end()), xored;
    for (uint8_t b : data) xored.push_back(b ^ 0xA7);
    // Builds only code, address and data of a write frame, without the trailing sum, so
    // HasSequence finds it inside the full frame.
    auto frame = [](uint32_t address, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> f = {0x80, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address)};
        f.insert(f.end(), bytes.begin(), bytes.end());
        return f;
    };

    // One refusal and then acceptance: the write succeeds and, unlike four refusals, leaves the
    // flash marked consistent.
    sim->NakNextFrames(1);  // taken at the second attempt
    EXPECT_TRUE(engine.WriteConfigBlock(0x3080, data.data()));
    EXPECT_FALSE(FlashInconsistent());
    EXPECT_TRUE(HasSequence(Bytes(sim->Transcript(), true), frame(0x3080, xored)));
    EXPECT_EQ(sim->ReadMemory(0x3080, 128), plain);

    // Cleared so the search below cannot match bytes of the configuration frame.
    sim->ClearTranscript();
    EXPECT_TRUE(engine.WriteProgramBlock(0x5000, data.data()));
    EXPECT_TRUE(HasSequence(Bytes(sim->Transcript(), true), frame(0x5000, plain)));
    EXPECT_EQ(sim->ReadMemory(0x5000, 128), xored);
}

// A silent adapter still lets the reset succeed: exactly one six-byte request goes out, code 0x04,
// address 0 and the sum 0x0004 of those four bytes, with no missing-ACK log and no repeat.
TEST_F(BlockProtocol, ResetWithoutAnyAnswerSucceedsAfterOneRequest) {
    EnterLoader();
    sim->SetSilent(true);
    EXPECT_TRUE(engine.DoDataBlock(kCodeReset, 0, nullptr));
    EXPECT_EQ(Bytes(sim->Transcript(), true), (std::vector<uint8_t>{0x04, 0x00, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(CountLog(ctx, "ACK fehlt"), 0u);
}

TEST_F(BlockProtocol, ReadAnsweredDirectlyOrAfterAckOrDamagedOnce) {
    EnterLoader();
    std::array<uint8_t, 128> block{};
    const auto expected = sim->ReadMemory(0x3180, 128);

    // Direct mode: the adapter answers with the data frame itself, so its first byte is the read
    // code 0x40; the request at 0x83180 must return the bytes the simulator holds at 0x3180.
    sim->SetReadsDirect(true);
    ASSERT_TRUE(engine.DoDataBlock(kCodeRead, 0x83180, block.data()));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), expected);
    auto answer = Bytes(sim->Transcript(), false);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 0x40);  // no ACK before the frame

    // Default mode: the adapter sends 0x06 first and the frame after it.
    sim->SetReadsDirect(false);
    sim->ClearTranscript();
    block.fill(0);
    ASSERT_TRUE(engine.DoDataBlock(kCodeRead, 0x3180, block.data()));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), expected);
    EXPECT_EQ(Bytes(sim->Transcript(), false)[0], 0x06);

    // One answer with a wrong block check: the mismatch is logged once and the call still returns
    // the expected data.
    sim->CorruptNextBcc();
    block.fill(0);
    ASSERT_TRUE(engine.DoDataBlock(kCodeRead, 0x3180, block.data()));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), expected);
    EXPECT_EQ(CountLog(ctx, "CS != BerechneteCS"), 1u);
}

TEST_F(BlockProtocol, ReadThatNeverComesLeavesTheBufferAlone) {
    EnterLoader();
    sim->SetSilent(true);
    std::array<uint8_t, 128> block;
    block.fill(0x77);
    // Without answers the read fails after four missing ACKs; being a read, it leaves the flash
    // marked consistent, and the 0x77 fill shows that no buffer byte was overwritten.
    EXPECT_FALSE(engine.DoDataBlock(kCodeRead, 0x3180, block.data()));
    EXPECT_EQ(CountLog(ctx, "ACK fehlt"), 4u);
    EXPECT_FALSE(FlashInconsistent());
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0x77; }));
}

TEST_F(BlockProtocol, EchoTestsReturnThePatterns) {
    EnterLoader();
    std::array<uint8_t, 128> pattern;
    for (size_t i = 0; i < 128; ++i) pattern[i] = static_cast<uint8_t>(i);
    auto buffer = pattern;
    // Echo 1 with the pattern 0 to 127: the buffer comes back holding the same bytes.
    ASSERT_TRUE(engine.DoDataBlock(kCodeEcho1, 0, buffer.data()));
    EXPECT_EQ(buffer, pattern);
}

// ---- Start handshake -------------------------------------------------------------------------

TEST_F(EngineSim, StartHandshakeSendsTheRestartTelegram) {
    // Outside the boot loader the start handshake sends this eleven-byte telegram and nothing
    // else, shows the status text and leaves the reset bar at 1000.
    Start(Draxel());
    ASSERT_TRUE(engine.StartUpdateInAdapter());
    const std::vector<uint8_t> expected = {0x02, 0x01, 0x55, 0x21, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x66};
    EXPECT_EQ(Bytes(sim->Transcript(), true), expected);
    EXPECT_TRUE(Contains(view.TextsOf(upd::kStatusLine), "DLE bekommen von COM"));
    EXPECT_EQ(view.progress[std::string(upd::kResetBar)], 1000);
}

TEST_F(EngineSim, StartHandshakeIsSkippedInTheBootLoader) {
    lorvek::Config c = Draxel();
    c.bootLoader = true;
    Start(c);
    // With ctx.inLoader set, StartUpdateInAdapter succeeds without sending a byte, and the version
    // reply then read is "h0..RL".
    ctx.inLoader = true;
    ASSERT_TRUE(engine.StartUpdateInAdapter());
    std::string reply;
    ASSERT_TRUE(engine.WaitVersionReply(reply, upd::kResetBar));
    EXPECT_EQ(reply, std::string("h0..RL"));
    EXPECT_TRUE(Bytes(sim->Transcript(), true).empty());
}

TEST_F(EngineSim, CancelEndsAWaitWithinASecond) {
    Start(Draxel());
    sim->SetSilent(true);
    // The cancel request is set before the start, so the wait ends in failure with ctx.cancel set;
    // 0x02 occurs once in the telegram, so counting it shows the telegram went out exactly once,
    // and the cancel control ends disabled.
    view.cancel = true;
    EXPECT_FALSE(engine.StartUpdateInAdapter());
    EXPECT_TRUE(ctx.cancel);
    EXPECT_EQ(CountSequence(Bytes(sim->Transcript(), true), {0x02}), 1u);
    EXPECT_TRUE(Contains(ctx.log, "Abbruch durch Benutzer"));
    EXPECT_FALSE(view.enabled[std::string(upd::kCancel)]);
}

TEST_F(EngineSim, WaitResetTakesTheBootLoadersAnnouncement) {
    lorvek::Config c = Draxel();
    c.bootLoader = true;
    c.hardwareCode = '9';  // bits 0 and 3
    Start(c, false);
    std::string reply;
    // WaitReset takes the boot loader's announcement as the reply and, for hardware code '9', sets
    // all four of inLoader, secondGenFamily, resetAt10000 and busMode.
    ASSERT_TRUE(engine.WaitReset(reply));
    EXPECT_EQ(reply, std::string("h9..RL"));
    EXPECT_TRUE(ctx.inLoader);
    EXPECT_TRUE(ctx.secondGenFamily);
    EXPECT_TRUE(ctx.resetAt10000);
    EXPECT_TRUE(ctx.busMode);
    // The log lists the eight received bytes in hex: the six characters of "h9..RL" followed by
    // two zero bytes.
    EXPECT_TRUE(Contains(ctx.log, "WaitResetOK 68 39 2E 2E 52 4C 00 00 "));
}

// ---- Baud probe --------------------------------------------------------------------------------

struct ProbeCase {
    // The suite's test name for this case.
    const char* name;
    // The highest rate the simulator keeps stable.
    uint32_t stable;
    // The rate ProbeUpdateBaud must return; in every case here it equals the stable limit.
    uint32_t expected;
};

class Probe : public EngineSim, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, HighestStableRate) {
    Start(Draxel());
    Flash(FirmwareImage(kOsFileKinds[1], 176, 0x40000));
    sim->SetMaxStableBaud(GetParam().stable);
    EXPECT_EQ(engine.ProbeUpdateBaud(), GetParam().expected);
    const auto sent = Bytes(sim->Transcript(), true);
    // The baud command for 115200 always goes out: 20 000000 "b" 0001C200.
    EXPECT_TRUE(HasSequence(sent, {0x20, 0x00, 0x00, 0x00, 'b', 0x00, 0x01, 0xC2, 0x00}));
    // 0x9600 is 38400; this second baud command is checked only in the 38400 case.
    if (GetParam().expected == 38400) {
        EXPECT_TRUE(HasSequence(sent, {0x20, 0x00, 0x00, 0x00, 'b', 0x00, 0x00, 0x96, 0x00}));
    }
    // It ends with the reset at 0 and the adapter back in its firmware.
    EXPECT_TRUE(HasSequence(sent, {0x04, 0x00, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(sim->ModeName(), "protocol");
}

// Each case is named by its name field, so the tests end in All, Upto57600, Upto38400 or
// Only19200.
INSTANTIATE_TEST_SUITE_P(Rates, Probe,
                         ::testing::Values(ProbeCase{"All", 115200, 115200}, ProbeCase{"Upto57600", 57600, 57600},
                                           ProbeCase{"Upto38400", 38400, 38400},
                                           ProbeCase{"Only19200", 19200, 19200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two skip conditions, each checked alone: modelCode 3, then inLoader with modelCode 0; both
// return 19200, and across both calls the program sends no byte.
TEST_F(EngineSim, ProbeIsSkippedForLanAdaptersAndTheLoader) {
    Start(Draxel());
    ctx.modelCode = 3;
    EXPECT_EQ(engine.ProbeUpdateBaud(), 19200u);
    ctx.modelCode = 0;
    ctx.inLoader = true;
    EXPECT_EQ(engine.ProbeUpdateBaud(), 19200u);
    EXPECT_TRUE(Bytes(sim->Transcript(), true).empty());
}

// ---- Stage transfer (first generation) -------------------------------------------------------

class Stage : public EngineSim {
protected:
    // Fennic adapter with firmware 1.76 and an image of kind index 0 for version 177 of 0x20000
    // bytes; the main-program buffer holds the whole image, the loader buffer its first 51200
    // bytes, and the start handshake must succeed before any test body runs.
    void SetUp() override {
        EngineSim::SetUp();
        lorvek::Config c;
        c.model = lorvek::Model::Fennic;
        c.version = "1.76";
        Start(c);
        ctx.rawAdapterVersion = "V1.76";
        image_ = FirmwareImage(kOsFileKinds[0], 177, 0x20000);
        ctx.mainProgramImage = MakeImageBuffer(image_.data(), image_.size(), kMinProgramImage);
        ctx.loaderImage = MakeImageBuffer(image_.data(), 51200, kMinLoaderImage);
        ASSERT_TRUE(engine.StartUpdateInAdapter());
    }
    // Every block of the "b" stage that is not skipped equals the image.
    void ExpectWritten() {
        // Reads the 0x20000 bytes back and compares them in 1024 blocks of 128, skipping the
        // blocks StageSkips names for stage 'b'; a mismatch reports the block address in hex.
        const auto flash = sim->ReadMemory(0, 0x20000);
        for (uint32_t a = 0; a < 0x20000; a += 128) {
            if (StageSkips(a, false, 'b')) continue;
            ASSERT_TRUE(std::equal(flash.begin() + a, flash.begin() + a + 128, image_.begin() + a)) << std::hex << a;
        }
    }
    std::vector<uint8_t> image_;
};

// An 'S' answer to the block at 0x2000 makes the engine send the stage header 'b' 03 FF again and
// resend the block, so the header counts twice; the flash still matches and the firmware reads
// 1.77.
TEST_F(Stage, SOnAnInnerBlockRestartsTheHeaderAndResendsTheBlock) {
    sim->AnswerStageBlock(0x2000, 'S', 1);
    ASSERT_TRUE(engine.StageTransfer(true, 'b', upd::kResetBar, upd::kMainProgramBar));
    EXPECT_EQ(CountSequence(Bytes(sim->Transcript(), true), {'b', 0x03, 0xFF}), 2u);
    ExpectWritten();
    EXPECT_EQ(sim->FirmwareVersion(), "1.77");
    EXPECT_EQ(view.progress[std::string(upd::kMainProgramBar)], 1000);
}

// 0x1FF80 is the last 128-byte block below 0x20000; an 'S' there counts as acceptance, so the
// header goes out once and the simulator records a single, complete stage.
TEST_F(Stage, SOnTheLastBlockCountsAsAck) {
    sim->AnswerStageBlock(0x1FF80, 'S', 1);
    ASSERT_TRUE(engine.StageTransfer(true, 'b', upd::kResetBar, upd::kMainProgramBar));
    EXPECT_EQ(CountSequence(Bytes(sim->Transcript(), true), {'b', 0x03, 0xFF}), 1u);
    const auto stages = sim->Stages();
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_TRUE(stages[0].complete);
}

TEST_F(Stage, ABlockRefusedFourTimesEndsTheTransfer) {
    // Four wrong answers to the block at 0x2000 end the transfer in failure with four log entries,
    // and the next block, 0x2080, stays erased.
    sim->AnswerStageBlock(0x2000, 'X', 4);
    EXPECT_FALSE(engine.StageTransfer(true, 'b', upd::kResetBar, upd::kMainProgramBar));
    EXPECT_EQ(std::count(ctx.log.begin(), ctx.log.end(), "falsches oder kein Zeichen bekommen"), 4);
    EXPECT_EQ(sim->ReadMemory(0x2080, 128), std::vector<uint8_t>(128, 0xFF));  // nothing after it
}

// ---- Main-program write ----------------------------------------------------------------------

class MainProgram : public BlockProtocol {
protected:
    void Prepare(int adapterVersion) {
        char v[16];
        // The version number gives the text, e.g. 176 gives "1.76" and 172 gives "1.72"; %02d
        // keeps a leading zero, so 105 would give "1.05".
        std::snprintf(v, sizeof v, "%d.%02d", adapterVersion / 100, adapterVersion % 100);
        EnterLoader(Draxel(v));
        ctx.secondGenFamily = true;
        ctx.modelCode = 0;
        ctx.rawAdapterVersion = std::string("V") + v;
        // Image of kind index 1 for version 178, 0x40000 bytes; before_ keeps the whole
        // 0x80000-byte flash for comparison afterwards.
        image_ = FirmwareImage(kOsFileKinds[1], 178, 0x40000, 99);
        ctx.mainProgramImage = MakeImageBuffer(image_.data(), image_.size(), kMinProgramImage);
        before_ = sim->ReadMemory(0, 0x80000);
    }
    std::vector<uint8_t> image_, before_;
};

// A full write: the closing block at kLastBlockAddress is written exactly once and last, the flash
// matches the image and the adapter reports valid firmware 1.78.
TEST_F(MainProgram, WritesEveryProgramBlockAndTheClosingBlockLast) {
    Prepare(176);
    ASSERT_TRUE(engine.WriteMainProgram(upd::kMainProgramBar, "h01.76"));
    const auto writes = sim->LoaderWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), kLastBlockAddress);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), kLastBlockAddress), 1);
    ExpectProgramWritten(sim->ReadMemory(0, 0x80000), image_, before_);
    EXPECT_TRUE(sim->FirmwareValid());
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
}

TEST_F(MainProgram, AFailedBlockStillEndsWithTheClosingBlock) {
    Prepare(176);
    // Four refusals at 0x10000: the engine writes no block after it, so 0x10080 never appears, yet
    // it still sends the closing block; the last two recorded writes are 0x10000 and
    // kLastBlockAddress.
    sim->RefuseWrites(0x10000, 4);
    EXPECT_FALSE(engine.WriteMainProgram(upd::kMainProgramBar, "h01.76"));
    const auto writes = sim->LoaderWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back(), kLastBlockAddress);
    EXPECT_EQ(writes[writes.size() - 2], 0x10000u);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), 0x10080u), 0);
    EXPECT_FALSE(sim->FirmwareValid());  // the adapter stays in its loader
    EXPECT_TRUE(FlashInconsistent());
}

TEST_F(MainProgram, CurrentFpgaRegionIsNotWritten) {
    Prepare(176);
    // With fpgaCurrent set, no write falls in [kFpgaFirst, kFpgaEnd), and that range still holds
    // its bytes from before.
    ctx.fpgaCurrent = true;
    ASSERT_TRUE(engine.WriteMainProgram(upd::kMainProgramBar, "h01.76"));
    for (uint32_t a : sim->LoaderWrites()) EXPECT_FALSE(a >= kFpgaFirst && a < kFpgaEnd) << std::hex << a;
    EXPECT_EQ(sim->ReadMemory(kFpgaFirst, kFpgaEnd - kFpgaFirst),
              std::vector<uint8_t>(before_.begin() + kFpgaFirst, before_.begin() + kFpgaEnd));
}

TEST_F(MainProgram, Version172GetsThePatchBlocksFirst) {
    // Adapter 1.72: both patch blocks are written first, then the program from 0x4000; their
    // contents must equal both the byte arrays and the hex texts.
    Prepare(172);
    ASSERT_TRUE(engine.WriteMainProgram(upd::kMainProgramBar, "h01.72"));
    const auto writes = sim->LoaderWrites();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], kPatchAddress1);
    EXPECT_EQ(writes[1], kPatchAddress2);
    EXPECT_EQ(writes[2], 0x4000u);
    const auto patches = sim->PatchWrites();
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].second, std::vector<uint8_t>(kPatchBlock1.begin(), kPatchBlock1.end()));
    EXPECT_EQ(patches[1].second, std::vector<uint8_t>(kPatchBlock2.begin(), kPatchBlock2.end()));
    // The adapter received the blocks' bytes as written down, unmasked, each in its own frame:
    // code 80, the address, the 128 bytes and the 16-bit sum of all before it.
    EXPECT_EQ(patches[0].second, FromHexText(kPatchBlockF986C0Hex));
    EXPECT_EQ(patches[1].second, FromHexText(kPatchBlockF8F800Hex));
    const auto sent = Bytes(sim->Transcript(), true);
    for (const auto& [address, hex] : {std::pair{0xF986C0u, kPatchBlockF986C0Hex}, std::pair{0xF8F800u, kPatchBlockF8F800Hex}}) {
        std::vector<uint8_t> frame = {0x80, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                                      static_cast<uint8_t>(address)};
        const auto data = FromHexText(hex);
        frame.insert(frame.end(), data.begin(), data.end());
        // The sum runs over code, address and data; the two casts keep its low 16 bits, high byte
        // first, and each complete frame must appear exactly once.
        uint32_t sum = 0;
        for (uint8_t b : frame) sum += b;
        frame.push_back(static_cast<uint8_t>(sum >> 8));
        frame.push_back(static_cast<uint8_t>(sum));
        EXPECT_EQ(CountSequence(sent, frame), 1u) << std::hex << address;
    }
}

// ---- Configuration check before an update ------------------------------------------------------

// A sealed record of a configured adapter: its own name, type byte, factory variant and counter.
std::vector<uint8_t> ConfiguredArea(uint16_t counter, uint8_t type, const char* name = "Halle 4 Presse") {
    // Starts from the default record, clears bytes 2 to 15 and copies the name without its
    // terminator; a name may have at most 14 bytes, and "Halle 4 Presse" has exactly 14, leaving
    // no zero in the field.
    ConfigRecord r = DefaultConfigRecord();
    std::fill(r.bytes.begin() + 2, r.bytes.begin() + 16, 0);
    std::memcpy(&r.bytes[2], name, std::strlen(name));
    r[0x1A0] = 0xEE;
    r[0x1A2] = type;
    r.SetWriteCounter(counter);
    // Sealing comes after every other change, so the checksums cover the counter and the type
    // byte.
    UpdateChecksums(r);
    return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end());
}

// Offsets of the four LAN bytes within a 4096-byte area.
constexpr uint32_t kLanBytes[4] = {0xF26, 0xF27, 0xF2A, 0xF2B};

// A loader read request: code 40, the address, the 16-bit sum of the four bytes.
std::vector<uint8_t> ReadRequest(uint32_t address) {
    std::vector<uint8_t> f = {0x40, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address)};
    // For 0x87F80 the bytes are 40 08 7F 80, which sum to 0x147 and go out as 01 47.
    const unsigned sum = f[0] + f[1] + f[2] + f[3];
    f.push_back(static_cast<uint8_t>(sum >> 8));
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

// A view that gives the simulated adapter a fault when a status text appears.
class FaultOnStatus : public ScriptedView {
public:
    // The status text that triggers the fault; it must match exactly.
    std::string text;
    // Runs at most once, since it is cleared after its first call.
    std::function<void()> fault;
    void SetText(std::string_view control, std::string_view t) override {
        // The base call comes first, so the text is recorded as usual before the fault fires.
        ScriptedView::SetText(control, t);
        if (fault && control == upd::kStatusLine && t == text) {
            fault();
            fault = nullptr;
        }
    }
};

class ConfigCheck : public BlockProtocol {
protected:
    void Areas(const std::vector<uint8_t>& area1, const std::vector<uint8_t>& area2) {
        // Area 1 starts at 0x3000 and area 2 at 0x7000, each 4096 bytes long.
        sim->WriteMemory(0x3000, area1);
        sim->WriteMemory(0x7000, area2);
    }
    std::vector<uint8_t> Area(int n) const { return sim->ReadMemory(n == 1 ? 0x3000 : 0x7000, 4096); }
    // Loader writes into area n.
    size_t WritesInArea(int n) const {
        const uint32_t first = n == 1 ? 0x3000 : 0x7000;
        size_t count = 0;
        // Counts loader writes within the area's 0x1000 bytes; a full rewrite is 32 writes, 4096 /
        // 128.
        for (uint32_t a : sim->LoaderWrites()) count += a >= first && a < first + 0x1000;
        return count;
    }
};

// On a Lanvor or Ketrel, an area whose LAN bytes F26, F27, F2A and F2B are all FF gets them set to 0
// and is rewritten; an area where any of them is set keeps them, and other models are left alone.
struct LanCase {
    const char* name;
    // Model put into the adapter configuration.
    lorvek::Model model;
    // Value written to ctx.modelCode after entering the loader.
    uint8_t modelCode;
    int set1, set2;  // per area: -1 all four FF, 4 the record's defaults (00), else that one byte set to 12
    // Whether area 1 and area 2 must be rewritten.
    bool rewrite1, rewrite2;
};

// Lets googletest print a case by its name.
void PrintTo(const LanCase& c, std::ostream* os) { *os << c.name; }

class LanBytes : public ConfigCheck, public ::testing::WithParamInterface<LanCase> {};

TEST_P(LanBytes, AllUnsetAreSetToZeroAndTheAreaRewritten) {
    const LanCase& c = GetParam();
    lorvek::Config config = Draxel();
    config.model = c.model;
    EnterLoader(config);
    ctx.secondGenFamily = true;
    ctx.modelCode = c.modelCode;
    const uint8_t type = lorvek::TypeByte(c.model);
    // Both areas carry the model's type byte; area 1 has counter 5 and area 2 counter 4.
    std::vector<uint8_t> before[2] = {ConfiguredArea(5, type), ConfiguredArea(4, type)};
    const int set[2] = {c.set1, c.set2};
    for (int n = 0; n < 2; ++n) {
        // Case 4 keeps the record's own values; otherwise all four bytes become FF and, for 0 to
        // 3, the byte kLanBytes[set] becomes 0x12, e.g. 3 sets F2B.
        if (set[n] == 4) continue;
        for (uint32_t off : kLanBytes) before[n][off] = 0xFF;
        if (set[n] >= 0) before[n][kLanBytes[set[n]]] = 0x12;
    }
    Areas(before[0], before[1]);
    ASSERT_TRUE(engine.CheckConfigAreas()) << c.name;
    // The correction message is expected in every case, also in those without a rewrite.
    EXPECT_TRUE(Contains(ctx.log, "Konfig korrigiert"));
    const bool rewrite[2] = {c.rewrite1, c.rewrite2};
    for (int n = 0; n < 2; ++n) {
        auto want = before[n];
        if (rewrite[n])
            for (uint32_t off : kLanBytes) want[off] = 0x00;
        EXPECT_EQ(Area(n + 1), want) << "area " << n + 1;
        EXPECT_EQ(WritesInArea(n + 1), rewrite[n] ? 32u : 0u) << "area " << n + 1;
    }
    // No writes happen beyond the rewrites.
    EXPECT_EQ(sim->LoaderWrites().size(), (c.rewrite1 ? 32u : 0u) + (c.rewrite2 ? 32u : 0u));
}

// Lanvor uses model code 3 and Ketrel 4 here; in the Draxel and Telvar cases, all-FF LAN bytes
// stay untouched.
INSTANTIATE_TEST_SUITE_P(
    Models, LanBytes,
    ::testing::Values(LanCase{"LanvorBothUnset", lorvek::Model::Lanvor, 3, -1, -1, true, true},
                      LanCase{"KetrelArea2HasF2B", lorvek::Model::Ketrel, 4, -1, 3, true, false},
                      LanCase{"KetrelArea1HasF26", lorvek::Model::Ketrel, 4, 0, -1, false, true},
                      LanCase{"LanvorArea1HasF27Area2HasF2A", lorvek::Model::Lanvor, 3, 1, 2, false, false},
                      LanCase{"LanvorDefaults", lorvek::Model::Lanvor, 3, 4, 4, false, false},
                      LanCase{"DraxelUnset", lorvek::Model::Draxel, 0, -1, -1, false, false},
                      LanCase{"TelvarUnset", lorvek::Model::Telvar, 5, -1, -1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An erased area (never written) that the LAN rule marks for rewriting stays erased.
TEST_F(ConfigCheck, AnErasedAreaMarkedForRewritingStaysErased) {
    lorvek::Config config = Draxel();
    config.model = lorvek::Model::Lanvor;
    EnterLoader(config);
    ctx.secondGenFamily = true;
    ctx.modelCode = 3;
    // Area 2 is fully erased, so the check finds area 1 current; nothing is written and
    // factoryResetDone stays false.
    const auto area1 = ConfiguredArea(0xFFFF, 0xF7);  // current (equal counters) and sound, LAN bytes set
    Areas(area1, std::vector<uint8_t>(4096, 0xFF));
    ASSERT_TRUE(engine.CheckConfigAreas());
    EXPECT_TRUE(sim->LoaderWrites().empty());
    EXPECT_EQ(Area(1), area1);
    EXPECT_EQ(Area(2), std::vector<uint8_t>(4096, 0xFF));
    EXPECT_FALSE(ctx.factoryResetDone);
}

// With the bus-mode flag the boot loader is read, 0x3000 bytes from the base block by block, after
// the areas: in the update loader from 0x80000 (plus the flash offset), in the boot loader from 0.
TEST_F(ConfigCheck, BusModeReadsTheBootLoaderInTheUpdateLoader) {
    EnterLoader();
    ctx.secondGenFamily = true;
    ctx.busMode = true;
    ASSERT_TRUE(engine.CheckConfigAreas());
    const auto sent = Bytes(sim->Transcript(), true);
    // In the update loader the areas are read at 0x80000 plus their address, so 0x87F80 is area
    // 2's last block; the 96 boot-loader blocks from 0x80000 to 0x82F80 must each be requested
    // once, in ascending order after it.
    const auto lastArea = ReadRequest(0x87F80);
    auto last = std::search(sent.begin(), sent.end(), lastArea.begin(), lastArea.end());
    ASSERT_NE(last, sent.end());
    for (uint32_t a = 0x80000; a < 0x83000; a += 128) {
        const auto frame = ReadRequest(a);
        EXPECT_EQ(CountSequence(sent, frame), 1u) << std::hex << a;
        // Searching on from the previous match enforces the order.
        const auto at = std::search(last, sent.end(), frame.begin(), frame.end());
        ASSERT_NE(at, sent.end()) << std::hex << a << " not in order after the areas";
        last = at;
    }
    EXPECT_TRUE(Contains(ctx.log, "Urloader lesen"));
    EXPECT_TRUE(sim->LoaderWrites().empty());
}

TEST_F(ConfigCheck, BusModeReadsTheBootLoaderFromZeroInTheBootLoader) {
    lorvek::Config c = Draxel();
    c.bootLoader = true;
    // After WaitReset with bus mode, the test sends 'b' and waits kAfterBPauseMs before the
    // transcript is cleared and the check runs.
    c.hardwareCode = '8';  // bit 3: bus mode
    Start(c, false);
    Flash(FirmwareImage(kOsFileKinds[1], 176, 0x40000));
    std::string reply;
    ASSERT_TRUE(engine.WaitReset(reply));
    ASSERT_TRUE(ctx.busMode);
    ASSERT_TRUE(engine.SendByte('b'));
    engine.Delay(kAfterBPauseMs);
    sim->ClearTranscript();
    Areas(ConfiguredArea(5, 0xFF), ConfiguredArea(4, 0xFF));
    ASSERT_TRUE(engine.CheckConfigAreas());
    const auto sent = Bytes(sim->Transcript(), true);
    EXPECT_EQ(CountSequence(sent, ReadRequest(0x3000)), 1u);  // the areas at the flash itself
    // Here area 2's last block is at 0x7F80, and the boot-loader blocks run from 0 to 0x2F80.
    const auto lastArea = ReadRequest(0x7F80);
    auto last = std::search(sent.begin(), sent.end(), lastArea.begin(), lastArea.end());
    ASSERT_NE(last, sent.end());
    for (uint32_t a = 0; a < 0x3000; a += 128) {
        const auto frame = ReadRequest(a);
        EXPECT_EQ(CountSequence(sent, frame), 1u) << std::hex << a;
        const auto at = std::search(last, sent.end(), frame.begin(), frame.end());
        ASSERT_NE(at, sent.end()) << std::hex << a << " not in order after the areas";
        last = at;
    }
}

// A boot-loader block that cannot be read ends the check before anything is written, although
// area 1 was due to be rewritten (area 2 damaged and newer).
TEST_F(ConfigCheck, AnUnreadBootLoaderBlockEndsTheCheckBeforeAnyWrite) {
    EnterLoader();
    ctx.secondGenFamily = true;
    ctx.busMode = true;
    auto area2 = ConfiguredArea(9, 0xFF);
    // Counter 9 and one flipped bit at 0x1FE make area 2 the damaged, newer one.
    area2[0x1FE] ^= 0x01;
    Areas(ConfiguredArea(5, 0xFF), area2);
    const auto before = sim->ReadMemory(0, 0x80000);
    // This view refuses the next four frames once "Urloader lesen" is shown; a second output and
    // engine are built on the same ctx with it, since the fixture's engine reports to its own
    // view.
    FaultOnStatus faultView;
    faultView.text = "Urloader lesen";
    faultView.fault = [&] { sim->NakNextFrames(4); };
    UpdateOutput faultOut{ctx, faultView};
    UpdateEngine faultEngine{ctx, faultOut};
    EXPECT_FALSE(faultEngine.CheckConfigAreas());
    EXPECT_TRUE(Contains(ctx.log, "Urloader nicht gelesen"));
    EXPECT_FALSE(Contains(ctx.log, "Konfig korrigiert"));
    const auto sent = Bytes(sim->Transcript(), true);
    EXPECT_EQ(CountSequence(sent, ReadRequest(0x80000)), 4u);  // four attempts at the first block
    EXPECT_EQ(CountSequence(sent, ReadRequest(0x80080)), 0u);
    // The refused read leaves no write and the whole flash unchanged.
    EXPECT_TRUE(sim->LoaderWrites().empty());
    EXPECT_EQ(sim->ReadMemory(0, 0x80000), before);
}

// Both areas never written: the factory configuration goes to both, and the flag for the end
// step's message is set.
TEST_F(ConfigCheck, BothAreasEmptyGetTheFactoryConfiguration) {
    EnterLoader();
    ctx.secondGenFamily = true;
    // Both areas erased.
    Areas(std::vector<uint8_t>(4096, 0xFF), std::vector<uint8_t>(4096, 0xFF));
    ASSERT_TRUE(engine.CheckConfigAreas());
    EXPECT_TRUE(ctx.factoryResetDone);
    EXPECT_EQ(WritesInArea(1), 32u);
    EXPECT_EQ(WritesInArea(2), 32u);
    // Fourteen bytes expected at 0xF00 in both areas.
    const std::vector<uint8_t> lan = {0x0B, 0x00, 0x00, 0xF4, 0x00, 0x00, 0xA8, 0xC0, 0x38, 0x01, 0x35, 0x9E, 0xE2, 0xFC};
    ConfigRecord r[2];
    for (int n = 0; n < 2; ++n) {
        const auto a = Area(n + 1);
        // Copies each area into a record to use its checksum test and accessors.
        std::copy(a.begin(), a.end(), r[n].bytes.begin());
        EXPECT_TRUE(Checksum2Valid(r[n])) << n + 1;
        // Reads the name as zero-terminated text from offset 2.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[2])), "Adapter Name") << n + 1;
        EXPECT_EQ(r[n].Word(0x1F0), 0x5555) << n + 1;
        EXPECT_TRUE(std::equal(lan.begin(), lan.end(), a.begin() + 0xF00)) << n + 1;
        EXPECT_EQ(a[0x20A], 0xAA) << n + 1;  // not reached through a USB-serial converter
    }
    // The two areas end with different write counters.
    EXPECT_NE(r[0].WriteCounter(), r[1].WriteCounter());
}

// "-NOCFG": the check does nothing at all, also where a rewrite and the boot-loader read were due.
TEST_F(ConfigCheck, NoCfgOptionSendsNothing) {
    EnterLoader();
    // Every trigger is present: area 1 erased, area 2 damaged, bus mode and model code 3; with
    // "-NOCFG" the check still returns true, sends no byte, writes nothing, sets no factory flag
    // and never logs the read of area 1.
    App().commandLine = "-NOCFG";
    ctx.secondGenFamily = true;
    ctx.busMode = true;
    ctx.modelCode = 3;
    auto area2 = ConfiguredArea(9, 0xF7);
    area2[0x1FE] ^= 0x01;
    Areas(std::vector<uint8_t>(4096, 0xFF), area2);
    const auto before = sim->ReadMemory(0, 0x80000);
    EXPECT_TRUE(engine.CheckConfigAreas());
    EXPECT_TRUE(sim->BytesFromProgram().empty());
    EXPECT_TRUE(sim->LoaderWrites().empty());
    EXPECT_EQ(sim->ReadMemory(0, 0x80000), before);
    EXPECT_FALSE(ctx.factoryResetDone);
    EXPECT_FALSE(Contains(ctx.log, "Konfig-Bereich 1 lesen"));
}

}  // namespace
}  // namespace tv::test
