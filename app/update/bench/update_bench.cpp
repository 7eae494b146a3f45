// update_bench: updates a 512 KiB second-generation image (a Tekkon) through the simulated adapter
// with line-time emulation, at 19200 and at 115200 baud, and compares the update's wall time with
// what the line allows.
//
// For each rate: the update page's version check (not measured; the adapter's highest stable rate
// is set so that the check's rate probe ends at the rate under test), then the update (measured):
//   wall time        steady clock around RunUpdate;
//   line-rate limit  every byte on the wire (both ways, from the simulator's transcript) x 11 bits
//                    / its rate, plus the pauses the protocol prescribes: the program's own
//                    (the engine's Delay calls) and the adapter's restart after the final reset
//                    (the simulator's boot time: the adapter's silence between two of its bytes);
//   ratio            wall time / line-rate limit (target <= 1.05);
//   turn-arounds     how long each side took to answer (medians, and the stalls over 5 ms);
//   CPU              of the updating thread (the simulator runs in a thread of its own and is
//                    reported apart), target <= 5 % of the wall time.
//
// usage: update_bench [--transcript FILE] [19200|115200 ...]   (default: both rates)
//   --transcript FILE: the bytes of the (last) measured update, as lorvek-sim writes them
// Exit status 0 when every update succeeded and met both targets, 1 when a target was missed,
// 2 when an update failed.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "lorvek_sim.h"
#include "osfiles.h"
#include "osimage_builder.h"
#include "portlin.h"
#include "toolapp.h"
#include "update_page.h"
#include "update_sequence.h"
#include "view.h"

namespace {

using namespace tv;

constexpr const OsFileKind& kKind = kOsFileKinds[8];  // .UP7, Tekkon: writes the whole 512 KiB
constexpr lorvek::Model kModel = lorvek::Model::Tekkon;
constexpr int kInstalled = 176, kNew = 178;
constexpr size_t kImageSize = 0x80000;
constexpr size_t kLoaderSize = 0xC000, kSpecialSize = 0x40000;
constexpr uint32_t kSeed = 77;
constexpr uint32_t kSpecialLoaderVersionAt = 0x2FF8;
constexpr double kBitsPerByte = 11.0;
constexpr double kRatioTarget = 1.05, kCpuTarget = 0.05;

// Everything shown is dropped; every question is answered Yes.
class QuietView : public View {
public:
    void SetText(std::string_view, std::string_view) override {}
    std::string GetText(std::string_view) override { return {}; }
    void SetItems(std::string_view, const std::vector<std::string>&) override {}
    void SetChecked(std::string_view, bool) override {}
    bool IsChecked(std::string_view) override { return false; }
    void Enable(std::string_view, bool) override {}
    void Show(std::string_view, bool) override {}
    void ProgressRange(std::string_view, int, int, int) override {}
    void ProgressPos(std::string_view, int) override {}
    void ProgressStep(std::string_view) override {}
    void ListAppend(std::string_view, std::string_view) override {}
    void ListClear(std::string_view) override {}
    Answer Message(std::string_view, std::string_view, Icon, Buttons) override { return Answer::Yes; }
    int Choose(std::string_view, std::string_view, const std::vector<std::string>&) override { return 0; }
    std::optional<std::string> AskText(std::string_view, std::string_view, bool) override { return std::nullopt; }
    std::optional<std::string> ChooseFile(const FileRequest&) override { return std::nullopt; }
    void SetBusy(bool) override {}
    void Pump() override {}
    bool CancelRequested() override { return false; }
    void ClearCancel() override {}
    using View::Message;
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

struct Wire {
    uint64_t bytes = 0;
    double lineSeconds = 0;      // bytes x 11 bits / their rate
    double adapterSilence = 0;   // between two adapter bytes, beyond the second one's line time
    // Turn-arounds: from the last byte one side received to the first byte it sent (line time of
    // that byte not counted). The program's include both hand-offs through the pseudo-terminal.
    std::vector<double> programTurns, adapterTurns;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Turn-arounds above `limit`: how many, and their sum.
std::pair<size_t, double> Stalls(const std::vector<double>& turns, double limit) {
    std::pair<size_t, double> r{0, 0.0};
    for (double t : turns)
        if (t > limit) ++r.first, r.second += t;
    return r;
}

Wire MeasureWire(const std::vector<lorvek::TranscriptByte>& transcript) {
    Wire w;
    const lorvek::TranscriptByte* previous = nullptr;
    for (const lorvek::TranscriptByte& b : transcript) {
        const double byteTime = b.baud ? kBitsPerByte / b.baud : 0;
        ++w.bytes;
        w.lineSeconds += byteTime;
        if (previous) {
            const double gap = (static_cast<double>(b.timeUs) - static_cast<double>(previous->timeUs)) / 1e6 - byteTime;
            if (!previous->fromProgram && !b.fromProgram && gap > 0) w.adapterSilence += gap;
            if (previous->fromProgram != b.fromProgram) (b.fromProgram ? w.programTurns : w.adapterTurns).push_back(gap);
        }
        previous = &b;
    }
    return w;
}

bool WriteFiles(const std::string& folder) {
    std::string error;
    OsImageParams params;
    params.kind = &kKind;
    params.version = kNew;
    params.size = kImageSize;
    params.seed = kSeed;
    auto image = BuildOsImage(params, &error);
    bool ok = image && WriteFileAtomic(folder + OsFileName(kKind, kNew), *image, &error) &&
              WriteFileAtomic(folder + "LOADER.UPD", BuildLoaderImage(kLoaderSize, kSeed), &error) &&
              WriteFileAtomic(folder + "LOADER.BIN", BuildLoaderImage(kLoaderSize, kSeed + 1), &error) &&
              WriteFileAtomic(folder + kKind.specialLoader, BuildSpecialLoader(kSpecialSize, kSeed), &error);
    if (!ok) std::fprintf(stderr, "update_bench: %s\n", error.c_str());
    return ok;
}

// The flash of a Tekkon that runs the older firmware, with its configuration areas and the
// current special loader.
std::vector<uint8_t> InstalledFlash() {
    OsImageParams params;
    params.kind = &kKind;
    params.version = kInstalled;
    params.size = kImageSize;
    params.seed = kSeed + 1;
    params.trailer = TrailerForm::None;
    std::vector<uint8_t> flash = *BuildOsImage(params);
    const std::string special = kCurrentSpecialLoaderVersion;
    std::copy(special.begin(), special.end(), flash.begin() + kSpecialLoaderVersionAt);
    return flash;
}

struct Result {
    bool updated = false;
    uint32_t rate = 0;
    double wall = 0, lineSeconds = 0, programPauses = 0, adapterRestart = 0, threadCpu = 0, processCpu = 0;
    uint64_t bytes = 0;
    Wire wire;
    double Limit() const { return lineSeconds + programPauses + adapterRestart; }
    double Ratio() const { return wall / Limit(); }
    double CpuShare() const { return threadCpu / wall; }
};

std::string g_transcript;  // --transcript FILE: the update's bytes of the last rate run

Result RunOne(uint32_t rate) {
    Result r;
    r.rate = rate;
    lorvek::Config config;
    config.model = kModel;
    config.version = MarkerVersion(kInstalled);
    config.memorySize = kImageSize;
    lorvek::Simulator sim(config);
    sim.WriteMemory(0, lorvek::StoredFirmware(InstalledFlash()));
    sim.SetLineTime(true);
    sim.SetMaxStableBaud(rate);  // the version check's probe ends at this rate
    if (!sim.Start()) {
        std::perror("update_bench: simulator");
        return r;
    }
    setenv("TOLVANE_PORTS", ("COM1=" + sim.SlavePath()).c_str(), 1);

    ToolApp& app = App();
    app.Reset();
    app.port = 0;
    app.linkBaud = 19200;
    app.connectionPreset = true;
    app.connectionType = kConnDirect;
    app.pacing = 0;
    QuietView view;
    UpdatePage page(view);
    page.Start();
    page.VersionCheck();
    if (!page.UpdateAllowed() || page.Context().updateBaud != rate) {
        std::fprintf(stderr, "update_bench: the version check did not prepare an update at %u baud (%u)\n", rate,
                     page.Context().updateBaud);
        sim.Stop();
        return r;
    }

    sim.ClearTranscript();
    UpdateEngine& engine = page.Sequence().Engine();
    const uint64_t pausedBefore = engine.PausedMs();
    const double threadBefore = ThreadCpuSeconds(), processBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    page.RunUpdate();
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.threadCpu = ThreadCpuSeconds() - threadBefore;
    r.processCpu = ProcessCpuSeconds() - processBefore;
    r.programPauses = static_cast<double>(engine.PausedMs() - pausedBefore) / 1000.0;
    const Wire wire = MeasureWire(sim.Transcript());
    r.bytes = wire.bytes;
    r.lineSeconds = wire.lineSeconds;
    r.adapterRestart = wire.adapterSilence;
    r.wire = wire;
    r.updated = sim.FirmwareValid() && sim.FirmwareVersion() == MarkerVersion(kNew);
    if (!g_transcript.empty() && !sim.WriteTranscript(g_transcript)) std::perror(g_transcript.c_str());
    ComCloseAll();
    sim.Stop();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> rates;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "19200" || a == "115200") {
            rates.push_back(static_cast<uint32_t>(std::stoul(a)));
        } else if (a == "--transcript" && i + 1 < argc) {
            g_transcript = argv[++i];
        } else {
            std::fprintf(stderr, "usage: update_bench [--transcript FILE] [19200|115200 ...]\n");
            return 2;
        }
    }
    if (rates.empty()) rates = {19200, 115200};

    char home[] = "/tmp/tolvane-bench-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("update_bench");
        return 2;
    }
    const std::string folder = std::string(home) + "/BS/";
    std::filesystem::create_directories(folder);
    setenv("TOLVANE_HOME", home, 1);
    setenv("TOLVANE_CONFIG", (std::string(home) + "/Tolvane.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home, 1);  // no service socket: nothing is posted, nothing waits
    int status = WriteFiles(folder) ? 0 : 2;

    std::printf("Update of a 512 KiB Tekkon image (V%s -> V%s) through lorvek-sim with line-time emulation\n",
                MarkerVersion(kInstalled).c_str(), MarkerVersion(kNew).c_str());
    for (uint32_t rate : rates) {
        if (status == 2) break;
        std::printf("\n%u baud: running ...\n", rate);
        std::fflush(stdout);
        const Result r = RunOne(rate);
        if (!r.updated) {
            std::printf("  update FAILED\n");
            status = 2;
            break;
        }
        const bool ratioOk = r.Ratio() <= kRatioTarget, cpuOk = r.CpuShare() <= kCpuTarget;
        std::printf("  wall time            %8.2f s\n", r.wall);
        std::printf("  line-rate limit      %8.2f s\n", r.Limit());
        std::printf("    bytes on the wire  %8.2f s  (%llu bytes x 11 bits / rate)\n", r.lineSeconds,
                    static_cast<unsigned long long>(r.bytes));
        std::printf("    program pauses     %8.2f s  (prescribed waits between exchanges)\n", r.programPauses);
        std::printf("    adapter restart    %8.2f s  (the simulated adapter's boot time after the final reset)\n",
                    r.adapterRestart);
        std::printf("  ratio                %8.3f    target <= %.2f  %s\n", r.Ratio(), kRatioTarget,
                    ratioOk ? "met" : "MISSED");
        constexpr double kStall = 0.005;
        const auto programStalls = Stalls(r.wire.programTurns, kStall), adapterStalls = Stalls(r.wire.adapterTurns, kStall);
        std::printf("  turn-arounds, median program %.2f ms, adapter %.2f ms (%zu exchanges); over 5 ms: program %zu (%.2f s), "
                    "adapter %zu (%.2f s)\n",
                    1e3 * Median(r.wire.programTurns), 1e3 * Median(r.wire.adapterTurns), r.wire.adapterTurns.size(),
                    programStalls.first, programStalls.second, adapterStalls.first, adapterStalls.second);
        std::printf("  CPU, updating thread %8.2f s  = %.2f %% of wall, target <= %.0f %%  %s\n", r.threadCpu,
                    100.0 * r.CpuShare(), 100.0 * kCpuTarget, cpuOk ? "met" : "MISSED");
        std::printf("  CPU, whole process   %8.2f s  (with the simulator's thread)\n", r.processCpu);
        std::fflush(stdout);
        if (!ratioOk || !cpuOk) status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return status;
}
