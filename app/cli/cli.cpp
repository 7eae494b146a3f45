#include "cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "strings.h"

namespace tv {
namespace {

std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

}  // namespace

void RegisterCommand(const CliCommand& command) {
    auto& all = Registry();
    auto at = std::lower_bound(all.begin(), all.end(), command, [](const CliCommand& a, const CliCommand& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    all.insert(at, command);
}

const std::vector<CliCommand>& Commands() { return Registry(); }

const CliCommand* FindCommand(std::string_view name) {
    for (const CliCommand& c : Registry())
        if (name == c.name) return &c;
    return nullptr;
}

int UsageError(CliContext& ctx, const std::string& message) {
    ctx.view.Finish();
    if (!message.empty()) std::fputs(message.c_str(), stderr);
    std::fputs(Text(IDS_CLI_USAGE), stderr);
    std::fputs(Text(ctx.command.usage), stderr);
    return kExitUsage;
}

std::optional<int16_t> ParseComPort(std::string_view text) {
    if (text.size() < 4 || text.size() > 5) return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return std::nullopt;
    int n = 0;
    for (char c : text.substr(3)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 16) return std::nullopt;
    return static_cast<int16_t>(n - 1);
}

}  // namespace tv
