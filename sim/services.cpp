// The adapter's services: what it answers to a request frame (by letter) and to a command
// (by code). Letters and codes that no service here takes are refused with NAK. The extra
// page's letters (F, D, C, A, T) are served in extra_side.cpp.
#include "adapter.h"
#include "codec.h"

namespace lorvek::core {

namespace {
constexpr size_t kRequestLength = 7;  // 01 "U" letter address32
constexpr uint8_t kLetterRestart = '!';  // restart telegram: into the loader
}

std::vector<uint8_t> VersionRecord(const Config& config, const std::string& version) {
    std::vector<uint8_t> record{kFrameStart, kFrameU};
    if (config.model == Model::Fennic) {
        record.push_back(kLetterVersion);
    } else {
        record.push_back(kLetterSecondGen);
        record.push_back(config.hardwareCode);
    }
    record.insert(record.end(), version.begin(), version.end());
    return record;
}

std::vector<uint8_t> ReadAnswer(Adapter& adapter, uint32_t address) {
    std::vector<uint8_t> answer{kFrameStart, kFrameU, kLetterRead,
                                static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    std::vector<uint8_t> data = ReadFlashView(adapter, address, kBlockSize);
    answer.insert(answer.end(), data.begin(), data.end());
    return answer;
}

bool ServeFrame(Adapter& adapter, const std::vector<uint8_t>& payload, FrameReply& out) {
    if (payload.size() < 3 || payload[0] != kFrameStart || payload[1] != kFrameU) return false;
    switch (payload[2]) {
    case kLetterVersion:
        out.accept = payload.size() == kRequestLength;
        if (out.accept) {
            std::lock_guard lock(adapter.controls().firmware.mutex);
            out.reply = VersionRecord(adapter.config(), adapter.controls().firmware.version);
        }
        return true;
    case kLetterRestart:
        out.accept = out.restart = payload.size() == kRequestLength;
        return true;
    case kLetterRead: {
        out.accept = payload.size() == kRequestLength;
        if (!out.accept) return true;
        uint32_t address = Address32(&payload[3]);
        adapter.lastReadAddress = address;
        out.reply = ReadAnswer(adapter, address);
        return true;
    }
    default:
        return ServeExtra(adapter, payload, out);
    }
}

CommandReply ServeCommand(Adapter& adapter, uint8_t code, uint32_t address,
                          const std::vector<uint8_t>& data) {
    CommandReply reply;
    switch (code) {
    case kCmdRead:
        reply.answer = CommandReply::Answer::Ack;
        reply.frame = EncodeCommand(code, address, adapter.memory().Read(address, kBlockSize));
        break;
    case kCmdWrite:
        if (adapter.memory().Write(address, data.data(), data.size())) {
            reply.answer = CommandReply::Answer::Ack;
        }
        break;
    case kCmdTest8:
    case kCmdTest16:
        reply.answer = CommandReply::Answer::Ack;
        reply.frame = EncodeCommand(code, address, data);
        break;
    case kCmdEnd:
        reply.answer = CommandReply::Answer::Ack;
        break;
    default:  // 2 (parameter block) and 32 (rate change) belong to the loader
        break;
    }
    return reply;
}

}  // namespace lorvek::core
