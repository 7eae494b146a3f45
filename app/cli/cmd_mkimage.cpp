// `mkimage`: synthetic OS files, loaders and special loaders for tests and the demo.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli.h"
#include "osimage_builder.h"
#include "strings.h"

namespace tv {
namespace {

constexpr size_t kDefaultOsSize = 0x40000;
constexpr size_t kDefaultLoaderSize = 0xC000;
constexpr size_t kDefaultSpecialSize = 0x40000;

std::optional<uint64_t> ParseNumber(const std::string& s) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);  // decimal or 0x...
    if (errno != 0 || !end || *end != '\0') return std::nullopt;
    return v;
}

// "1.72", "V1.72" or "172" -> 172.
std::optional<int> ParseVersion(std::string s) {
    if (!s.empty() && (s[0] == 'V' || s[0] == 'v')) s.erase(0, 1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (s.size() == 4 && digit(s[0]) && s[1] == '.' && digit(s[2]) && digit(s[3]))
        return (s[0] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    if (s.size() == 3 && digit(s[0]) && digit(s[1]) && digit(s[2]))
        return (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
    return std::nullopt;
}

// "UP2", ".up2" -> the kind.
const OsFileKind* ParseKind(const std::string& s) {
    const std::string ext = ToUpperAscii(!s.empty() && s[0] == '.' ? s : "." + s);
    for (const OsFileKind& k : kOsFileKinds)
        if (ext == k.extension) return &k;
    return nullptr;
}

// "DDMMYYYYhhmm" -> local time fields.
std::optional<std::tm> ParseDate(const std::string& s) {
    if (s.size() != 12) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    auto n = [&](size_t at, size_t len) { return std::atoi(s.substr(at, len).c_str()); };
    std::tm t{};
    t.tm_mday = n(0, 2);
    t.tm_mon = n(2, 2) - 1;
    t.tm_year = n(4, 4) - 1900;
    t.tm_hour = n(8, 2);
    t.tm_min = n(10, 2);
    if (t.tm_mday < 1 || t.tm_mday > 31 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_hour > 23 || t.tm_min > 59)
        return std::nullopt;
    return t;
}

std::optional<TrailerForm> ParseTrailer(const std::string& s) {
    if (s == "auto") return TrailerForm::Auto;
    if (s == "none") return TrailerForm::None;
    if (s == "plain") return TrailerForm::Plain;
    if (s == "xor") return TrailerForm::Xor;
    return std::nullopt;
}

const char* TrailerText(TrailerForm form) {
    switch (form) {
        case TrailerForm::Plain: return Text(IDS_MKIMAGE_TRAILER_PLAIN);
        case TrailerForm::Xor: return Text(IDS_MKIMAGE_TRAILER_XOR);
        default: return Text(IDS_MKIMAGE_TRAILER_NONE);
    }
}

// A kind whose special loader carries the kind's own extension (mpiurl.upm for .UPM).
bool HasOwnSpecialLoader(const OsFileKind& k) {
    return k.specialLoader && ToLowerAscii(k.extension) == std::string(k.specialLoader).substr(std::strlen("mpiurl"));
}

struct Request {
    const OsFileKind* kind = nullptr;
    int version = -1;
    std::string loader;   // "UPD" / "BIN"
    std::string special;  // "up2" ...
    bool set = false;
    std::optional<size_t> size;
    uint32_t seed = 1;
    TrailerForm trailer = TrailerForm::Auto;
    std::optional<bool> config;
    std::optional<std::tm> date;
    std::string out;
};

bool WriteOne(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes, TrailerForm form) {
    const std::string path = folder + name;
    std::string error;
    if (!WriteFileAtomic(path, bytes, &error)) {
        std::fputs(TextF(IDS_MKIMAGE_WRITE_FAILED, error.c_str()).c_str(), stderr);
        return false;
    }
    std::fputs(TextF(IDS_MKIMAGE_WROTE, path.c_str(), bytes.size(), TrailerText(form)).c_str(), stdout);
    return true;
}

int RunMkImage(CliContext& ctx, const std::vector<std::string>& args) {
    Request r;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--name value" or "--name=value"
        std::string missing;  // a value option at the end
        auto value = [&](const char* name, std::string& out) {
            const std::string n = name;
            if (a == n) {
                if (i + 1 >= args.size()) {
                    missing = n;
                    return false;
                }
                out = args[++i];
                return true;
            }
            if (a.rfind(n + "=", 0) == 0) {
                out = a.substr(n.size() + 1);
                return true;
            }
            return false;
        };
        std::string v;
        if (a == "--set") r.set = true;
        else if (a == "--config") r.config = true;
        else if (a == "--no-config") r.config = false;
        else if (value("--loader", v)) {
            r.loader = ToUpperAscii(v);
            if (r.loader != "UPD" && r.loader != "BIN") return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--loader", v.c_str()));
        } else if (value("--special", v)) {
            const OsFileKind* k = ParseKind(v);
            if (!k || !k->specialLoader)
                return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--special", v.c_str()));
            r.special = k->specialLoader;
        } else if (value("--size", v)) {
            auto n = ParseNumber(v);
            if (!n || *n == 0 || *n > kMaxImageLength) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--size", v.c_str()));
            r.size = static_cast<size_t>(*n);
        } else if (value("--seed", v)) {
            auto n = ParseNumber(v);
            if (!n || *n > 0xFFFFFFFFu) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--seed", v.c_str()));
            r.seed = static_cast<uint32_t>(*n);
        } else if (value("--trailer", v)) {
            auto f = ParseTrailer(v);
            if (!f) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--trailer", v.c_str()));
            r.trailer = *f;
        } else if (value("--date", v)) {
            r.date = ParseDate(v);
            if (!r.date) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--date", v.c_str()));
        } else if (value("--out", v)) {
            r.out = v;
        } else if (!missing.empty()) {
            return UsageError(ctx, TextF(IDS_CLI_MISSING_VALUE, missing.c_str()));
        } else if (a.rfind("--", 0) == 0) {
            return UsageError(ctx, TextF(IDS_CLI_UNKNOWN_OPTION, a.c_str()));
        } else {
            positional.push_back(a);
        }
    }

    const bool single = !r.loader.empty() || !r.special.empty();
    if (single && (r.set || !positional.empty() || (!r.loader.empty() && !r.special.empty())))
        return UsageError(ctx, Text(IDS_MKIMAGE_ONE_THING));
    if (!single) {
        if (positional.size() != 2) return UsageError(ctx);
        r.kind = ParseKind(positional[0]);
        if (!r.kind) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_KIND, positional[0].c_str()));
        auto version = ParseVersion(positional[1]);
        if (!version) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VERSION, positional[1].c_str()));
        r.version = *version;
    }
    if (!r.special.empty() && r.trailer != TrailerForm::Auto && r.trailer != TrailerForm::Plain && r.trailer != TrailerForm::Xor)
        return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--trailer", "none"));

    std::string folder = r.out.empty() ? ctx.app.OsFolder() : r.out;
    if (folder.back() != '/') folder += '/';
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fputs(TextF(IDS_MKIMAGE_WRITE_FAILED, (folder + ": " + ec.message()).c_str()).c_str(), stderr);
        return kExitFailure;
    }
    ctx.view.Finish();

    if (!r.loader.empty())
        return WriteOne(folder, "LOADER." + r.loader, BuildLoaderImage(r.size.value_or(kDefaultLoaderSize), r.seed), TrailerForm::None)
                   ? kExitOk : kExitFailure;
    if (!r.special.empty()) {
        const TrailerForm form = r.trailer == TrailerForm::Xor ? TrailerForm::Xor : TrailerForm::Plain;
        return WriteOne(folder, r.special, BuildSpecialLoader(r.size.value_or(kDefaultSpecialSize), r.seed, form), form)
                   ? kExitOk : kExitFailure;
    }

    OsImageParams params;
    params.kind = r.kind;
    params.version = r.version;
    params.size = r.size.value_or(kDefaultOsSize);
    params.seed = r.seed;
    params.trailer = r.trailer;
    params.configAreas = r.config;
    params.stampTime = r.date;
    if (params.configAreas.value_or(params.kind->secondGenFamily) && params.size < kImageConfigArea2 + 0x1000)
        return UsageError(ctx, Text(IDS_MKIMAGE_TOO_SMALL));
    std::optional<std::vector<uint8_t>> image = BuildOsImage(params);
    if (!image) return UsageError(ctx);
    TrailerForm form = params.trailer;
    if (form == TrailerForm::Auto) form = KindCarriesTrailer(*params.kind, params.version) ? TrailerForm::Plain : TrailerForm::None;
    if (!WriteOne(folder, OsFileName(*params.kind, params.version), *image, form)) return kExitFailure;
    if (!r.set) return kExitOk;

    // The rest of a complete folder: both loaders and every special loader.
    bool ok = WriteOne(folder, "LOADER.UPD", BuildLoaderImage(kDefaultLoaderSize, r.seed), TrailerForm::None) &&
              WriteOne(folder, "LOADER.BIN", BuildLoaderImage(kDefaultLoaderSize, r.seed + 1), TrailerForm::None);
    uint32_t seed = r.seed;
    for (const OsFileKind& k : kOsFileKinds) {
        if (!ok) break;
        if (!HasOwnSpecialLoader(k)) continue;
        ok = WriteOne(folder, k.specialLoader, BuildSpecialLoader(kDefaultSpecialSize, ++seed), TrailerForm::Plain);
    }
    return ok ? kExitOk : kExitFailure;
}

}  // namespace
}  // namespace tv

TV_CLI_COMMAND(mkimage, "mkimage", tv::IDS_MKIMAGE_SUMMARY, tv::IDS_MKIMAGE_USAGE, tv::RunMkImage);
