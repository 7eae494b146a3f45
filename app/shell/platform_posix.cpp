// POSIX side of the shell: executable folder, file names, shared libraries, sockets, processes, errno.
#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "platform.h"

extern char** environ;

namespace tv {

// Sorts errno into three classes for the callers; EWOULDBLOCK also counts as access denied.
SysError ClassifyError(int err) {
    switch (err) {
    case 0: return SysError::None;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK: return SysError::AccessDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO: return SysError::Missing;
    default: return SysError::Other;
    }
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
SysError LastSystemError() { return ClassifyError(errno); }

namespace platform {

std::string ExecutableFolder() {
    std::vector<char> buf(4096);
    // readlink writes no terminating NUL and cuts long paths, so n gives the length. Failure, or a
    // system without /proc, falls back to "./".
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "./";
    std::string path(buf.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

namespace {
// (The system's strcasecmp header is shadowed by the string table's strings.h.)
bool SameNoCase(const char* a, const char* b) {
    // Compares byte by byte after tolower; the strings match only if both end at the same point.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}
}  // namespace

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
    std::string exact = folder + name;
    // An exact name is checked first so that it wins. Otherwise the first case-insensitive match
    // in readdir order is taken.
    if (access(exact.c_str(), F_OK) == 0) return exact;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    // If the folder can't be read, the exact path is returned even though it does not exist.
    if (!dir) return exact;
    std::string found;
    while (dirent* e = readdir(dir)) {
        if (SameNoCase(e->d_name, name.c_str())) {
            found = folder + e->d_name;
            break;
        }
    }
    closedir(dir);
    return found.empty() ? exact : found;
}

bool IsUsableFile(const std::string& path) {
    struct stat st;
    // Directories and other non-regular entries count as unusable even when they are accessible.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path.c_str(), R_OK) == 0 || access(path.c_str(), W_OK) == 0;
}

void* LoadLibrary(const std::string& path, std::string* error) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror may return null, hence the fixed text.
    if (!h && error) {
        const char* e = dlerror();
        *error = e ? e : "dlopen failed";
    }
    return h;
}

void* FindSymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void FreeLibrary(void* library) {
    if (library) dlclose(library);
}

int StartSockets() {
    // The socket only probes whether the system allows one and is closed at once.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    close(s);
    return 0;
}

namespace {

// Process start results as the Windows process start reports them: >= 32 started, else failed.
constexpr int kStarted = 33;
// Callers treat a result of 32 or more as started, so 2 always reads as a failure.
constexpr int kNotStarted = 2;

// Starts argv[0] (searched in PATH) in its own session without waiting for it; a thread reaps it.
int SpawnDetached(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return kNotStarted;
    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers; the strings in args outlive the call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session detaches the viewer from the shell's terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return kNotStarted;
    // The detached thread waits for the child so that a finished viewer does not stay a zombie;
    // the thread lives as long as the child.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return kStarted;
}

// "code -w" -> {"code", "-w"}: a viewer setting may carry arguments.
std::vector<std::string> SplitWords(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    // Splits on whitespace only, with no quoting, so a quoted path containing blanks is split
    // apart.
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class PosixLauncher : public Launcher {
public:
    // Tries the viewers in turn: $VISUAL, $EDITOR, xdg-open; the first that starts wins.
    int OpenTextFile(const std::string& path) override {
        int rc = kNotStarted;
        for (const char* var : {"VISUAL", "EDITOR"}) {
            const char* v = std::getenv(var);
            // An unset or empty variable is skipped, and a viewer that fails to start falls
            // through to the next one.
            if (!v || !*v) continue;
            std::vector<std::string> args = SplitWords(v);
            args.push_back(path);
            if ((rc = SpawnDetached(args)) >= 32) return rc;
        }
        // When every viewer fails, the result of xdg-open is what the caller gets.
        return SpawnDetached({"xdg-open", path});
    }
    // The command goes through /bin/sh, so shell syntax in it is interpreted.
    int Run(const std::string& command) override { return SpawnDetached({"/bin/sh", "-c", command}); }
};

}  // namespace

std::unique_ptr<Launcher> MakeDefaultLauncher() { return std::make_unique<PosixLauncher>(); }

}  // namespace platform
}  // namespace tv
