// Files written completely or not at all, and the memory dumps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config_access.h"
#include "link.h"
#include "platform.h"
#include "portlin.h"
#include "strings.h"
#include "toolapp.h"
#include "view.h"

namespace tv {
namespace {

// Writes files through a temporary sibling that is fsynced and then renamed or hard-linked into
// place, so the target is either unchanged or holds the whole new file, and dumps adapter memory
// into such files. AtomicFile needs a fixed order: Open creates the temp file, Write appends and
// latches any error, Commit fsyncs, closes and publishes it, and Discard (also run by the
// destructor and by a new Open) removes whatever was not published. DumpMemory asks the user for a
// hex range and hands it to DumpMemoryRange, which checks the link's version record, reads the
// range block by block with retries and commits the file. DumpLoaderMemory does the same over a
// loader's block reader, without dialogs.
constexpr int kUniqueNameLimit = 99;

// Directory part of a path: "." when there is no slash, "/" for a file directly under the root,
// e.g. "/a/b.bin" gives "/a".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Fsyncs the containing folder so the rename or link that published the file is also flushed; a
// folder that cannot be opened is skipped silently.
void SyncFolder(const std::string& path) {
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    close(dir);
}

void Error(View& view, const std::string& text) { view.Message(text, "", Icon::Stop, Buttons::Ok); }

// Accepts 1 to 8 hex digits of either case, the most that fit 32 bits; anything longer or any
// other character gives nullopt, e.g. "1F00" gives 0x1F00.
std::optional<uint32_t> ParseHex(std::string_view text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

// Spaces and tabs are stripped at both ends, CR and LF only at the end.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// The helper program's path in the program folder (found case-insensitively), or "".
std::string FindHelper() {
    const std::string path = platform::FindFileNoCase(App().ProgramFolder(), kDumpHelperName);
    // Only an executable file counts; a path that was not found also fails access() and gives "".
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

}  // namespace

// The four version characters of a version record, after "V" or after "h" and its extra byte.
bool IsRfc1006Record(const uint8_t* record) {
    const size_t at = record[2] == kAnnounceH ? 4 : 3;
    return std::memcmp(record + at, "P.LC", 4) == 0;
}

// ---- AtomicFile ------------------------------------------------------------------------------------

AtomicFile::~AtomicFile() { Discard(); }

// An earlier temp file is dropped first, so reopening never leaks one. mkostemp fills in the six X
// in place, which is why the pattern is copied into a writable NUL-terminated buffer. The mode is
// set explicitly because mkostemp creates the file as 0600.
bool AtomicFile::Open(const std::string& path) {
    Discard();
    path_ = path;
    std::string pattern = path + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temp_ = name.data();
    fchmod(fd_, 0644);
    failed_ = false;
    return true;
}

// Loops because write() may take fewer bytes than asked; EINTR retries, any other error sets
// failed_, which makes every later Write and Commit fail.
bool AtomicFile::Write(const uint8_t* bytes, size_t length) {
    if (fd_ < 0 || failed_) return false;
    while (length > 0) {
        const ssize_t n = write(fd_, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Replace renames over the target. Unique hard-links the temp file to the first free name and then
// drops the temp name, so the data lives on under the new link. On failure errno holds the cause.
bool AtomicFile::Commit(Mode mode) {
    if (fd_ < 0) return false;
    bool ok = !failed_ && fsync(fd_) == 0;
    // close runs even after a failed fsync so the descriptor is never left open; its result is
    // combined afterwards so short-circuiting cannot skip it.
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok && mode == Mode::Replace) {
        ok = rename(temp_.c_str(), path_.c_str()) == 0;
    } else if (ok) {
        // link() refuses an existing name: a file already there is never replaced.
        const size_t dot = path_.rfind('.');
        // The extension is the text from the last dot only if no slash follows it, so
        // "dir.v2/file" has none; "/d/x.bin" gives stem "/d/x" and ext ".bin".
        const bool hasExt = dot != std::string::npos && path_.find('/', dot) == std::string::npos;
        const std::string stem = hasExt ? path_.substr(0, dot) : path_, ext = hasExt ? path_.substr(dot) : "";
        ok = false;
        // Tries the path itself, then "x-1.bin" up to "x-99.bin"; only EEXIST moves on, any other
        // link error stops at once. path_ becomes the name actually used, which Path() reports.
        for (int n = 0; n <= kUniqueNameLimit && !ok; ++n) {
            const std::string candidate = n == 0 ? path_ : stem + "-" + std::to_string(n) + ext;
            if (link(temp_.c_str(), candidate.c_str()) == 0) {
                ok = true;
                path_ = candidate;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    // In Unique mode the temp name is removed even on success, since the new link holds the data;
    // errno is saved around unlink so callers still see the original cause.
    if (!ok || mode == Mode::Unique) {
        const int err = errno;
        unlink(temp_.c_str());
        errno = err;
    }
    temp_.clear();
    if (ok) SyncFolder(path_);
    return ok;
}

void AtomicFile::Discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

// Returns the name the bytes ended up under (in Unique mode possibly with a -n suffix) or "" on
// any failure; on failure the destructor removes the temp file.
std::string WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t length, AtomicFile::Mode mode) {
    AtomicFile file;
    if (file.Open(path) && file.Write(bytes, length) && file.Commit(mode)) return file.Path();
    return {};
}

// ---- Dumps ---------------------------------------------------------------------------------------------

std::optional<std::pair<uint32_t, uint32_t>> ParseDumpRange(std::string_view text, uint32_t defFirst, uint32_t defEnd) {
    // Blank input takes the defaults. Otherwise two hex numbers split at the first '-', ',' or
    // space are needed and the exclusive end must be above first: "100-200" gives 0x100..0x200,
    // while "200-100" or "100" give nullopt.
    text = Trim(text);
    if (text.empty()) return std::make_pair(defFirst, defEnd);
    const size_t sep = text.find_first_of("-, ");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::optional<uint32_t> first = ParseHex(Trim(text.substr(0, sep)));
    const std::optional<uint32_t> end = ParseHex(Trim(text.substr(sep + 1)));
    if (!first || !end || *end <= *first) return std::nullopt;
    return std::make_pair(*first, *end);
}

bool DumpMemory(View& view, uint32_t flashOffset, DumpResult* result) {
    const uint32_t defFirst = kDumpDefaultFirst + flashOffset, defEnd = kDumpDefaultEnd + flashOffset;
    // An unparsable answer shows an error and asks again; only a cancelled prompt leaves without a
    // dump.
    for (;;) {
        const std::optional<std::string> answer =
            view.AskText(Text(IDS_CFA_DUMP_CAPTION),
                         TextF(IDS_CFA_DUMP_PROMPT, static_cast<unsigned long>(defFirst), static_cast<unsigned long>(defEnd)),
                         false);
        if (!answer) return false;
        if (const auto range = ParseDumpRange(*answer, defFirst, defEnd))
            return DumpMemoryRange(view, range->first, range->second, App().ProgramFilePath(kDumpFileName, false), result);
        Error(view, TextF(IDS_CFA_DUMP_RANGE_BAD, answer->c_str()));
    }
}

// Every failure shows its own message and returns false; the AtomicFile destructor then discards
// the partial temp file, so the target path never gets a half-written dump.
bool DumpMemoryRange(View& view, uint32_t first, uint32_t end, const std::string& path, DumpResult* result) {
    AtomicFile file;
    if (!file.Open(path)) {
        Error(view, TextF(IDS_CFA_DUMP_CREATE_FAILED, path.c_str()));
        return false;
    }
    // 8 data bits, odd parity, 1 stop bit; any result other than 1 is a failure.
    if (App().OpenLinkPort(kLinkBaud, 8, 'O', 1) != 1) {
        Error(view, Text(IDS_CFA_PORT_OPEN_FAILED));
        return false;
    }
    uint8_t record[16] = {};
    if (LinkReadVersion(record) != 1) {
        Error(view, Text(IDS_CFA_VERSION_UNREADABLE));
        return false;
    }
    // A version record with "P.LC" in its version characters stops the dump before any memory is
    // read.
    if (IsRfc1006Record(record)) {
        Error(view, Text(IDS_CFA_RFC1006));
        return false;
    }
    uint8_t block[kAccessBlock];
    // The 64-bit counter cannot wrap past 0xFFFFFFFF back to a low address. Whole blocks are
    // always read, so a range that is not a block multiple is extended to the next block boundary.
    for (uint64_t a = first; a < end; a += kAccessBlock) {
        const uint32_t address = static_cast<uint32_t>(a);
        view.SetText(kAccessStatusControl, TextF(IDS_CFA_DUMP_BLOCK, static_cast<unsigned long>(address)));
        // Pumping lets the dialog handle input, so a cancel is noticed between blocks.
        view.Pump();
        if (view.CancelRequested()) return false;
        bool read = false;
        // At most kDumpReadAttempts reads per block, pausing only before the retries.
        for (int attempt = 0; attempt < kDumpReadAttempts && !read; ++attempt) {
            if (attempt > 0) ComDelay(kDumpRetryPauseMs);
            read = ReadMemoryBlock(address, block);
        }
        if (!read) {
            Error(view, Text(IDS_CFA_DUMP_READ_FAILED));
            return false;
        }
        if (!file.Write(block, kAccessBlock)) {
            Error(view, TextF(IDS_CFA_DUMP_WRITE_FAILED, path.c_str()));
            return false;
        }
    }
    if (!file.Commit()) {
        Error(view, TextF(IDS_CFA_DUMP_WRITE_FAILED, path.c_str()));
        return false;
    }
    if (result) result->path = path;
    view.Message(Text(IDS_CFA_DUMP_DONE), "", Icon::Information, Buttons::Ok);
    const std::string helper = FindHelper();
    // The helper counts as started only when the launcher returns 32 or more; a missing helper or
    // launcher still leaves the dump successful.
    if (!helper.empty() && App().launcher && App().launcher->Run(helper) >= 32 && result) result->helperStarted = true;
    App().OpenLinkPort(kLinkBaud, 8, 'O', 1);
    return true;
}

bool DumpLoaderMemory(LoaderBlockIo& io, uint32_t first, uint32_t length, const std::string& path,
                      const std::function<void(uint32_t)>& progress) {
    AtomicFile file;
    if (!file.Open(path)) return false;
    uint8_t block[kAccessBlock];
    // off advances in whole blocks, so length is rounded up to a block multiple; progress receives
    // the address just past each block. A failed read or write returns at once and the destructor
    // discards the temp file.
    for (uint32_t off = 0; off < length; off += kAccessBlock) {
        if (!io.ReadBlock(first + off, block) || !file.Write(block, kAccessBlock)) return false;
        if (progress) progress(first + off + kAccessBlock);
    }
    return file.Commit();
}

}  // namespace tv
