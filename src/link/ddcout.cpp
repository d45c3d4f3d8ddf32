#include "link/ddcout.h"

#include "ddc/protocol.h"
#include "link/frame.h"
#include "link/iic.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "platform/pc.h"

int presence_chk() {
    int r = send_frame(&ddc::kMonitorAddress, 1);  // the address alone
    pc::delay(link_timing::kMessagePauseMs);
    return r;
}

// On the message level the adapter sends a message whole or stops at the
// first byte not acknowledged: the frame goes out complete, its checksum the
// XOR of all seven bytes before it (what the line level sends when all of
// them were acknowledged), and it counts as acknowledged when the transfer
// went through.
static int set_vcp_message(const Frame& frame) {
    int r = send_frame(frame.bytes, frame.count);
    pc::delay(link_timing::kMessagePauseMs);
    return r == 0 ? 1 : 0;
}

int set_vcp(unsigned char vcp, unsigned char vcp_val) {
    const Frame frame = vcp_frame(vcp, vcp_val);
    if (pc::message_bus()) return set_vcp_message(frame);
    // Each byte enters the checksum only when its own send was
    // acknowledged; the checksum sent is that one, not the frame's.
    const int last = frame.count - 1;
    int count = 0;
    unsigned char checksum = 0;
    if (IIC_START(frame.bytes[0]) == 0) {
        checksum = frame.bytes[0];
        ++count;
    }
    for (int i = 1; i < last; ++i)
        if (IIC_SEND(frame.bytes[i]) == 0) {
            checksum ^= frame.bytes[i];
            ++count;
        }
    if (IIC_SEND(checksum) == 0) ++count;
    IIC_STOP();
    pc::delay(link_timing::kMessagePauseMs);
    return count == frame.count ? 1 : 0;
}
