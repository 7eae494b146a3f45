// `mkimage`: synthetic OS files, loaders and special loaders for tests and the demo.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <cstring>
#include <filesystem>

#include "cli.h"
#include "osfiles.h"
#include "osimage_builder.h"
#include "strings.h"

namespace tv {
namespace {

// Default image lengths used when --size is absent: 0x40000 is 262144 bytes for an OS image or
// special loader, and 0xC000 is 49152 bytes for a loader. The extra files written by --set always
// use these defaults.
constexpr size_t kDefaultOsSize = 0x40000;
constexpr size_t kDefaultLoaderSize = 0xC000;
constexpr size_t kDefaultSpecialSize = 0x40000;

// Decimal ("0100" is one hundred) or hexadecimal with 0x; nothing else, no sign, no overflow.
std::optional<uint64_t> ParseNumber(const std::string& s) {
    // Hex needs at least one digit after the prefix. "0x" alone takes the decimal path and fails
    // on the 'x'.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string_view digits = std::string_view(s).substr(hex ? 2 : 0);
    // An empty argument, or a bare prefix, gives no number instead of zero.
    if (digits.empty()) return std::nullopt;
    const uint64_t base = hex ? 16 : 10;
    uint64_t v = 0;
    for (char c : digits) {
        uint64_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint64_t>(c - 'A' + 10);
        else return std::nullopt;
        // Overflow test done before multiplying: v * base + d fits only while v <= (UINT64_MAX -
        // d) / base. So "18446744073709551615" parses and "18446744073709551616" is refused.
        if (v > (UINT64_MAX - d) / base) return std::nullopt;
        v = v * base + d;
    }
    return v;
}

// "1.72", "V1.72" or "172" -> 172.
std::optional<int> ParseVersion(std::string s) {
    // Only one leading V or v is dropped; "VV1.72" then fails the shape checks below.
    if (!s.empty() && (s[0] == 'V' || s[0] == 'v')) s.erase(0, 1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Exactly one digit, a dot and two digits: "1.72" gives 1*100 + 7*10 + 2 = 172. "1.7" and
    // "10.72" match neither shape and are refused.
    if (s.size() == 4 && digit(s[0]) && s[1] == '.' && digit(s[2]) && digit(s[3]))
        return (s[0] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    if (s.size() == 3 && digit(s[0]) && digit(s[1]) && digit(s[2]))
        return (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
    return std::nullopt;
}

// "UP2", ".up2" -> the kind.
const OsFileKind* ParseKind(const std::string& s) {
    // The dot is added when missing and the text uppercased, so "up2" and ".Up2" both become
    // ".UP2" before the table lookup.
    const std::string ext = ToUpperAscii(!s.empty() && s[0] == '.' ? s : "." + s);
    for (const OsFileKind& k : kOsFileKinds)
        if (ext == k.extension) return &k;
    return nullptr;
}

// "DDMMYYYYhhmm" -> local time fields.
std::optional<std::tm> ParseDate(const std::string& s) {
    // Exactly twelve digits, so the atoi calls below always see plain digit runs and cannot fail.
    if (s.size() != 12) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    auto n = [&](size_t at, size_t len) { return std::atoi(s.substr(at, len).c_str()); };
    std::tm t{};
    t.tm_mday = n(0, 2);
    // std::tm counts months from 0 and years from 1900. "150320241230" gives day 15, month 2, year
    // 124, 12:30, and seconds stay 0 from the value-initialisation.
    t.tm_mon = n(2, 2) - 1;
    t.tm_year = n(4, 4) - 1900;
    t.tm_hour = n(8, 2);
    t.tm_min = n(10, 2);
    if (t.tm_mday < 1 || t.tm_mday > 31 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_hour > 23 || t.tm_min > 59)
        return std::nullopt;
    return t;
}

// Only these four lowercase words are accepted; "Auto" or "XOR" are refused.
std::optional<TrailerForm> ParseTrailer(const std::string& s) {
    if (s == "auto") return TrailerForm::Auto;
    if (s == "none") return TrailerForm::None;
    if (s == "plain") return TrailerForm::Plain;
    if (s == "xor") return TrailerForm::Xor;
    return std::nullopt;
}

// Auto shares the "none" text, but the forms reported by RunMkImage are already resolved, so Auto
// does not reach here from that path.
const char* TrailerText(TrailerForm form) {
    switch (form) {
        case TrailerForm::Plain: return Text(IDS_MKIMAGE_TRAILER_PLAIN);
        case TrailerForm::Xor: return Text(IDS_MKIMAGE_TRAILER_XOR);
        default: return Text(IDS_MKIMAGE_TRAILER_NONE);
    }
}

// A kind whose special loader carries the kind's own extension (mpiurl.upm for .UPM).
bool HasOwnSpecialLoader(const OsFileKind& k) {
    // Compares the text after the six-letter prefix with the lowercased extension: "mpiurl.upm"
    // gives ".upm", which equals ".UPM" lowered.
    return k.specialLoader && ToLowerAscii(k.extension) == std::string(k.specialLoader).substr(std::strlen("mpiurl"));
}

struct Request {
    const OsFileKind* kind = nullptr;
    // Stays -1 in single-file mode, where no kind or version is parsed.
    int version = -1;
    // A non-empty loader or special selects single-file mode; RunMkImage refuses both together.
    std::string loader;   // "UPD" / "BIN"
    std::string special;  // "up2" ...
    bool set = false;
    std::optional<size_t> size;
    uint32_t seed = 1;
    TrailerForm trailer = TrailerForm::Auto;
    // Unset leaves the choice of configuration areas to the kind's secondGenFamily flag.
    std::optional<bool> config;
    std::optional<std::tm> date;
    std::string out;
    bool force = false;  // replace existing files
};

// A file to write: its name in the folder, its bytes and trailer form.
struct Target {
    std::string name;
    std::vector<uint8_t> bytes;
    TrailerForm form;
};

// The name a target is written under: an existing file of that name in any case is the one it
// replaces (the program finds its files by name in any case). Empty when such a file exists and
// may not be replaced; `existing` then names it.
std::string TargetName(const std::string& folder, const std::string& name, bool force, std::string* existing) {
    // When a file of that name already exists, the first name returned is kept. Writing under that
    // spelling replaces the file instead of adding a second one that differs only in case.
    const std::vector<std::string> present = ListMatchingFiles(folder, name);
    if (present.empty()) return name;
    if (!force) {
        *existing = folder + present.front();
        return {};
    }
    return present.front();
}

// Writes every target, or none when one of them would replace a file without --force.
int WriteAll(const std::string& folder, std::vector<Target>& targets, bool force) {
    // Every name is resolved before the folder is created or anything is written, so a refusal
    // without --force leaves the folder untouched.
    for (Target& t : targets) {
        std::string existing;
        t.name = TargetName(folder, t.name, force, &existing);
        if (t.name.empty()) {
            std::fputs(TextF(IDS_MKIMAGE_EXISTS, existing.c_str()).c_str(), stderr);
            return kExitFailure;
        }
    }
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and an already
    // existing folder is not an error.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fputs(TextF(IDS_MKIMAGE_WRITE_FAILED, (folder + ": " + ec.message()).c_str()).c_str(), stderr);
        return kExitFailure;
    }
    for (const Target& t : targets) {
        // The folder always ends in '/', because RunMkImage appends one.
        const std::string path = folder + t.name;
        std::string error;
        if (!WriteFileAtomic(path, t.bytes, &error)) {
            std::fputs(TextF(IDS_MKIMAGE_WRITE_FAILED, error.c_str()).c_str(), stderr);
            return kExitFailure;
        }
        std::fputs(TextF(IDS_MKIMAGE_WROTE, path.c_str(), t.bytes.size(), TrailerText(t.form)).c_str(), stdout);
    }
    return kExitOk;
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
            // "--out dir" consumes the next argument. "--out=dir" takes the rest of this one,
            // which may be empty: "--out=" leaves out empty, so the OS folder is used.
            if (a == n) {
                if (i + 1 >= args.size()) {
                    missing = n;
                    return false;
                }
                out = args[++i];
                return true;
            }
            // rfind at position 0 is a prefix test; "--sizes=4" does not match "--size".
            if (a.rfind(n + "=", 0) == 0) {
                out = a.substr(n.size() + 1);
                return true;
            }
            return false;
        };
        std::string v;
        if (a == "--set") r.set = true;
        else if (a == "--force") r.force = true;
        else if (a == "--config") r.config = true;
        else if (a == "--no-config") r.config = false;
        else if (value("--loader", v)) {
            // Uppercased first, so "upd" and "Bin" are accepted and the file name is spelled
            // LOADER.UPD or LOADER.BIN.
            r.loader = ToUpperAscii(v);
            if (r.loader != "UPD" && r.loader != "BIN") return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--loader", v.c_str()));
        } else if (value("--special", v)) {
            const OsFileKind* k = ParseKind(v);
            // A kind extension is given, but the special loader's file name is stored; kinds
            // without a special loader are refused.
            if (!k || !k->specialLoader)
                return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--special", v.c_str()));
            r.special = k->specialLoader;
        } else if (value("--size", v)) {
            auto n = ParseNumber(v);
            // Zero and anything above kMaxImageLength are refused, so the cast to size_t never
            // truncates.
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
            // Repeated options overwrite each other, so the last --date, --size or --seed wins.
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

    // --loader or --special asks for one file. It excludes --set, positional arguments and the
    // other of the two options.
    const bool single = !r.loader.empty() || !r.special.empty();
    if (single && (r.set || !positional.empty() || (!r.loader.empty() && !r.special.empty())))
        return UsageError(ctx, Text(IDS_MKIMAGE_ONE_THING));
    if (!single) {
        // Image mode needs exactly a kind and a version, as in "UP2 1.72".
        if (positional.size() != 2) return UsageError(ctx);
        r.kind = ParseKind(positional[0]);
        if (!r.kind) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_KIND, positional[0].c_str()));
        auto version = ParseVersion(positional[1]);
        if (!version) return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VERSION, positional[1].c_str()));
        r.version = *version;
    }
    // Once the trailer has been parsed, None is the only form outside these three, so the message
    // can name "none" directly.
    if (!r.special.empty() && r.trailer != TrailerForm::Auto && r.trailer != TrailerForm::Plain && r.trailer != TrailerForm::Xor)
        return UsageError(ctx, TextF(IDS_MKIMAGE_BAD_VALUE, "--trailer", "none"));

    std::string folder = r.out.empty() ? ctx.app.OsFolder() : r.out;
    if (folder.back() != '/') folder += '/';
    ctx.view.Finish();

    std::vector<Target> targets;
    if (!r.loader.empty()) {
        targets.push_back({"LOADER." + r.loader, BuildLoaderImage(r.size.value_or(kDefaultLoaderSize), r.seed), TrailerForm::None});
    } else if (!r.special.empty()) {
        // A special loader always carries a trailer: Auto becomes Plain, and only an explicit xor
        // gives Xor.
        const TrailerForm form = r.trailer == TrailerForm::Xor ? TrailerForm::Xor : TrailerForm::Plain;
        targets.push_back({r.special, BuildSpecialLoader(r.size.value_or(kDefaultSpecialSize), r.seed, form), form});
    } else {
        OsImageParams params;
        params.kind = r.kind;
        params.version = r.version;
        params.size = r.size.value_or(kDefaultOsSize);
        params.seed = r.seed;
        params.trailer = r.trailer;
        params.configAreas = r.config;
        params.stampTime = r.date;
        // Configuration areas are on with --config, or, when neither option is given, for
        // secondGenFamily kinds. They then need at least 0x1000 bytes past kImageConfigArea2.
        if (params.configAreas.value_or(params.kind->secondGenFamily) && params.size < kImageConfigArea2 + 0x1000)
            return UsageError(ctx, Text(IDS_MKIMAGE_TOO_SMALL));
        std::optional<std::vector<uint8_t>> image = BuildOsImage(params);
        // A failed build gives a usage error with no message of its own.
        if (!image) return UsageError(ctx);
        TrailerForm form = params.trailer;
        // Auto is resolved here only for the report line. params.trailer still passes Auto to
        // BuildOsImage.
        if (form == TrailerForm::Auto)
            form = KindCarriesTrailer(*params.kind, params.version) ? TrailerForm::Plain : TrailerForm::None;
        targets.push_back({OsFileName(*params.kind, params.version), std::move(*image), form});
        if (r.set) {
            // The rest of a complete folder: both loaders and every special loader.
            targets.push_back({"LOADER.UPD", BuildLoaderImage(kDefaultLoaderSize, r.seed), TrailerForm::None});
            // The loaders use seeds r.seed and r.seed + 1, and the special loaders below start at
            // r.seed + 1 too. With seed 1 that is 1, 2, then 2, 3 and so on, and uint32_t wraps at
            // 0xFFFFFFFF.
            targets.push_back({"LOADER.BIN", BuildLoaderImage(kDefaultLoaderSize, r.seed + 1), TrailerForm::None});
            uint32_t seed = r.seed;
            // Only kinds whose special loader repeats their own extension contribute a file here.
            for (const OsFileKind& k : kOsFileKinds)
                if (HasOwnSpecialLoader(k))
                    targets.push_back({k.specialLoader, BuildSpecialLoader(kDefaultSpecialSize, ++seed), TrailerForm::Plain});
        }
    }
    return WriteAll(folder, targets, r.force);
}

}  // namespace
}  // namespace tv

namespace {
// The options that take a value, ending in nullptr, handed to the command registration.
constexpr const char* kMkImageValueOptions[] = {"--loader", "--special", "--size", "--seed", "--trailer",
                                                "--date", "--out", nullptr};
}  // namespace

TV_CLI_COMMAND(mkimage, "mkimage", tv::IDS_MKIMAGE_SUMMARY, tv::IDS_MKIMAGE_USAGE, tv::RunMkImage, kMkImageValueOptions);
