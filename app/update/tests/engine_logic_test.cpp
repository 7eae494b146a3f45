// The engine's pure pieces: frames, reply completion, skip ranges, main-program plan, the
// configuration correction table, the Fennic record and the service notification.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "config_record.h"
#include "engine.h"
#include "update_sequence.h"

namespace tv {
namespace {

TEST(BlockRequest, WriteFrameCarriesDataAndSumOfEverythingBefore) {
    std::array<uint8_t, 128> data{};
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xF0 + i);
    const auto frame = BuildBlockRequest(kCodeWrite, 0x03FF80, data.data());
    ASSERT_EQ(frame.size(), 134u);
    EXPECT_EQ(frame[0], 0x80);
    EXPECT_EQ(frame[1], 0x03);
    EXPECT_EQ(frame[2], 0xFF);
    EXPECT_EQ(frame[3], 0x80);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), frame.begin() + 4));
    uint32_t sum = 0;
    for (size_t i = 0; i < 132; ++i) sum += frame[i];
    EXPECT_EQ(frame[132], static_cast<uint8_t>(sum >> 8));
    EXPECT_EQ(frame[133], static_cast<uint8_t>(sum));
}

TEST(BlockRequest, ReadAndResetFramesHaveNoData) {
    std::array<uint8_t, 128> buffer{};
    buffer.fill(0x55);
    EXPECT_EQ(BuildBlockRequest(kCodeRead, 0xB7E00, buffer.data()),
              (std::vector<uint8_t>{0x40, 0x0B, 0x7E, 0x00, 0x00, 0xC9}));
    EXPECT_EQ(BuildBlockRequest(kCodeReset, 0x10000, nullptr), (std::vector<uint8_t>{0x04, 0x01, 0x00, 0x00, 0x00, 0x05}));
}

struct ReplyCase {
    const char* name;
    std::string sent;      // what the adapter sends
    std::string expected;  // the completed reply
    size_t consumed;       // characters read in all
};

class VersionReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(VersionReply, CompletesByItsFirstCharacter) {
    const ReplyCase& c = GetParam();
    std::deque<uint8_t> rest(c.sent.begin() + 4, c.sent.end());
    std::string reply = c.sent.substr(0, 4);
    size_t read = 4;
    ASSERT_TRUE(CompleteVersionReply(reply, [&](uint8_t& b) {
        if (rest.empty()) return false;
        b = rest.front();
        rest.pop_front();
        ++read;
        return true;
    }));
    EXPECT_EQ(reply, c.expected);
    EXPECT_EQ(read, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, VersionReply,
    ::testing::Values(ReplyCase{"Letter", "V1.72xx", "V1.72", 5}, ReplyCase{"Loader", "L1.70", "L1.70", 5},
                      ReplyCase{"Digit", "1.70xx", "S1.70", 4},
                      ReplyCase{"ZeroByte", std::string("\0V1.72x", 7), "V1.72", 6},
                      ReplyCase{"ZeroThenH", std::string("\0h0176x", 7), "h0176x", 7},
                      ReplyCase{"DoubleS", "SSx172", "SS.172", 6}, ReplyCase{"UpperH", "H01172", "H0.172", 6},
                      ReplyCase{"LowerH", "h\x09" "1.76", "h\x09" "1.76", 6},
                      ReplyCase{"LoaderIdentifier", "V..RL", "V..RL", 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionReplyMissing, AMissingCharacterFails) {
    std::string reply = "h012";
    int left = 1;
    EXPECT_FALSE(CompleteVersionReply(reply, [&](uint8_t& b) {
        if (left-- <= 0) return false;
        b = '3';
        return true;
    }));
}

TEST(FixedBlocks, ContentsAsGiven) {
    EXPECT_EQ(kSpecialFirstBlock[0], 0xBE);
    EXPECT_EQ(kSpecialFirstBlock[127], 0x13);
    EXPECT_EQ(kSpecialFirstBlockSum, 0x3F13);
    EXPECT_EQ(kPatchBlock1[0], 0x09);
    EXPECT_EQ(kPatchBlock1[127], 0xFA);
    EXPECT_EQ(kPatchBlock2[0], 0x90);
    EXPECT_EQ(kPatchBlock2[127], 0xEE);
}

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
uint32_t Crc32(const uint8_t* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Known answers for the whole of each fixed block: the 16-bit byte sum and the CRC-32 of the 128
// bytes, computed outside the program from the blocks' hex text.
TEST(FixedBlocks, WholeBlocksMatchTheirKnownAnswers) {
    struct Case {
        const char* name;
        const std::array<uint8_t, 128>& block;
        uint16_t sum;
        uint32_t crc;
    } cases[] = {
        {"special first block", kSpecialFirstBlock, 0x4959, 0x5FEA2C25u},
        {"patch block 0xF986C0", kPatchBlock1, 0x4B4B, 0x0A1DF88Au},
        {"patch block 0xF8F800", kPatchBlock2, 0x5264, 0x07C4EDB1u},
    };
    for (const auto& c : cases) {
        uint32_t sum = 0;
        for (uint8_t b : c.block) sum += b;
        EXPECT_EQ(static_cast<uint16_t>(sum), c.sum) << c.name;
        EXPECT_EQ(Crc32(c.block.data(), c.block.size()), c.crc) << c.name;
    }
}

TEST(Skips, StageRangesByCommandAndFamily) {
    struct Case {
        uint32_t address;
        bool secondGen;
        char command;
        bool skipped;
    } cases[] = {
        {0x0000, false, 'B', false}, {0x1000, false, 'b', true},  {0x1F80, false, 'b', true},
        {0x1000, false, 'c', false}, {0x7000, false, 'c', true},  {0xF080, false, 'b', true},
        {0x2000, false, 'b', false}, {0x3F80, true, 'b', true},   {0x4000, true, 'b', false},
        {0x7F80, true, 'L', true},   {0x8000, true, 'L', false},  {0xFF80, true, 'B', true},
        {0x10000, true, 'b', false}, {0x7000, false, 'B', false}, {0xF000, false, 'L', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StageSkips(c.address, c.secondGen, c.command), c.skipped)
            << std::hex << c.address << " " << c.secondGen << " " << c.command;
}

TEST(MainProgramPlanTest, ExtentSkipsAndOrder) {
    const auto plan = PlanMainProgram(0, 176, "h01.76", false);
    EXPECT_EQ(plan.extent, 0x40000u);
    EXPECT_FALSE(plan.patchBlocks);
    ASSERT_FALSE(plan.addresses.empty());
    EXPECT_EQ(plan.addresses.front(), 0x4000u);
    EXPECT_EQ(plan.addresses.back(), 0x3FF00u);
    for (uint32_t a : plan.addresses) {
        EXPECT_FALSE(SecondGenSkips(a)) << std::hex << a;
        EXPECT_NE(a, kLastBlockAddress);
    }
    // 0x40000 bytes = 2048 blocks, minus 0x4000 (128), 0x7000 (32), 0xF000 (32) and 0x3FF80.
    EXPECT_EQ(plan.addresses.size(), 2048u - 128 - 32 - 32 - 1);
}

TEST(MainProgramPlanTest, ModelsWithLargeImagesLanGapFpgaAndPatch) {
    for (uint8_t model : {3, 4, 5, 7}) EXPECT_EQ(PlanMainProgram(model, 176, "", false).extent, 0x80000u);
    for (uint8_t model : {0, 1, 2, 6}) EXPECT_EQ(PlanMainProgram(model, 176, "", false).extent, 0x40000u);
    auto contains = [](const MainProgramPlan& p, uint32_t a) {
        return std::find(p.addresses.begin(), p.addresses.end(), a) != p.addresses.end();
    };
    EXPECT_FALSE(contains(PlanMainProgram(3, 108, "h01.08", false), 0x38000));
    EXPECT_FALSE(contains(PlanMainProgram(4, 108, "h01.08", false), 0x39F80));
    EXPECT_TRUE(contains(PlanMainProgram(4, 108, "h01.08", false), 0x3A000));
    EXPECT_TRUE(contains(PlanMainProgram(0, 108, "h01.08", false), 0x38000));  // not a LAN adapter
    EXPECT_TRUE(contains(PlanMainProgram(3, 108, "1.08", false), 0x38000));    // "1.08" must start at index 2
    const auto fpga = PlanMainProgram(0, 176, "", true);
    EXPECT_FALSE(contains(fpga, 0x20000));
    EXPECT_FALSE(contains(fpga, 0x37F80));
    EXPECT_TRUE(contains(fpga, 0x1FF80));
    EXPECT_TRUE(contains(fpga, 0x38000));
    EXPECT_TRUE(PlanMainProgram(0, 172, "", false).patchBlocks);
}

// ---- Configuration correction ----

ConfigRecord Area(uint16_t counter, bool sound, uint8_t fill = 0x11) {
    ConfigRecord r = DefaultConfigRecord();
    r[0x002] = fill;  // tells the copies apart
    r[cfg::kHwByte2] = 0xEE;
    r[cfg::kTypeByte] = 0xFE;
    r.SetWriteCounter(counter);
    UpdateChecksums(r);
    if (!sound) r.SetWord(cfg::kChecksum2, static_cast<uint16_t>(r.Word(cfg::kChecksum2) + 1));
    return r;
}

struct CorrectionCase {
    const char* name;
    uint16_t c1;
    bool sound1;
    uint16_t c2;
    bool sound2;
    bool inLoaderReset;
    bool rewrite1, rewrite2;
    uint16_t c1After, c2After;
    uint8_t content1After;  // fill byte of area 1 afterwards (0x11 own, 0x22 from area 2)
    uint8_t content2After;
};

class Correction : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(Correction, Table) {
    const auto& c = GetParam();
    ConfigRecord a1 = Area(c.c1, c.sound1, 0x11), a2 = Area(c.c2, c.sound2, 0x22);
    const auto fix = CorrectConfigAreas(a1, a2, c.inLoaderReset, c.inLoaderReset);
    EXPECT_EQ(fix.rewrite1, c.rewrite1);
    EXPECT_EQ(fix.rewrite2, c.rewrite2);
    EXPECT_EQ(a1.WriteCounter(), c.c1After);
    EXPECT_EQ(a2.WriteCounter(), c.c2After);
    EXPECT_EQ(a1[0x002], c.content1After);
    EXPECT_EQ(a2[0x002], c.content2After);
    // Whatever was done, a sound copy is the current one afterwards.
    if (c.sound1 || c.sound2) {
        const bool current1 = SelectCurrentArea(a1.WriteCounter(), a2.WriteCounter()) == ConfigArea::Area1;
        EXPECT_TRUE(current1 ? c.sound1 : c.sound2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Correction,
    ::testing::Values(
        // Adjacent sound copies: nothing to do.
        CorrectionCase{"AdjacentSound", 5, true, 4, true, false, false, false, 5, 4, 0x11, 0x22},
        // Area 2 damaged and newer: area 1 advanced past it.
        CorrectionCase{"Area2DamagedNewer", 3, true, 7, false, false, true, false, 8, 7, 0x11, 0x22},
        // Area 1 damaged and newer: area 2 advanced past it.
        CorrectionCase{"Area1DamagedNewer", 9, false, 4, true, false, false, true, 9, 10, 0x11, 0x22},
        // Area 2 erased (FFFF) and area 1 sound: area 1 must win; c1 := c2 + 1 would wrap to 0 and lose.
        CorrectionCase{"Area2Erased", 5, true, 0xFFFF, false, false, true, false, 0xFFFF, 0xFFFF, 0x11, 0x22},
        // Area 1 damaged with equal counters would stay current: area 2 advanced.
        CorrectionCase{"Area1DamagedEqual", 6, false, 6, true, false, false, true, 6, 7, 0x11, 0x22},
        // In the boot loader with the reset at 0x10000: the newer area 2 copied onto area 1.
        CorrectionCase{"LoaderCopiesNewer", 4, true, 9, true, true, true, false, 10, 9, 0x22, 0x22},
        // Non-adjacent, area 1 newer and current: the table's copy of area 2 onto it is refused.
        CorrectionCase{"OlderNotCopiedOverNewer", 10, true, 3, true, false, false, false, 10, 3, 0x11, 0x22},
        // Non-adjacent with a wrapped area 2 (0 after FFFF is newer): area 1 takes area 2.
        CorrectionCase{"WrappedArea2", 10, true, 0, true, false, true, false, 1, 0, 0x22, 0x22},
        // Non-adjacent, area 2 newer and current: copying area 1 onto it is refused.
        CorrectionCase{"Area2NewerKept", 3, true, 10, true, false, false, false, 3, 10, 0x11, 0x22}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorrectionTypeByte, FromTheNewerSoundAreaWithItsVariantSet) {
    ConfigRecord a1 = Area(5, true, 0x11), a2 = Area(4, true, 0x22);
    a1[cfg::kTypeByte] = 0xF7;
    UpdateChecksums(a1);
    EXPECT_EQ(CorrectConfigAreas(a1, a2, false, false).typeByte, std::optional<uint8_t>(0xF7));
    a1[cfg::kHwByte2] = 0xFF;
    UpdateChecksums(a1);
    EXPECT_EQ(CorrectConfigAreas(a1, a2, false, false).typeByte, std::optional<uint8_t>());
}

// ---- Fennic record ----

TEST(FennicRecord, LayoutAndInPlaceChecksums) {
    std::vector<uint8_t> old(0x200, 0xFF);
    for (size_t i = 0; i < 42; ++i) old[0x180 + i] = static_cast<uint8_t>('0' + i % 10);
    old[0x1A0] = 0x00;
    old[0x1A1] = 0x00;
    const auto r = BuildFennicRecord(old, true);
    ASSERT_EQ(r.size(), 4096u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[2])), "Adapter Name");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[0x10])), "ADMIN");
    EXPECT_EQ(r[0x27], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[0xA8])), "AT&FE0L1M1Q0V1&C1S0=1");
    EXPECT_EQ(r[0x118], 0xAB);
    EXPECT_EQ(r[0x11B], 'A');
    EXPECT_EQ(r[0x12C], 0x10);
    EXPECT_EQ(r[0x134], 0x88);
    EXPECT_EQ(r[0x156], 0xFF);
    EXPECT_EQ(r[0x158], 0x00);
    EXPECT_EQ(r[0x15A], 0xFF);
    EXPECT_EQ(r[0x180], '0');
    EXPECT_EQ(r[0x1A0], 0xFE);  // variant from equal blocks
    EXPECT_EQ(r[0x1A7], 0xFF);
    EXPECT_EQ(r[0x1AA], 0xFF);  // beyond the 42 copied bytes
    EXPECT_EQ(r[0xFFE], 0);
    EXPECT_TRUE(FennicRecordValid(r));
    // Recomputing the in-place sums over the finished record gives the same words.
    auto again = r;
    FennicChecksum(again, 0, 0x180, 0x17E);
    FennicChecksum(again, 0x180, 0x80, 0x1FE);
    EXPECT_EQ(again, r);
    EXPECT_EQ(BuildFennicRecord(old, false)[0x1A0], 0xEE);
}

// The in-place rule worked by hand: the word is set to 8505, then every byte of the range is added
// in address order, the word's own two bytes (little-endian) as they stand at that moment. The
// word's old content (AA BB) plays no part.
TEST(FennicRecord, InPlaceChecksumKnownAnswers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        size_t from, length, at;
        std::vector<uint8_t> expected;
    } cases[] = {
        // 8505 +10 =8515 +20 =8535 +35 (own low byte) =856A +85 (own high byte) =85EF +30 =861F +F0 =870F
        {"word inside", {0x10, 0x20, 0xAA, 0xBB, 0x30, 0xF0}, 0, 6, 2, {0x10, 0x20, 0x0F, 0x87, 0x30, 0xF0}},
        // 8505 +FF =8604 +FF =8703 +03 =8706 +87 =878D
        {"word at the end", {0xFF, 0xFF, 0xAA, 0xBB}, 0, 4, 2, {0xFF, 0xFF, 0x8D, 0x87}},
        // 8505 +1 +2 +3 =850B: outside the range the word is a plain sum
        {"word outside", {0x01, 0x02, 0x03, 0xAA, 0xBB}, 0, 3, 3, {0x01, 0x02, 0x03, 0x0B, 0x85}},
        // 8505 +0x7F (the range starts at 1) =8584 +84 =8608 +86 =868E
        {"range from 1", {0x55, 0x7F, 0xAA, 0xBB}, 1, 3, 2, {0x55, 0x7F, 0x8E, 0x86}},
    };
    for (auto& c : cases) {
        FennicChecksum(c.record, c.from, c.length, c.at);
        EXPECT_EQ(c.record, c.expected) << c.name;
    }
}

// Whatever the old record's factory variant at 1A0, the rebuilt record passes its own validity
// test (else the next update would rebuild it again and throw away what was set in between); a
// variant EE or FE is kept with the bytes after it, any other becomes FE / EE with 1A1..1A7 FF.
TEST(FennicRecord, RebuiltRecordAlwaysPassesItsOwnTest) {
    struct Case {
        const char* name;
        uint8_t old1A0, old1A1;
        bool blocksEqual;
        uint8_t expected1A0;
        bool kept;  // 1A1..1A7 as the old record had them
    } cases[] = {
        {"never written", 0xFF, 0xFF, true, 0xFE, false},   {"never written, blocks differ", 0xFF, 0xFF, false, 0xEE, false},
        {"zeroes", 0x00, 0x00, true, 0xFE, false},          {"zeroes, blocks differ", 0x00, 0x00, false, 0xEE, false},
        {"EE kept", 0xEE, 0x12, true, 0xEE, true},          {"FE kept", 0xFE, 0x00, false, 0xFE, true},
        {"other value", 0x5A, 0x00, false, 0xEE, false},    {"zero then other", 0x00, 0x05, true, 0xFE, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> old(0x200, 0xFF);
        for (size_t i = 0; i < 12; ++i) old[0x180 + i] = static_cast<uint8_t>('0' + i % 10);  // production date
        old[0x1A0] = c.old1A0;
        old[0x1A1] = c.old1A1;
        for (size_t i = 0x1A2; i < 0x1A8; ++i) old[i] = static_cast<uint8_t>(0x30 + i);
        const auto r = BuildFennicRecord(old, c.blocksEqual);
        EXPECT_TRUE(FennicRecordValid(r)) << c.name;
        EXPECT_EQ(r[0x1A0], c.expected1A0) << c.name;
        for (size_t i = 0x1A1; i < 0x1A8; ++i)
            EXPECT_EQ(r[i], c.kept ? old[i] : 0xFF) << c.name << " at " << std::hex << i;
        EXPECT_TRUE(std::equal(old.begin() + 0x180, old.begin() + 0x18C, r.begin() + 0x180)) << c.name;
    }
}

TEST(FennicRecord, ValidityNeedsTheNameAndTheFactoryVariant) {
    std::vector<uint8_t> r(0x200, 0xFF);
    std::memcpy(&r[2], "Adapter Name", 12);
    EXPECT_FALSE(FennicRecordValid(r));
    r[0x1A0] = 0xEE;
    EXPECT_TRUE(FennicRecordValid(r));
    r[3] = 'X';
    EXPECT_FALSE(FennicRecordValid(r));
}

// ---- Service notification ----

class ServiceSocket : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv_engine_svc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
        unlink((dir_ + "/Vantric").c_str());
        rmdir(dir_.c_str());
        unsetenv("XDG_RUNTIME_DIR");
    }
    void Listen(const char* title) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
        ASSERT_GE(fd_, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s/%s", dir_.c_str(), title);
        ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    std::string dir_;
    int fd_ = -1;
};

TEST_F(ServiceSocket, NothingIsPostedWithoutASocket) {
    EXPECT_EQ(ServiceSocketPath("Vantric"), dir_ + "/Vantric");
    EXPECT_FALSE(NotifyService(kNotifyUpdateOn));
}

TEST_F(ServiceSocket, TheCodeArrivesAsMessage1118) {
    Listen("Vantric");
    EXPECT_TRUE(NotifyService(kNotifyVersionCheck));
    uint8_t d[32];
    const ssize_t n = recv(fd_, d, sizeof d, MSG_DONTWAIT);
    ASSERT_EQ(n, 12);
    EXPECT_EQ(d[0] | d[1] << 8, 1118);
    EXPECT_EQ(d[4] | d[5] << 8, 6168);
    EXPECT_EQ(d[8] | d[9] | d[10] | d[11], 0);
}

}  // namespace
}  // namespace tv
