// `demo`: a simulated adapter on a pseudo-terminal, searched and identified as on a real port.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd_search.h"
#include "lorvek_sim.h"
#include "strings.h"

namespace tv {
namespace {

// The simulated adapter: a second-generation Draxel that talks at 38400 baud, so the search
// passes 19200 first.
constexpr lorvek::Model kDemoSimModel = lorvek::Model::Draxel;
constexpr ModelCode kDemoModel = kModelDraxel;
constexpr const char* kDemoVersion = "1.76";
constexpr uint32_t kDemoBaud = 38400;
constexpr int16_t kDemoPort = 0;  // COM1
// COM2 names a device that does not exist; no other port is mapped.
constexpr const char* kMissingDevice = "/nonexistent/tolvane-demo-COM2";

int RunDemo(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError(ctx, TextF(IDS_CLI_ARGS_UNEXPECTED, ctx.command.name));
    lorvek::Config config;
    config.model = kDemoSimModel;
    config.version = kDemoVersion;
    config.baud = kDemoBaud;
    lorvek::Simulator sim(config);
    if (!sim.Start()) {
        ctx.view.Finish();
        std::fputs(TextF(IDS_CLI_DEMO_SIM_FAILED, std::strerror(errno)).c_str(), stderr);
        return kExitFailure;
    }
    // The whole port map for this run: never a real serial port.
    const std::string map = "COM1=" + sim.SlavePath() + ";COM2=" + kMissingDevice;
    setenv("TOLVANE_PORTS", map.c_str(), 1);

    ToolApp& app = ctx.app;
    app.discard = true;  // the stored settings stay as they were
    if (app.charTimeout == 0) {  // a local pseudo-terminal: a direct connection, without asking
        app.connectionPreset = true;
        app.connectionType = kConnDirect;
    }
    ctx.view.Finish();
    std::fputs(TextF(IDS_CLI_DEMO_START, ModelName(kDemoModel), kDemoVersion, static_cast<long>(kDemoBaud),
                     sim.SlavePath().c_str())
                   .c_str(),
               stdout);
    std::fflush(stdout);

    AdapterIdentity id;
    const bool identified = SearchAndReport(ctx) && IdentifyAndReport(ctx, &id);
    sim.Stop();

    const bool right = identified && app.port == kDemoPort && app.linkBaud == static_cast<int32_t>(kDemoBaud) &&
                       id.secondGen && id.modelKnown && id.model == kDemoModel &&
                       std::strcmp(id.version, kDemoVersion) == 0;
    ctx.view.Finish();
    if (right) {
        const std::string port = TextF(IDS_LINK_PORT_NAME, app.port + 1);
        std::fputs(TextF(IDS_CLI_DEMO_OK, FoundMessage(id, true).c_str(), port.c_str(), static_cast<long>(app.linkBaud))
                       .c_str(),
                   stdout);
        return kExitOk;
    }
    std::fputs(TextF(IDS_CLI_DEMO_MISMATCH, ModelName(kDemoModel), static_cast<long>(kDemoBaud)).c_str(), stderr);
    return kExitFailure;
}

}  // namespace
}  // namespace tv

TV_CLI_COMMAND(demo, "demo", tv::IDS_CLI_DEMO_SUMMARY, tv::IDS_CLI_DEMO_USAGE, tv::RunDemo);
