/*
 * Opens a pseudo-terminal pair for the simulated adapter: the master is made raw and non-blocking,
 * the slave is opened and set raw at the starting rate, and a symlink to the slave may be placed
 * at a chosen path. Open calls Close first, so reopening releases earlier descriptors, and every
 * failing step calls Close while keeping errno for the caller. MakeLink swaps the link in through
 * a temporary name and rename, and Close removes it only while it still points at this slave.
 */
#include "pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <termios.h>

#include "tty_rate.h"

namespace lorvek::core {

Pty::~Pty() { Close(); }

bool Pty::Open(uint32_t initialBaud, const std::string& linkPath) {
    Close();
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        // errno is saved because the close and unlink calls inside Close may overwrite it.
        int e = errno;
        Close();
        errno = e;
        return false;
    }
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || tcgetattr(master_, &raw) != 0) {
        int e = errno;
        Close();
        errno = e;
        return false;
    }
    cfmakeraw(&raw);
    if (tcsetattr(master_, TCSANOW, &raw) != 0 || !SetTtyRaw(slave_, initialBaud) ||
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        int e = errno;
        Close();
        errno = e;
        return false;
    }
    if (!linkPath.empty() && !MakeLink(linkPath)) {
        int e = errno;
        Close();
        errno = e;
        return false;
    }
    return true;
}

bool Pty::MakeLink(const std::string& linkPath) {
    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        errno = EEXIST;  // a real file or device: never replaced
        return false;
    }
    // Made beside the target and renamed over it, so an old link is replaced in one step.
    std::string temp = linkPath + ".lorvek-sim." + std::to_string(getpid());
    // A leftover temporary link with the same process id would make symlink fail, so it is removed
    // first.
    unlink(temp.c_str());
    if (symlink(slavePath_.c_str(), temp.c_str()) != 0) return false;
    // Checked again after the temporary link exists, because a regular file may have appeared at
    // the path meanwhile, and rename would otherwise replace it.
    if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        unlink(temp.c_str());
        errno = EEXIST;
        return false;
    }
    if (rename(temp.c_str(), linkPath.c_str()) != 0) {
        int e = errno;
        unlink(temp.c_str());
        errno = e;
        return false;
    }
    linkPath_ = linkPath;
    return true;
}

void Pty::Close() {
    if (!linkPath_.empty()) {
        char target[256];
        // readlink writes no terminator, so one byte is kept free for it.
        ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            if (slavePath_ == target) unlink(linkPath_.c_str());
        }
        linkPath_.clear();
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    slave_ = master_ = -1;
    slavePath_.clear();
}

}  // namespace lorvek::core
