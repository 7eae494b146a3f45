/*
 * Finds, versions, checks and loads the adapter's operating-system files. The kind table picks an
 * extension pattern from the adapter facts, the search lists matching regular files in byte-wise
 * order, and the newest name is stored in ctx.osPath. CheckUpdateAllowed compares the file's
 * version number with the adapter's and can run that search first. LoadOsImages then reads three
 * files in a fixed order: the loader, the stored main file and the special loader. It verifies the
 * 32-bit sums and writes the three images into the context only when all three succeed.
 */
#include "osfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "strings.h"
#include "toolapp.h"
#include "view.h"

namespace tv {

// Row 0 is the only first-generation row and has no special loader. Rows 1 to 8 are reached as
// modelCode + 1 or kindIndex + 1, so model code 1 selects .UPM and kind index 0 selects .UP2. The
// .UPP and .UP5 rows share "mpiurl.up2" with .UP2.
const std::array<OsFileKind, 9> kOsFileKinds = {{
    {".UPD", "MPIV*.UPD", "Fennic", false, -1, nullptr, 1},
    {".UP2", "MPIV*.UP2", "Draxel", true, 0, "mpiurl.up2", 2},
    {".UPM", "MPIV*.UPM", "Modrix", true, 1, "mpiurl.upm", 3},
    {".UPP", "MPIV*.UPP", "Pelcor", true, 2, "mpiurl.up2", 5},
    {".UPL", "MPIV*.UPL", "Lanvor", true, 3, "mpiurl.upl", 6},
    {".UPS", "MPIV*.UPS", "Ketrel", true, 4, "mpiurl.ups", 7},
    {".UPT", "MPIV*.UPT", "Telvar", true, 5, "mpiurl.upt", 4},
    {".UP5", "MPIV*.UP5", "Quintra", true, 6, "mpiurl.up2", 9},
    {".UP7", "MPIV*.UP7", "Tekkon", true, 7, "mpiurl.up7", 8},
}};

namespace {

// Starting candidate of the newest-file search. A name must end in three characters greater than
// "000" to replace it.
constexpr const char* kPlaceholderName = "mpiv000";
// Bar-separated patterns for LegacyPatternMatches. The trailing bar leaves an empty last pattern,
// which ends the scan.
constexpr const char* kLegacyList = "?095|?096|?097|?098|?099|?101|?109|?115|?138|";
constexpr const char* kLoaderUpd = "LOADER.UPD";
constexpr const char* kLoaderBin = "LOADER.BIN";
constexpr const char* kLoaderThreshold = "V1.72";  // newer OS files use LOADER.UPD; older .UPD carry a trailer

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII-only comparison: bytes outside A–Z are compared unchanged.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Only '/' counts as a separator. A path without one is all name.
std::string_view FileNameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension includes its dot and comes from the name part only, so a dot in a folder name is
// never taken. A name without a dot gives an empty view, which matches no table row.
std::string_view ExtensionOf(std::string_view path) {
    std::string_view name = FileNameOf(path);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Byte-wise comparison of the first five characters of two version texts (shorter texts padded with NUL).
int CompareVersionText(std::string_view a, std::string_view b) {
    // Example: "V1.80" against "V1.72" differs at index 3 ('8' > '7') and gives 1. Equal texts
    // give 0.
    for (size_t i = 0; i < 5; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Adds a '/' only when the folder lacks one, so "BS/" and "BS" both join to "BS/x".
std::string JoinPath(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    if (folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

// Missing also covers a name that is not a regular file.
enum class ReadResult { Ok, Missing, TooLarge, Damaged };

// Reads a whole regular file of at most maxBytes bytes (the stored path resolved by FindRealPath).
ReadResult ReadFileBounded(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) {
    // Each failure return leaves out empty, so callers never see partial data.
    out.clear();
    std::optional<std::string> real = FindRealPath(path);
    if (!real) return ReadResult::Missing;
    int fd = open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO of that name must not block
    if (fd < 0) return ReadResult::Missing;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadResult::Missing;
    }
    // A size above maxBytes is refused before any buffer is allocated.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        return ReadResult::TooLarge;
    }
    // Read up to one byte more than fstat told: a file that grew since is caught as well.
    out.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    ReadResult result = ReadResult::Ok;
    // Stops at end of file (n == 0), on a read error, or once size + 1 bytes are in.
    while (got < out.size()) {
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        // A read interrupted by a signal is retried and is not treated as damage.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = ReadResult::Damaged;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Receiving the extra byte means the file is longer than fstat reported. It is then treated as
    // too large, not truncated.
    if (result == ReadResult::Ok && got > static_cast<size_t>(st.st_size)) result = ReadResult::TooLarge;
    if (result != ReadResult::Ok) {
        out.clear();
        return result;
    }
    // Trims the spare byte. A file that shrank keeps only the bytes actually read.
    out.resize(got);
    out.shrink_to_fit();
    return ReadResult::Ok;
}

// Little-endian: bytes 01 02 03 04 give 0x04030201. The caller must provide four readable bytes.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void ShowError(View& view, std::string_view text) { view.Message(text, "", Icon::Stop, Buttons::Ok); }

// Shows the not-found text twice: as status text and as a modal message.
void ShowNotFound(UpdateContext& ctx, View& view, const std::string& name) {
    std::string text = TextF(IDS_OS_FILE_NOT_FOUND, name.c_str());
    ctx.StatusText(view, text);
    ShowError(view, text);
}

// The log line is only logged. The user sees the generic defect text.
void ShowDefect(UpdateContext& ctx, View& view, std::string_view logLine) {
    ctx.LogText(logLine);
    ShowError(view, Text(IDS_OS_DEFECT));
}

}  // namespace

// ---- Kinds --------------------------------------------------------------------------------------

const OsFileKind& OsKindForModel(uint8_t modelCode) {
    // Codes 1..7 map to rows 2..8, for example 7 gives .UP7. Code 0 and any larger code fall back
    // to row 1, .UP2.
    return modelCode >= 1 && modelCode <= 7 ? kOsFileKinds[modelCode + 1u] : kOsFileKinds[1];
}

const OsFileKind& OsKindForAdapter(bool secondGenFamily, uint8_t modelCode) {
    // Without the second-generation flag the model code is ignored.
    return secondGenFamily ? OsKindForModel(modelCode) : kFennicKind;
}

const OsFileKind& OsKindForIndex(int kindIndex) {
    // Any index outside 0..7, including -1, gives the first-generation row.
    return kindIndex >= 0 && kindIndex <= 7 ? kOsFileKinds[static_cast<size_t>(kindIndex) + 1] : kFennicKind;
}

// Checks each row in table order against the last extension, ignoring ASCII case.
const OsFileKind* OsKindOfPath(std::string_view path) {
    std::string_view ext = ExtensionOf(path);
    for (const OsFileKind& k : kOsFileKinds) {
        if (EqualsNoCase(ext, k.extension)) return &k;
    }
    return nullptr;
}

const char* SpecialLoaderName(bool secondGenFamily, uint8_t modelCode) {
    // Without the second-generation flag it takes row 1's loader, not row 0's null pointer.
    return secondGenFamily ? OsKindForModel(modelCode).specialLoader : kOsFileKinds[1].specialLoader;
}

// ---- Folder and names ---------------------------------------------------------------------------

std::string OsDirectory() { return App().OsFolder(); }

// The true argument is passed through to the application unchanged.
std::string ResolveOsPath(std::string_view fileName) { return App().ProgramFilePath(std::string(fileName), true); }

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

// "/x/a.b.c" gives "a.b". Only the last extension is removed.
std::string BaseName(std::string_view path) {
    std::string_view name = FileNameOf(path);
    size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Example: "mpiv172.up2" against "MPIV*.UP2": the '*' first matches nothing and then retries,
// growing one character at a time, until ".up2" lines up with ".UP2".
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Iterative wildcard match with backtracking to the last '*'.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    // Each mismatch after a '*' restarts one name character later, so the loop always ends.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Lets the last '*' swallow one more name character and retries the rest of the
            // pattern.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars may match an empty rest, so "MPIV*" matches "MPIV".
    return p == pattern.size();
}

namespace {

// Names of the regular files of a folder that the predicate takes, sorted byte-wise.
template <class Pred>
std::vector<std::string> ListFiles(const std::string& folder, Pred takes) {
    std::vector<std::string> out;
    // An empty folder means the current directory. JoinPath below then uses the bare name for
    // stat.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        // The predicate runs first, so stat is called only for names it takes.
        if (!takes(std::string_view(e->d_name))) continue;
        struct stat st {};
        // stat follows links, so a link to a regular file is listed. Folders and entries that fail
        // stat are dropped.
        if (stat(JoinPath(folder, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.emplace_back(e->d_name);
    }
    closedir(dir);
    // Sorting gives a fixed order, on which the tie rules of NewestOfNames depend.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<std::string> ListMatchingFiles(const std::string& folder, std::string_view pattern) {
    // The pattern view is captured by value and must outlive the call.
    return ListFiles(folder, [pattern](std::string_view name) { return MatchesPattern(name, pattern); });
}

// An empty name, as for a path ending in '/', gives nullopt.
std::optional<std::string> FindRealPath(std::string_view path) {
    const std::string_view name = FileNameOf(path);
    if (name.empty()) return std::nullopt;
    // The folder keeps its trailing '/', so folder + name below needs no separator.
    const std::string folder(path.substr(0, path.size() - name.size()));
    std::optional<std::string> real = ChooseAmongCaseVariants(
        ListFiles(folder, [name](std::string_view entry) { return EqualsNoCase(entry, name); }));
    if (!real) return std::nullopt;
    return folder + *real;
}

// ---- Newest-file search -------------------------------------------------------------------------

bool ReplacesCandidate(std::string_view name, std::string_view candidate) {
    // A candidate shorter than three characters is replaced by any name.
    if (candidate.size() < 3) return true;
    // Only the third-last character must be a digit. The other two are compared as bytes.
    if (name.size() < 3 || !IsDigit(name[name.size() - 3])) return false;
    // Compares only the last three characters as bytes. "MPIV179" beats "mpiv172" because "179" >
    // "172", and a longer prefix does not matter.
    return name.substr(name.size() - 3) > candidate.substr(candidate.size() - 3);
}

std::optional<std::string> NewestOfNames(const std::vector<std::string>& names) {
    // Each replacement raises the bar, so the result is the first name in sorted order with the
    // largest three-character suffix.
    std::string candidate = kPlaceholderName;
    std::optional<std::string> winner;
    for (const std::string& name : names) {
        std::string base = BaseName(name);
        // The base name is compared, but the full name with extension is returned.
        if (ReplacesCandidate(base, candidate)) {
            candidate = base;
            winner = name;
        }
    }
    return winner;
}

std::optional<std::string> ChooseAmongCaseVariants(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::optional<std::string> newest = NewestOfNames(names);
    // Falls back to the byte-wise first name when no variant beats the placeholder.
    return newest ? newest : names.front();
}

std::optional<std::string> FindNewestOsFile(UpdateContext& ctx, View& view) {
    ctx.StatusText(view, Text(IDS_OS_SEARCHING));
    // The kind comes from the adapter facts as they stand now. VersionFromIdentifier may change
    // them later.
    const OsFileKind& kind = OsKindForAdapter(ctx.secondGenFamily, ctx.modelCode);
    const std::string folder = OsDirectory();
    // An empty or unreadable folder gives an empty list, which ends below as "none found".
    std::vector<std::string> names = ListMatchingFiles(folder, kind.pattern);
    for (size_t i = 0; i < names.size(); ++i) ctx.StatusText(view, Text(IDS_OS_SEARCHING));
    // No file at all, or only names that never beat the placeholder: no usable file.
    std::optional<std::string> winner = NewestOfNames(names);
    if (!winner) {
        ctx.osPath.clear();
        ctx.StatusText(view, Text(IDS_OS_NONE));
        ShowError(view, Text(IDS_OS_NONE));
        return std::nullopt;
    }
    // Only the name is lower-cased. The folder from OsDirectory is kept as given.
    ctx.osPath = folder + ToLowerAscii(*winner);
    // Example: "/p/BS/mpiv172.up2" gives base "mpiv172" and the version text "V1.72".
    ctx.ShowFileVersion(view, VersionText(BaseName(ctx.osPath)));
    return ctx.osPath;
}

std::optional<std::string> FindNewestOsFileByIndex(int kindIndex, const std::string& folder) {
    // Unlike FindNewestOsFile, this returns only the name and changes no context or view.
    return NewestOfNames(ListMatchingFiles(folder, OsKindForIndex(kindIndex).pattern));
}

std::string ProductionVersionText(std::string_view fileName) {
    size_t n = fileName.size();
    if (n < 8) return kUnknownVersion;
    // Positions count from the end of the whole name, so the four-character extension is skipped.
    std::string text{fileName[n - 8], fileName[n - 7], '.', fileName[n - 6], fileName[n - 5]};
    return ToUpperAscii(text);
}

std::string NewestVersionText(int kindIndex, const std::string& folder) {
    std::optional<std::string> name = FindNewestOsFileByIndex(kindIndex, folder);
    // With no usable file this returns the same unknown text as a short name.
    return name ? ProductionVersionText(*name) : std::string(kUnknownVersion);
}

std::string NewestVersionText(int kindIndex) { return NewestVersionText(kindIndex, OsDirectory()); }

// ---- Version texts ------------------------------------------------------------------------------

std::string VersionText(std::string_view identifier) {
    std::string s(identifier);
    // For an "h" identifier the second character is blanked so it cannot be read as a version
    // digit.
    if (!s.empty() && s[0] == 'h' && s.size() >= 2) s[1] = ' ';
    // Cuts at the first NUL. When there is none, npos keeps the full size.
    s.resize(std::min(s.size(), s.find('\0')));
    // Fewer than four characters give the unknown text, as does an empty identifier.
    if (s.size() < 4) return kUnknownVersion;
    std::string t = s.substr(s.size() - 4);
    // Example "MPIV172": t = "V172". Neither 'V' nor 'M' is a digit, so t becomes "1172", then
    // "1.72", and the result is "V1.72".
    if (!IsDigit(t[0]) && !IsDigit(s[0])) t[0] = t[1];
    t[1] = '.';
    return "V" + t;
}

std::string VersionFromIdentifier(UpdateContext& ctx, std::string_view identifier) {
    const char first = identifier.empty() ? '\0' : identifier[0];
    // Sets the facts before VersionText, which only reads the identifier.
    if (first == 'h') {
        ctx.secondGenFamily = true;
        ctx.blockProtocol = true;
        ctx.modelCode = 0;
        ctx.hardwareCode = identifier.size() >= 2 ? identifier[1] : '\0';
    }
    // The text keeps its first NUL cut inside VersionText, so bytes after a NUL never change it.
    std::string version = VersionText(identifier);
    // 'H' clears the hardware code, while 'h' takes the second character.
    if (first == 'H') {
        ctx.secondGenFamily = true;
        ctx.modelCode = 0;
        ctx.hardwareCode = '\0';
    } else if (first != 'm' && first != 'h') {
        // 'm' and 'h' keep the family flag as it is. Any other first byte, including an empty
        // identifier, clears it.
        ctx.secondGenFamily = false;
    }
    return version;
}

namespace {
// Out of range or non-digit positions count 0, so a short text gives a smaller number and never
// fails.
int DigitAt(std::string_view text, size_t i) { return i < text.size() && IsDigit(text[i]) ? text[i] - '0' : 0; }
}  // namespace

int VersionNumber(std::string_view versionText) {
    // "V1.72" gives 1*100 + 7*10 + 2 = 172. The unknown text, with no digits, gives 0.
    return DigitAt(versionText, 1) * 100 + DigitAt(versionText, 3) * 10 + DigitAt(versionText, 4);
}

int VersionFieldNumber(std::string_view field) {
    return DigitAt(field, 0) * 100 + DigitAt(field, 2) * 10 + DigitAt(field, 3);
}

namespace {
// Example "?095" on "V0.95": '?' skips 'V', '0' matches, the '.' is skipped before '9' matches,
// then '5' matches, so the result is true.
bool LegacyPatternMatches(std::string_view pattern, std::string_view text) {
    size_t pos = 0;
    for (char c : pattern) {
        if (c == '?') {
            // '?' consumes only a non-digit and otherwise consumes nothing.
            if (pos < text.size() && !IsDigit(text[pos])) ++pos;
            continue;
        }
        // A dot in the text is skipped before each literal character, so patterns carry no dots.
        if (pos < text.size() && text[pos] == '.') ++pos;
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
    }
    return true;
}
}  // namespace

bool IsLegacyVersion(std::string_view versionText) {
    // Checked first and outside the list, since it contains no digits.
    if (versionText == "V..LC") return true;
    std::string_view list = kLegacyList;
    while (!list.empty()) {
        size_t bar = list.find('|');
        std::string_view pattern = list.substr(0, bar);
        // Stops at the empty pattern left by the final bar.
        if (pattern.empty()) break;
        if (LegacyPatternMatches(pattern, versionText)) return true;
        if (bar == std::string_view::npos) break;
        list.remove_prefix(bar + 1);
    }
    return false;
}

// ---- Update check -------------------------------------------------------------------------------

bool CheckUpdateAllowed(UpdateContext& ctx, View& view) {
    // Upper-casing makes the reply comparisons below ignore case.
    const std::string raw = ToUpperAscii(ctx.rawAdapterVersion);
    // This reply refuses the update before any file search.
    if (raw == "V..LC") {
        ctx.LogText("Im Vantric ist RFC1006 konfiguriert => Update dann nicht möglich!!1");
        ShowError(view, Text(IDS_OS_RFC1006));
        return false;
    }
    // A fresh run searches before the adapter's kind is known and a wrong kind is dropped later:
    // without a file now, search the adapter's own kind instead of refusing a needed update.
    if (ctx.osPath.empty() && !FindNewestOsFile(ctx, view)) return false;
    // The option or the "V..RL" reply allows the update once a file is stored, without comparing
    // versions.
    if (App().HasOption("-NOBSCHECK") || raw == "V..RL") return true;
    // Both sides become numbers through VersionNumber, for example file "V1.72" gives 172.
    const int fileNumber = VersionNumber(VersionText(BaseName(ctx.osPath)));
    const int adapterNumber = VersionNumber(raw);
    // Only a strictly older adapter is updated. Adapter V1.70 (170) with file V1.72 (172) passes,
    // and equal versions are refused.
    if (adapterNumber < fileNumber) return true;
    ctx.LogText("BS zu alt löschen kabel nict möglich");
    ShowError(view, Text(IDS_OS_NOT_NEEDED));
    return false;
}

// ---- Images -------------------------------------------------------------------------------------

uint32_t OsChecksum(const uint8_t* image, size_t length) {
    // Arithmetic wraps modulo 2^32. The bytes 01 02 03 give 3 + 6 = 9.
    uint32_t sum = static_cast<uint32_t>(length);
    for (size_t i = 0; i < length; ++i) sum += image[i];
    return sum;
}

bool OsChecksumMatches(const uint8_t* image, size_t length, uint32_t trailer) {
    const uint32_t s = OsChecksum(image, length);
    // Accepts either form of the trailer value.
    return trailer == s || trailer == (s ^ kOsChecksumXor);
}

bool MainFileHasTrailer(const OsFileKind* fileKind, std::string_view fileVersion, bool secondGenFamily) {
    // A null kind falls back to the adapter's own family.
    const bool firstGenKind = fileKind ? !fileKind->secondGenFamily : !secondGenFamily;
    if (!firstGenKind) return true;
    // A first-generation file without the second-generation flag carries it up to V1.72. "V1.72"
    // gives 0 (trailer) and "V1.80" gives 1 (none).
    return !secondGenFamily && CompareVersionText(fileVersion, kLoaderThreshold) <= 0;
}

std::vector<uint8_t> MakeImageBuffer(const uint8_t* bytes, size_t length, size_t minimum) {
    // 300 bytes give 256 + 128 = 384, and exactly 256 bytes also give 384: one full block always
    // follows the data, before the minimum is applied.
    const size_t size = std::max(minimum, length / kBlockSize * kBlockSize + kBlockSize);
    // Bytes past the data stay 0xFF.
    std::vector<uint8_t> image(size, 0xFF);
    std::copy(bytes, bytes + length, image.begin());
    return image;
}

namespace {

bool LoadAll(UpdateContext& ctx, View& view) {
    // The version comes from the stored name, not from the file contents.
    const std::string fileVersion = VersionText(BaseName(ctx.osPath));
    std::vector<uint8_t> raw;

    // Loader
    const std::string loaderName =
        CompareVersionText(fileVersion, kLoaderThreshold) >= 0 || ctx.secondGenFamily ? kLoaderUpd : kLoaderBin;
    // At "V1.72" and above, or for any second-generation adapter, it reads LOADER.UPD, otherwise
    // LOADER.BIN. The loader has no trailer check.
    switch (ReadFileBounded(ResolveOsPath(loaderName), kMaxOsFileLength, raw)) {
        case ReadResult::Missing: ShowNotFound(ctx, view, loaderName); return false;
        case ReadResult::TooLarge: ShowDefect(ctx, view, "Loaderdatei zu gross"); return false;
        case ReadResult::Damaged: ShowDefect(ctx, view, "Loaderdatei nicht lesbar"); return false;
        case ReadResult::Ok: break;
    }
    // A file read as Ok may still be empty, and an empty loader is refused.
    if (raw.empty()) {
        ShowDefect(ctx, view, "Loaderdatei leer");
        return false;
    }
    // The loader image has its own minimum, smaller than that of the program images.
    std::vector<uint8_t> loader = MakeImageBuffer(raw.data(), raw.size(), kMinLoaderImage);
    ctx.StatusText(view, Text(IDS_OS_LOADING));

    // Main program
    const bool trailer = MainFileHasTrailer(OsKindOfPath(ctx.osPath), fileVersion, ctx.secondGenFamily);
    // The same raw buffer is reused for each read. Each read clears it first.
    switch (ReadFileBounded(ctx.osPath, kMaxOsFileLength, raw)) {
        case ReadResult::Missing: ShowNotFound(ctx, view, ctx.osPath); return false;
        case ReadResult::TooLarge: ShowDefect(ctx, view, "BS-Datei zu gross"); return false;
        case ReadResult::Damaged: ShowDefect(ctx, view, "BS-Datei nicht lesbar"); return false;
        case ReadResult::Ok: break;
    }
    // Without a trailer, all bytes of the file go into the image.
    size_t length = raw.size();
    // The sum covers the bytes before the trailer, and the trailer itself is read little-endian
    // from the last four bytes.
    if (trailer) {
        // A file without room for one image byte and the trailer cannot carry a valid sum.
        if (raw.size() <= kOsTrailerSize ||
            !OsChecksumMatches(raw.data(), raw.size() - kOsTrailerSize, ReadLe32(raw.data() + raw.size() - kOsTrailerSize))) {
            ShowDefect(ctx, view, "ChecksummeBS fehlerhaft1");
            return false;
        }
        // The trailer is stripped so it is not written as image data.
        length -= kOsTrailerSize;
    } else if (length == 0) {
        ShowDefect(ctx, view, "BS-Datei leer");
        return false;
    }
    std::vector<uint8_t> mainProgram = MakeImageBuffer(raw.data(), length, kMinProgramImage);

    // Checked only after both files have been read and verified. This refusal also leaves the
    // context images empty.
    if (ctx.largeFlashHardware && !ctx.secondGenFamily && CompareVersionText(fileVersion, kLoaderThreshold) < 0) {
        ShowDefect(ctx, view, "Fennic mit BS kleiner 1.72 und HW 2MBFlash => Abbruch");
        return false;
    }

    // Special loader
    ctx.StatusText(view, Text(IDS_OS_LOADING));
    const std::string specialName = SpecialLoaderName(ctx.secondGenFamily, ctx.modelCode);
    // Too large and damaged files share one message with a bad sum.
    switch (ReadFileBounded(ResolveOsPath(specialName), kMaxOsFileLength, raw)) {
        case ReadResult::Missing: ShowNotFound(ctx, view, specialName); return false;
        case ReadResult::TooLarge:
        case ReadResult::Damaged: ShowDefect(ctx, view, "Checksumme BS falsch2"); return false;
        case ReadResult::Ok: break;
    }
    // Unlike the main file, the special loader must always carry a valid trailer.
    if (raw.size() <= kOsTrailerSize ||
        !OsChecksumMatches(raw.data(), raw.size() - kOsTrailerSize, ReadLe32(raw.data() + raw.size() - kOsTrailerSize))) {
        ShowDefect(ctx, view, "Checksumme BS falsch2");
        return false;
    }
    // The special loader uses the same minimum as the main program.
    std::vector<uint8_t> special = MakeImageBuffer(raw.data(), raw.size() - kOsTrailerSize, kMinProgramImage);

    ctx.StatusText(view, Text(IDS_OS_LOADING));
    // The context is written only here, so any earlier return leaves the images empty.
    ctx.loaderImage = std::move(loader);
    ctx.mainProgramImage = std::move(mainProgram);
    ctx.specialLoaderImage = std::move(special);
    return true;
}

void ClearImages(UpdateContext& ctx) {
    ctx.loaderImage = {};
    ctx.mainProgramImage = {};
    ctx.specialLoaderImage = {};
}

}  // namespace

bool LoadOsImages(UpdateContext& ctx, View& view) {
    // Clears first so that a failed load never leaves older images behind.
    ClearImages(ctx);
    try {
        return LoadAll(ctx, view);
    } catch (const std::bad_alloc&) {
        // An allocation failure inside LoadAll can leave nothing partly moved, but the images are
        // cleared again anyway.
        ClearImages(ctx);
        return false;
    }
}

// ---- Manual choice ------------------------------------------------------------------------------

int PreselectedFilter(bool secondGenFamily, uint8_t modelCode) {
    // Gives the 1-based filter position of the row chosen by the adapter facts.
    return OsKindForAdapter(secondGenFamily, modelCode).filterIndex;
}

void ChooseOsFileManually(UpdateContext& ctx, View& view, Point click, Rect leftPicture, bool versionCheckEnabled) {
    // The gates run in order: version check, access code, then the click position. Failing any one
    // returns silently.
    if (!versionCheckEnabled) return;
    // A cancelled prompt gives nullopt and ends the choice.
    std::optional<std::string> code = view.AskText(Text(IDS_OS_PASSWORD_CAPTION), Text(IDS_OS_PASSWORD_PROMPT), true);
    if (!code || *code != kOsChoiceAccessCode) return;
    // The code is asked before the position is checked, so a wrong click still shows the prompt.
    if (!leftPicture.Contains(click)) return;

    FileRequest request;
    request.filter = Text(IDS_OS_FILTER);
    request.directory = OsDirectory();
    // Offers the file on disk whose name matches the stored path, or the stored path itself when
    // none matches.
    request.fileName = FindRealPath(ctx.osPath).value_or(ctx.osPath);
    request.defaultExt = "UP?";
    request.filterIndex = PreselectedFilter(ctx.secondGenFamily, ctx.modelCode);
    std::optional<std::string> chosen = view.ChooseFile(request);
    if (!chosen) return;

    const std::string_view chosenName = FileNameOf(*chosen);
    // Lower-cases only the name and keeps the folder as chosen, matching the rule for a stored
    // name.
    const std::string path = chosen->substr(0, chosen->size() - chosenName.size()) + ToLowerAscii(chosenName);
    const std::string ext(ExtensionOf(path));
    const OsFileKind* chosenKind = OsKindOfPath(path);
    // Kinds are compared by row address. An unknown extension gives nullptr, which always differs
    // from the own kind and so needs -BSCHANGE.
    const OsFileKind& ownKind = OsKindForAdapter(ctx.secondGenFamily, ctx.modelCode);
    // The view returns the path only; the filter that lists a file is the one of its extension.
    if (chosenKind != &ownKind && !App().HasOption("-BSCHANGE")) {
        ctx.LogText("BSCHANGE not allowed");
        ShowError(view, Text(IDS_OS_NOT_FOR_DEVICE));
        return;
    }
    // With this option the adapter facts follow the chosen file's kind. An unknown kind leaves
    // them unchanged.
    if (App().HasOption("-NOBSCHECK")) {
        if (chosenKind) {
            // The first-generation row's -1 model code is never cast. Model code 0 is used
            // instead.
            ctx.secondGenFamily = chosenKind->secondGenFamily;
            ctx.modelCode = chosenKind->secondGenFamily ? static_cast<uint8_t>(chosenKind->modelCode) : 0;
        }
    } else {
        static constexpr std::string_view kSecondGenExtensions[] = {".up2", ".up7", ".up5", ".upm", ".upt",
                                                                    ".upp", ".upl", ".upu", ".ups"};
        // The extension comes from the lower-cased path, so ".UP2" on disk matches ".up2" here.
        const bool secondGenFile =
            std::find(std::begin(kSecondGenExtensions), std::end(kSecondGenExtensions), ext) != std::end(kSecondGenExtensions);
        if (!ctx.secondGenFamily && secondGenFile) {
            ctx.LogText("Fennic Kabel aber ein BS für Draxel Derivate ausgewählt");
            ShowError(view, Text(IDS_OS_WRONG_FOR_FENNIC));
            return;
        }
        // A first-generation adapter with an unknown extension passes both checks.
        if (ctx.secondGenFamily && ext == ".upd") {
            ctx.LogText("Draxel Kabel aber ein BS für Fennic ausgewählt");
            ShowError(view, Text(IDS_OS_WRONG_FOR_DRAXEL));
            return;
        }
    }
    // The stored path is replaced only after every check has passed.
    ctx.osPath = path;
    ctx.ShowFileVersion(view, VersionText(BaseName(path)));
}

}  // namespace tv
