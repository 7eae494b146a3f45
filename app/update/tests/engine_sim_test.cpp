// The engine's building blocks against the simulated adapter: the block protocol and its faults,
// the start handshake, the baud probe, the stage transfer and the main-program write.
#include "engine_sim_fixture.h"

#include <algorithm>

namespace tv::test {
namespace {

std::vector<uint8_t> Bytes(const std::vector<lorvek::TranscriptByte>& t, bool fromProgram) {
    std::vector<uint8_t> out;
    for (const auto& b : t)
        if (b.fromProgram == fromProgram && !b.ignored) out.push_back(b.value);
    return out;
}

bool HasSequence(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

size_t CountSequence(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    size_t n = 0;
    for (auto it = haystack.begin();; ++it) {
        it = std::search(it, haystack.end(), needle.begin(), needle.end());
        if (it == haystack.end()) return n;
        ++n;
    }
}

size_t CountLog(const UpdateContext& ctx, const std::string& text) {
    return static_cast<size_t>(std::count(ctx.log.begin(), ctx.log.end(), text));
}

lorvek::Config Draxel(const char* version = "1.76") {
    lorvek::Config c;
    c.model = lorvek::Model::Draxel;
    c.version = version;
    return c;
}

class BlockProtocol : public EngineSim {
protected:
    // Firmware 1.76 in the flash; the program brings the adapter into its update loader.
    void EnterLoader(lorvek::Config config = Draxel()) {
        Start(config);
        Flash(FirmwareImage(kOsFileKinds[1], 176, 0x40000));
        ASSERT_TRUE(engine.StartUpdateInAdapter());
        std::string reply;
        ASSERT_TRUE(engine.WaitVersionReply(reply, upd::kFinalResetBar));
        EXPECT_EQ(reply, "h0" + config.version);
        ASSERT_TRUE(engine.SendByte('b'));
        engine.Delay(kAfterBPauseMs);
        sim->ClearTranscript();
    }
};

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
    EXPECT_EQ(CountSequence(sent, {0x80, 0x00, 0x40, 0x00}), 4u);
}

// The loader combines every written byte with 0xA7: configuration data go out masked and land as
// given, image bytes go out as given and land masked.
TEST_F(BlockProtocol, ConfigurationBlocksGoOutMaskedProgramBlocksAsGiven) {
    EnterLoader();
    std::array<uint8_t, 128> data;
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> plain(data.begin(), data.end()), xored;
    for (uint8_t b : data) xored.push_back(b ^ 0xA7);
    auto frame = [](uint32_t address, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> f = {0x80, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address)};
        f.insert(f.end(), bytes.begin(), bytes.end());
        return f;
    };

    sim->NakNextFrames(1);  // taken at the second attempt
    EXPECT_TRUE(engine.WriteConfigBlock(0x3080, data.data()));
    EXPECT_FALSE(FlashInconsistent());
    EXPECT_TRUE(HasSequence(Bytes(sim->Transcript(), true), frame(0x3080, xored)));
    EXPECT_EQ(sim->ReadMemory(0x3080, 128), plain);

    sim->ClearTranscript();
    EXPECT_TRUE(engine.WriteProgramBlock(0x5000, data.data()));
    EXPECT_TRUE(HasSequence(Bytes(sim->Transcript(), true), frame(0x5000, plain)));
    EXPECT_EQ(sim->ReadMemory(0x5000, 128), xored);
}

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

    sim->SetReadsDirect(true);
    ASSERT_TRUE(engine.DoDataBlock(kCodeRead, 0x83180, block.data()));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), expected);
    auto answer = Bytes(sim->Transcript(), false);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 0x40);  // no ACK before the frame

    sim->SetReadsDirect(false);
    sim->ClearTranscript();
    block.fill(0);
    ASSERT_TRUE(engine.DoDataBlock(kCodeRead, 0x3180, block.data()));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), expected);
    EXPECT_EQ(Bytes(sim->Transcript(), false)[0], 0x06);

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
    ASSERT_TRUE(engine.DoDataBlock(kCodeEcho1, 0, buffer.data()));
    EXPECT_EQ(buffer, pattern);
}

// ---- Start handshake -------------------------------------------------------------------------

TEST_F(EngineSim, StartHandshakeSendsTheRestartTelegram) {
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
    ASSERT_TRUE(engine.WaitReset(reply));
    EXPECT_EQ(reply, std::string("h9..RL"));
    EXPECT_TRUE(ctx.inLoader);
    EXPECT_TRUE(ctx.secondGenFamily);
    EXPECT_TRUE(ctx.resetAt10000);
    EXPECT_TRUE(ctx.busMode);
    EXPECT_TRUE(Contains(ctx.log, "WaitResetOK 68 39 2E 2E 52 4C 00 00 "));
}

// ---- Baud probe --------------------------------------------------------------------------------

struct ProbeCase {
    const char* name;
    uint32_t stable;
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
    if (GetParam().expected == 38400) {
        EXPECT_TRUE(HasSequence(sent, {0x20, 0x00, 0x00, 0x00, 'b', 0x00, 0x00, 0x96, 0x00}));
    }
    // It ends with the reset at 0 and the adapter back in its firmware.
    EXPECT_TRUE(HasSequence(sent, {0x04, 0x00, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(sim->ModeName(), "protocol");
}

INSTANTIATE_TEST_SUITE_P(Rates, Probe,
                         ::testing::Values(ProbeCase{"All", 115200, 115200}, ProbeCase{"Upto57600", 57600, 57600},
                                           ProbeCase{"Upto38400", 38400, 38400},
                                           ProbeCase{"Only19200", 19200, 19200}),
                         [](const auto& info) { return std::string(info.param.name); });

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
        const auto flash = sim->ReadMemory(0, 0x20000);
        for (uint32_t a = 0; a < 0x20000; a += 128) {
            if (StageSkips(a, false, 'b')) continue;
            ASSERT_TRUE(std::equal(flash.begin() + a, flash.begin() + a + 128, image_.begin() + a)) << std::hex << a;
        }
    }
    std::vector<uint8_t> image_;
};

TEST_F(Stage, SOnAnInnerBlockRestartsTheHeaderAndResendsTheBlock) {
    sim->AnswerStageBlock(0x2000, 'S', 1);
    ASSERT_TRUE(engine.StageTransfer(true, 'b', upd::kResetBar, upd::kMainProgramBar));
    EXPECT_EQ(CountSequence(Bytes(sim->Transcript(), true), {'b', 0x03, 0xFF}), 2u);
    ExpectWritten();
    EXPECT_EQ(sim->FirmwareVersion(), "1.77");
    EXPECT_EQ(view.progress[std::string(upd::kMainProgramBar)], 1000);
}

TEST_F(Stage, SOnTheLastBlockCountsAsAck) {
    sim->AnswerStageBlock(0x1FF80, 'S', 1);
    ASSERT_TRUE(engine.StageTransfer(true, 'b', upd::kResetBar, upd::kMainProgramBar));
    EXPECT_EQ(CountSequence(Bytes(sim->Transcript(), true), {'b', 0x03, 0xFF}), 1u);
    const auto stages = sim->Stages();
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_TRUE(stages[0].complete);
}

TEST_F(Stage, ABlockRefusedFourTimesEndsTheTransfer) {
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
        std::snprintf(v, sizeof v, "%d.%02d", adapterVersion / 100, adapterVersion % 100);
        EnterLoader(Draxel(v));
        ctx.secondGenFamily = true;
        ctx.modelCode = 0;
        ctx.rawAdapterVersion = std::string("V") + v;
        image_ = FirmwareImage(kOsFileKinds[1], 178, 0x40000, 99);
        ctx.mainProgramImage = MakeImageBuffer(image_.data(), image_.size(), kMinProgramImage);
        before_ = sim->ReadMemory(0, 0x80000);
    }
    std::vector<uint8_t> image_, before_;
};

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
    ctx.fpgaCurrent = true;
    ASSERT_TRUE(engine.WriteMainProgram(upd::kMainProgramBar, "h01.76"));
    for (uint32_t a : sim->LoaderWrites()) EXPECT_FALSE(a >= kFpgaFirst && a < kFpgaEnd) << std::hex << a;
    EXPECT_EQ(sim->ReadMemory(kFpgaFirst, kFpgaEnd - kFpgaFirst),
              std::vector<uint8_t>(before_.begin() + kFpgaFirst, before_.begin() + kFpgaEnd));
}

TEST_F(MainProgram, Version172GetsThePatchBlocksFirst) {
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
        uint32_t sum = 0;
        for (uint8_t b : frame) sum += b;
        frame.push_back(static_cast<uint8_t>(sum >> 8));
        frame.push_back(static_cast<uint8_t>(sum));
        EXPECT_EQ(CountSequence(sent, frame), 1u) << std::hex << address;
    }
}

}  // namespace
}  // namespace tv::test
