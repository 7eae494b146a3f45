// The record of every byte on the line, both ways (thread-safe).
#pragma once

#include <mutex>
#include <vector>

#include "lorvek_sim.h"

namespace lorvek::core {

class TranscriptLog {
public:
    void Add(const TranscriptByte& b);
    std::vector<TranscriptByte> Snapshot() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<TranscriptByte> bytes_;
};

}  // namespace lorvek::core
