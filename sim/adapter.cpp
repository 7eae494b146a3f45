/*
 * Runs the simulated adapter's main loop and the exchange steps that every mode shares. Run waits
 * for a byte at the current mode's listening rate and passes the byte, or a time-out, to the mode.
 * The mode then uses ReceiveFrame, SendFrame, ReadBytes, AwaitDle and NakAfterTimeout to finish
 * the exchange. A switch made through SwitchMode takes effect only at the top of the loop, so each
 * exchange ends in the mode that began it.
 */
#include "adapter.h"

#include "codec.h"
#include "sim_time.h"

namespace lorvek::core {

namespace {
// Sends of one frame: the first and the repeats after a NAK.
constexpr int kMaxFrameSends = 4;
}  // namespace

// Decrements nakFrames only while it is positive. A failed compare-exchange reloads n and tries
// again, so concurrent takers cannot push the count below zero. Example: with 2 left, two calls
// return true and the third returns false.
bool Controls::TakeNak() {
    int n = nakFrames.load();
    while (n > 0) {
        if (nakFrames.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

Adapter::Adapter(const Config& config, Line& line, MemoryModel& memory, Controls& controls)
    : config_(config), line_(line), memory_(memory), controls_(controls),
      protocolBaud_(config.baud) {
    mode_ = config.bootLoader    ? MakeLoaderMode(LoaderKind::Boot, false)
            : config.sleepBaud ? MakeSleepMode()
                               : MakeProtocolMode();
    modeName_ = mode_->Name();
}

int64_t Adapter::ReceiveTimeoutUs() const { return ScaledUs(config_.receiveTimeoutMs); }
int64_t Adapter::AnswerTimeoutUs() const { return ScaledUs(config_.answerTimeoutMs); }

void Adapter::Run() {
    for (;;) {
        if (pendingMode_) mode_ = std::move(pendingMode_);
        line_.SetListenBaud(mode_->ListenBaud(*this));
        if (!controls_.silent) mode_->OnIdle(*this);
        // OnIdle may itself request a switch. Looping back applies it and sets the new mode's
        // listening rate before any byte is read.
        if (pendingMode_) continue;
        uint8_t byte;
        switch (line_.ReadByte(byte, mode_->IdleTimeoutUs(*this), true)) {
        case Line::Read::Stopped: return;
        // While silent, the mode gets no callbacks: bytes are read and dropped, and nothing is
        // answered.
        case Line::Read::Byte:
            if (!controls_.silent) mode_->OnByte(*this, byte);
            break;
        case Line::Read::Timeout:
            if (!controls_.silent) mode_->OnTimeout(*this);
            break;
        default: break;
        }
        // Checked after every step, so a stop that arrives during an exchange ends the loop even
        // though the read returned a byte or a time-out.
        if (line_.Stopping()) return;
    }
}

bool Adapter::ReadBytes(uint8_t* out, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (line_.ReadByte(out[i], ReceiveTimeoutUs()) != Line::Read::Byte) return false;
    }
    return true;
}

void Adapter::NakAfterTimeout() {
    if (!controls_.neverNak && !line_.Stopping()) line_.SendByte(kNak);
}

// A fresh decoder for each call, so no state carries over from an earlier frame. Any read result
// other than a byte or a stop ends the frame as Timeout.
Adapter::FrameIn Adapter::ReceiveFrame(std::vector<uint8_t>& payload) {
    FrameDecoder decoder;
    for (;;) {
        uint8_t b;
        switch (line_.ReadByte(b, ReceiveTimeoutUs())) {
        case Line::Read::Byte: break;
        case Line::Read::Stopped: return FrameIn::Stopped;
        default: return FrameIn::Timeout;
        }
        switch (decoder.Push(b)) {
        case FrameDecoder::Status::More: continue;
        // payload is written only for a good frame. On every other result the caller's vector
        // keeps its old contents.
        case FrameDecoder::Status::Good: payload = decoder.Payload(); return FrameIn::Good;
        case FrameDecoder::Status::BadCheck: return FrameIn::BadCheck;
        case FrameDecoder::Status::Malformed: return FrameIn::Malformed;
        case FrameDecoder::Status::TooLong: return FrameIn::TooLong;
        }
    }
}

bool Adapter::AwaitDle(int64_t deadlineUs) {
    // Anything else is dropped: an STX of the program here is a collision, which the program
    // resolves by yielding (it answers DLE).
    for (;;) {
        // The time left is recomputed before each read, so bytes that are dropped do not stretch
        // the wait past the deadline.
        int64_t left = deadlineUs - NowUs();
        if (left <= 0) return false;
        uint8_t b;
        if (line_.ReadByte(b, left) != Line::Read::Byte) return false;
        if (b == kDle) return true;
    }
}

bool Adapter::SendFrame(const std::vector<uint8_t>& payload, bool stxAlreadySent) {
    for (int send = 0; send < kMaxFrameSends; ++send) {
        if ((send > 0 || !stxAlreadySent) && !line_.SendByte(kStx)) return false;
        if (!AwaitDle(NowUs() + AnswerTimeoutUs())) return false;
        // Encoded anew on each try. The corrupt-check fault clears itself through exchange, so it
        // spoils only one send and the repeat goes out with a correct check.
        std::vector<uint8_t> frame = EncodeFrame(payload);
        if (controls_.corruptNextCheck.exchange(false)) frame.back() ^= kCorruptCheckMask;
        if (!line_.Send(frame)) return false;
        uint8_t b;
        if (line_.ReadByte(b, AnswerTimeoutUs()) != Line::Read::Byte) return false;
        if (b == kDle) return true;
        if (b != kNak) {
            line_.Unread(b);  // not an answer to the frame: the start of the next exchange
            return false;
        }
    }
    return false;
}

void Adapter::NoteReceived(const std::vector<uint8_t>& payload) {
    std::lock_guard lock(controls_.mutex);
    controls_.received.push_back(payload);
}

bool Adapter::TakeOutgoing(std::vector<uint8_t>& payload) {
    std::lock_guard lock(controls_.mutex);
    if (controls_.outgoing.empty()) return false;
    payload = std::move(controls_.outgoing.front());
    controls_.outgoing.pop_front();
    return true;
}

}  // namespace lorvek::core
