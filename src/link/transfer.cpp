#include "link/transfer.h"

#include <cstdint>

#include "link/iic.h"
#include "link/timing.h"
#include "platform/pc.h"

namespace {

// The 7-bit address the kernel takes for an address byte.
unsigned seven_bit(unsigned char address_byte) { return address_byte >> 1; }

// The message level: the whole frame as one transfer.
pc::TransferStatus write_message(const unsigned char* frame, int count) {
    return pc::i2c_write(seven_bit(frame[0]), frame + 1, static_cast<std::size_t>(count - 1));
}

// The rest of a frame whose address byte is out (acknowledge result
// `missed`), on the line level or after a message, and what the caller is
// told.
int frame_done(const unsigned char* frame, int count, const ByteDone& sent, int missed) {
    if (pc::message_bus()) {
        if (sent)
            for (int i = 0; i < count; ++i) sent(i);
        return missed;
    }
    if (sent) sent(0);
    for (int i = 1; i < count; ++i) {
        missed |= IIC_SEND(frame[i]);
        if (sent) sent(i);
    }
    IIC_STOP();
    return missed ? 1 : 0;
}

}  // namespace

int send_frame(const unsigned char* frame, int count, const ByteDone& sent) {
    return send_frame_when_heard(frame, count, 0, sent);
}

int send_frame_when_heard(const unsigned char* frame, int count, unsigned wait_ms,
                          const ByteDone& sent) {
    const std::uint64_t start = pc::milliseconds();
    for (;;) {
        const bool last = pc::milliseconds() - start >= wait_ms;
        if (pc::message_bus()) {
            pc::TransferStatus status = write_message(frame, count);
            if (status != pc::TransferStatus::Nack || last)
                return frame_done(frame, count, sent, status == pc::TransferStatus::Ok ? 0 : 1);
        } else {
            int missed = IIC_START(frame[0]);
            if (missed == 0 || last) return frame_done(frame, count, sent, missed);
            IIC_STOP();
        }
        pc::delay(link_timing::kEepromPollPauseMs);
    }
}

int read_block(unsigned char address, unsigned char* bytes, int count, const ByteDone& got) {
    if (pc::message_bus()) {
        pc::TransferStatus status =
            pc::i2c_read(seven_bit(address), bytes, static_cast<std::size_t>(count));
        if (status != pc::TransferStatus::Ok)
            for (int i = 0; i < count; ++i) bytes[i] = 0xFF;
        if (got)
            for (int i = 0; i < count; ++i) got(i);
        return status == pc::TransferStatus::Ok ? 0 : 1;
    }
    int result = IIC_START(address);
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(IIC_READ(i == count - 1));
        if (got) got(i);
    }
    IIC_STOP();
    return result;
}
