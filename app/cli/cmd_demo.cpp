// `demo`: the main job against a simulated adapter on a pseudo-terminal: synthetic OS files, the
// search and identification, the version check, the update to the newest file and the read-back
// of the new version, with the adapter's configuration areas checked to be kept.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cmd_search.h"
#include "cmd_demo_setup.h"
#include "cmd_update.h"
#include "lorvek_sim.h"
#include "strings.h"

namespace tv {
namespace {

// The simulated adapter: a second-generation Draxel at 19200 baud, the rate at which the update
// starts the adapter's loader. Its flash holds an older demo firmware with factory-stamped configuration
// areas and the current special loader, as a Draxel leaves production.
constexpr lorvek::Model kDemoSimModel = lorvek::Model::Draxel;
constexpr ModelCode kDemoModel = kModelDraxel;
constexpr uint32_t kDemoBaud = 19200;
constexpr int16_t kDemoPort = 0;  // COM1
// COM2 names a device that does not exist; no other port is mapped.
constexpr const char* kMissingDevice = "/nonexistent/tolvane-demo-COM2";
constexpr const char* kBsOption = "-BS=";

struct ConfigAreas {
    std::vector<uint8_t> area1, area2;
    bool operator==(const ConfigAreas&) const = default;
};

ConfigAreas ReadAreas(const lorvek::Simulator& sim) {
    return {sim.ReadMemory(kDemoConfigArea1, kDemoConfigAreaSize), sim.ReadMemory(kDemoConfigArea2, kDemoConfigAreaSize)};
}

void Out(CliContext& ctx, const std::string& text) {
    ctx.view.Finish();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void Err(CliContext& ctx, const std::string& text) {
    ctx.view.Finish();
    std::fputs(text.c_str(), stderr);
}

// A folder of its own for this run; removed when the run ends.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/tolvane-demo-XXXXXX";
        if (mkdtemp(templ.data())) path_ = templ;
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

int RunDemo(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError(ctx, TextF(IDS_CLI_ARGS_UNEXPECTED, ctx.command.name));
    const auto started = std::chrono::steady_clock::now();
    ToolApp& app = ctx.app;

    // OS files: in the folder that -BS= names, else in a temporary one that this run uses.
    TempFolder temp;
    std::string folder;
    if (app.commandLine.find(kBsOption) != std::string::npos) {
        folder = app.OsFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    } else {
        if (temp.Path().empty()) {
            Err(ctx, TextF(IDS_CLI_DEMO_FILES_FAILED, std::strerror(errno)));
            return kExitFailure;
        }
        folder = temp.Path() + "/BS/";
        std::filesystem::create_directories(folder);
        app.commandLine += std::string(app.commandLine.empty() ? "" : " ") + kBsOption + folder;
    }
    std::string error;
    DemoFirmware firmware;
    if (!PrepareDemoFirmware(folder, firmware, error)) {
        Err(ctx, TextF(IDS_CLI_DEMO_FILES_FAILED, error.c_str()));
        return kExitFailure;
    }
    const std::string& newVersion = firmware.newestVersion;
    Out(ctx, TextF(IDS_CLI_DEMO_FILES, folder.c_str(), firmware.newestFile.c_str(), newVersion.c_str()));

    lorvek::Config config;
    config.model = kDemoSimModel;
    config.version = firmware.installedVersion;
    config.baud = kDemoBaud;
    config.memorySize = firmware.memorySize;
    config.specialLoaderVersion = firmware.specialLoaderVersion;
    lorvek::Simulator sim(config);
    sim.WriteMemory(0, lorvek::StoredFirmware(firmware.flash));
    if (!sim.Start()) {
        Err(ctx, TextF(IDS_CLI_DEMO_SIM_FAILED, std::strerror(errno)));
        return kExitFailure;
    }
    const ConfigAreas before = ReadAreas(sim);
    // The whole port map for this run: never a real serial port.
    const std::string map = "COM1=" + sim.SlavePath() + ";COM2=" + kMissingDevice;
    setenv("TOLVANE_PORTS", map.c_str(), 1);

    app.discard = true;  // the stored settings stay as they were
    if (app.charTimeout == 0) {  // a local pseudo-terminal: a direct connection, without asking
        app.connectionPreset = true;
        app.connectionType = kConnDirect;
    }
    Out(ctx, TextF(IDS_CLI_DEMO_START, ModelName(kDemoModel), config.version.c_str(), static_cast<long>(kDemoBaud),
                   sim.SlavePath().c_str()));
    Out(ctx, TextF(IDS_CLI_DEMO_MEMORY, config.version.c_str(), firmware.installedFile.c_str(),
                   config.specialLoaderVersion.c_str()));

    Out(ctx, Text(IDS_CLI_DEMO_STEP_SEARCH));
    AdapterIdentity id;
    const bool identified = SearchAndReport(ctx) && IdentifyAndReport(ctx, &id);
    const bool right = identified && app.port == kDemoPort && app.linkBaud == static_cast<int32_t>(kDemoBaud) &&
                       id.secondGen && id.modelKnown && id.model == kDemoModel &&
                       std::strcmp(id.version, config.version.c_str()) == 0;
    if (!right) {
        sim.Stop();
        Err(ctx, TextF(IDS_CLI_DEMO_MISMATCH, ModelName(kDemoModel), static_cast<long>(kDemoBaud)));
        return kExitFailure;
    }
    const std::string port = TextF(IDS_LINK_PORT_NAME, app.port + 1);

    UpdateJob job;
    job.onPhase = [&](UpdatePhase phase) {
        switch (phase) {
        case UpdatePhase::VersionCheck: Out(ctx, Text(IDS_CLI_DEMO_STEP_CHECK)); break;
        case UpdatePhase::Update: Out(ctx, TextF(IDS_CLI_DEMO_STEP_UPDATE, newVersion.c_str())); break;
        case UpdatePhase::ReadBack: Out(ctx, Text(IDS_CLI_DEMO_STEP_READBACK)); break;
        }
    };
    const int rc = RunUpdateJob(ctx, job);
    const ConfigAreas after = ReadAreas(sim);
    sim.Stop();
    if (rc != kExitOk) {
        Err(ctx, TextF(IDS_CLI_DEMO_UPDATE_FAILED, job.adapterAfter.empty() ? "V?.??" : job.adapterAfter.c_str(),
                       newVersion.c_str()));
        return kExitFailure;
    }
    if (after != before) {
        Err(ctx, Text(IDS_CLI_DEMO_CONFIG_CHANGED));
        return kExitFailure;
    }
    Out(ctx, Text(IDS_CLI_DEMO_CONFIG_KEPT));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Out(ctx, TextF(IDS_CLI_DEMO_UPDATED, ModelName(kDemoModel), port.c_str(), config.version.c_str(),
                   job.adapterAfter.c_str(), seconds));
    return kExitOk;
}

}  // namespace
}  // namespace tv

TV_CLI_COMMAND(demo, "demo", tv::IDS_CLI_DEMO2_SUMMARY, tv::IDS_CLI_DEMO2_USAGE, tv::RunDemo);
