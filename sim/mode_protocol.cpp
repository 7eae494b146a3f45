// The adapter in its protocol: handshaked frames and telegrams (first byte STX), the command
// exchange (first byte a command code), block writes (when they are expected).
//
// Telling the framings apart, by the first byte of an exchange:
//   block writes expected -> a block write frame, whatever the byte;
//   STX                   -> the handshake (command code 2 is the same byte: the handshake wins;
//                            the command is taken in modes without the handshake);
//   4, 8, 16, 32, 64, 128 -> the command exchange;
//   anything else         -> not the start of an exchange; dropped.
#include "adapter.h"
#include "codec.h"

namespace lorvek::core {

namespace {

class ProtocolMode : public Mode {
public:
    const char* Name() const override { return "protocol"; }
    uint32_t ListenBaud(const Adapter& adapter) const override { return adapter.ProtocolBaud(); }

    void OnByte(Adapter& a, uint8_t byte) override {
        if (a.controls().expectBlockWrites) {
            BlockWrite(a, byte);
        } else if (byte == kStx) {
            Handshake(a);
        } else if (IsCommandCode(byte)) {
            Command(a, byte);
        }
    }

    void OnIdle(Adapter& a) override {
        std::vector<uint8_t> payload;
        if (a.TakeOutgoing(payload)) a.SendFrame(payload);
    }

private:
    static void Handshake(Adapter& a) {
        Line& line = a.line();
        if (a.controls().collideNextStx.exchange(false)) {
            line.SendByte(kStx);
            a.SendFrame(ReadAnswer(a, a.lastReadAddress), true);
            return;
        }
        line.SendByte(kDle);
        std::vector<uint8_t> payload;
        switch (a.ReceiveFrame(payload)) {
        case Adapter::FrameIn::Stopped: return;
        case Adapter::FrameIn::Timeout: a.NakAfterTimeout(); return;  // also the lone STX
        case Adapter::FrameIn::TooLong:
            line.Drain(a.ReceiveTimeoutUs());
            line.SendByte(kNak);
            return;
        case Adapter::FrameIn::BadCheck:
        case Adapter::FrameIn::Malformed: line.SendByte(kNak); return;
        case Adapter::FrameIn::Good: break;
        }
        a.NoteReceived(payload);
        if (a.controls().TakeNak()) {
            line.SendByte(kNak);
            return;
        }
        FrameReply reply = Serve(a, payload);
        if (!reply.accept) {
            line.SendByte(kNak);
            return;
        }
        line.SendByte(kDle);
        if (!reply.reply.empty()) {
            if (a.controls().extra.overlapNextAnswer.exchange(false)) {
                SendOverlappedAnswer(a, reply.reply);
            } else {
                a.SendFrame(reply.reply);
            }
        }
        if (reply.restart) {
            a.SwitchMode(a.config().model == Model::Fennic ? MakeFennicLoaderMode('V', false)
                                                           : MakeLoaderMode(LoaderKind::Update, false));
        }
    }

    // Built-in services first, then the telegram handler. A request of a letter that nothing
    // serves is refused; any other telegram is taken.
    static FrameReply Serve(Adapter& a, const std::vector<uint8_t>& payload) {
        FrameReply reply;
        if (ServeFrame(a, payload, reply)) return reply;
        TelegramHandler handler;
        {
            std::lock_guard lock(a.controls().mutex);
            handler = a.controls().handler;
        }
        if (handler) {
            reply.accept = handler(payload, reply.reply);
            if (!reply.accept) reply.reply.clear();
            return reply;
        }
        bool isRequest = payload.size() >= 3 && payload[0] == kFrameStart && payload[1] == kFrameU;
        reply.accept = !isRequest;
        return reply;
    }

    static void Command(Adapter& a, uint8_t code) {
        Line& line = a.line();
        const size_t length = CommandFrameLength(code);
        std::vector<uint8_t> frame(length);
        frame[0] = code;
        if (!a.ReadBytes(frame.data() + 1, length - 1)) {
            a.NakAfterTimeout();
            return;
        }
        if (Sum16(frame.data(), length - 2) != Word16(&frame[length - 2]) || a.controls().TakeNak()) {
            line.SendByte(kNak);
            return;
        }
        std::vector<uint8_t> data(frame.begin() + 4, frame.end() - 2);
        CommandReply reply = ServeCommand(a, code, Address24(&frame[1]), data);
        switch (reply.answer) {
        case CommandReply::Answer::None: return;
        case CommandReply::Answer::Nak: line.SendByte(kNak); return;
        case CommandReply::Answer::Ack: break;
        }
        line.SendByte(kAck);
        if (reply.frame.empty()) return;
        if (a.controls().corruptNextCheck.exchange(false)) reply.frame.back() ^= kCorruptCheckMask;
        line.Send(reply.frame);
        // The program confirms the answer frame with ACK or refuses it with NAK (and then
        // repeats the whole command).
        uint8_t b;
        if (line.ReadByte(b, a.AnswerTimeoutUs()) == Line::Read::Byte && b != kAck && b != kNak) {
            line.Unread(b);
        }
    }

    static void BlockWrite(Adapter& a, uint8_t first) {
        Line& line = a.line();
        uint8_t frame[kBlockWriteLength];
        frame[0] = first;
        if (!a.ReadBytes(frame + 1, kBlockWriteLength - 1)) {
            a.NakAfterTimeout();
            return;
        }
        const uint8_t* data = frame + 3;
        bool good = Sum16(data, kBlockSize) == Word16(frame + 3 + kBlockSize) &&
                    !a.controls().TakeNak() &&
                    a.memory().Write(Address24(frame), data, kBlockSize);
        line.SendByte(good ? kAck : kNak);
    }
};

}  // namespace

std::unique_ptr<Mode> MakeProtocolMode() { return std::make_unique<ProtocolMode>(); }

}  // namespace lorvek::core
