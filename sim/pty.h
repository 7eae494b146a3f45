// The pseudo-terminal the adapter lives on: the master side for the adapter, an own descriptor
// of the slave to read the program's line rate, and an optional symlink to the slave.
#pragma once

#include <cstdint>
#include <string>

namespace lorvek::core {

class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Opens both sides in raw mode, the slave at initialBaud; links linkPath (if not empty) to
    // the slave, replacing a symlink there but never any other file. False with errno set.
    bool Open(uint32_t initialBaud, const std::string& linkPath);
    void Close();  // also removes the link if it still points at this slave

    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }

private:
    bool MakeLink(const std::string& linkPath);

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace lorvek::core
