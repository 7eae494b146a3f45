/*
 * Builds synthetic OS files as deterministic bytes and writes them to disk. BuildOsImage checks
 * its params, fills the image with pseudo-random bytes seeded from the seed, the kind's index and
 * the version, and copies stamped configuration records into both areas when asked. It then writes
 * the version marker and appends the checksum trailer last, so the trailer covers everything
 * before it. The loader builders reuse the same filler with their own seed constants.
 * WriteFileAtomic stores any of these bytes through a temporary file and a rename.
 */
#include "osimage_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config_record.h"

namespace tv {

namespace {

constexpr int kTrailerLastUpdVersion = 172;  // .UPD files up to V1.72 carry the trailer

}  // namespace

std::string OsFileName(const OsFileKind& kind, int version) {
    char name[32];
    // Reducing modulo 1000 twice keeps any int, negatives included, in 0..999, so the name always
    // has three digits: -1 gives (-1 + 1000) % 1000 = 999.
    std::snprintf(name, sizeof name, "MPIV%03d%s", ((version % 1000) + 1000) % 1000, kind.extension);
    return name;
}

bool KindCarriesTrailer(const OsFileKind& kind, int version) {
    // Second-generation kinds always carry the trailer; other kinds carry it only up to version
    // 172.
    return kind.secondGenFamily || version <= kTrailerLastUpdVersion;
}

void FillPseudoRandom(uint8_t* out, size_t length, uint32_t seed) {
    // splitmix64: fast, and every seed gives a different stream.
    uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    // Each step yields 64 bits, stored low byte first across eight bytes. The inner bound stops at
    // length, so a shorter tail takes only the low bytes, and length zero writes nothing.
    for (size_t i = 0; i < length; i += 8) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (size_t k = 0; k < 8 && i + k < length; ++k) out[i + k] = static_cast<uint8_t>(z >> (8 * k));
    }
}

std::string MarkerVersion(int version) {
    char text[8];
    const int v = ((version % 1000) + 1000) % 1000;
    // For example, 178 gives "1.78" and 5 gives "0.05".
    std::snprintf(text, sizeof text, "%d.%02d", v / 100, v % 100);
    return text;
}

void PutVersionMarker(std::vector<uint8_t>& image, const char* marker, const std::string& version) {
    const std::string text = marker + version;
    // An image too short for marker plus version is left unchanged, with no error.
    if (image.size() < kImageMarkerAt + text.size()) return;
    std::copy(text.begin(), text.end(), image.begin() + kImageMarkerAt);
}

void AppendTrailer(std::vector<uint8_t>& file, bool xorForm) {
    // The sum runs over the content as it stands now, so any byte changed after this call no
    // longer matches the trailer.
    uint32_t sum = OsChecksum(file.data(), file.size());
    if (xorForm) sum ^= kOsChecksumXor;
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(sum >> (8 * i)));
}

std::optional<std::vector<uint8_t>> BuildOsImage(const OsImageParams& params, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<std::vector<uint8_t>> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!params.kind) return fail("no kind");
    if (params.version < 0 || params.version > 999) return fail("version must be 0..999");
    if (params.size == 0 || params.size > kMaxImageLength) return fail("size must be 1..0x80000");
    const bool config = params.configAreas.value_or(params.kind->secondGenFamily);
    // Area 2 sits at 0x7000, so a record there must fit inside the image.
    if (config && params.size < kImageConfigArea2 + kConfigRecordSize) return fail("configuration areas need size >= 0x8000");

    std::vector<uint8_t> file(params.size);
    // The kind's index comes from pointer difference, so kind must point into kOsFileKinds.
    const uint32_t kindNumber = static_cast<uint32_t>(params.kind - kOsFileKinds.data());
    // Mixing in the kind index and the version gives the same seed a different stream for each
    // kind and each version.
    FillPseudoRandom(file.data(), file.size(), params.seed ^ (kindNumber << 24) ^ static_cast<uint32_t>(params.version) << 12);
    if (config) {
        // Kinds of the first generation have no type index; they get a Draxel record.
        const int typeIndex = params.kind->modelCode < 0 ? 0 : params.kind->modelCode;
        std::optional<StampedAreas> areas = params.stampTime ? Stamp(typeIndex, *params.stampTime) : Stamp(typeIndex);
        if (!areas) return fail("no hardware type for this kind");
        std::copy(areas->area1.bytes.begin(), areas->area1.bytes.end(), file.begin() + kImageConfigArea1);
        std::copy(areas->area2.bytes.begin(), areas->area2.bytes.end(), file.begin() + kImageConfigArea2);
    }
    PutVersionMarker(file, kFirmwareMarker, MarkerVersion(params.version));
    TrailerForm form = params.trailer;
    if (form == TrailerForm::Auto) form = KindCarriesTrailer(*params.kind, params.version) ? TrailerForm::Plain : TrailerForm::None;
    // The trailer is appended after the requested size, so the file grows by four bytes.
    if (form != TrailerForm::None) AppendTrailer(file, form == TrailerForm::Xor);
    return file;
}

std::vector<uint8_t> BuildLoaderImage(size_t size, uint32_t seed) {
    std::vector<uint8_t> file(size);
    FillPseudoRandom(file.data(), file.size(), seed ^ 0x4C4F4144u);
    return file;
}

std::vector<uint8_t> BuildSpecialLoader(size_t size, uint32_t seed, TrailerForm form, const char* version) {
    std::vector<uint8_t> file(size);
    FillPseudoRandom(file.data(), file.size(), seed ^ 0x55524Cu);
    PutVersionMarker(file, kSpecialLoaderMarker, version);
    // Every form other than Xor, None included, gets the plain trailer.
    AppendTrailer(file, form == TrailerForm::Xor);
    return file;
}

bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    const std::string temp = path + ".tmp";
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(temp);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted before any data moved is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved so that close and unlink cannot replace the error that fail reports.
            int saved = errno;
            close(fd);
            unlink(temp.c_str());
            errno = saved;
            return fail(temp);
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        unlink(temp.c_str());
        return fail(temp);
    }
    // The temporary file lies in the same directory, so rename replaces path in one step, and
    // readers see either the old file or the whole new one.
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return fail(path);
    }
    return true;
}

}  // namespace tv
