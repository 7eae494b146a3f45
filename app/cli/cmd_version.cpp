// `version`: the version record and type byte of the adapter on the selected port.
#include "cmd_search.h"
#include "interface_page.h"
#include "strings.h"

namespace tv {
namespace {

int RunVersion(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError(ctx, TextF(IDS_CLI_ARGS_UNEXPECTED, ctx.command.name));
    if (ctx.app.port < 0 || ctx.app.port >= iface::kRows) return UsageError(ctx, Text(IDS_CLI_NO_PORT));
    AdapterIdentity id;
    return IdentifyAndReport(ctx, &id) ? kExitOk : kExitFailure;
}

}  // namespace
}  // namespace tv

TV_CLI_COMMAND(version, "version", tv::IDS_CLI_VERSION_SUMMARY, tv::IDS_CLI_VERSION_USAGE, tv::RunVersion);
