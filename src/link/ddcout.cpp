#include "link/ddcout.h"

#include "ddc/protocol.h"
#include "link/frame.h"
#include "link/lptport.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "platform/pc.h"

int IIC_START(unsigned char SlaveAddr) {
    SDA_HI();
    SCL_HI();
    Delay();
    SDA_LO();  // SDA falls while SCL is high: the start condition
    Delay();
    SCL_LO();
    return IIC_SEND(SlaveAddr);
}

int IIC_SEND(int data) {
    for (int mask = 0x80; mask != 0; mask >>= 1) {
        if (data & mask)
            SDA_HI();
        else
            SDA_LO();
        Delay();
        SCL_HI();
        Delay();
        SCL_LO();
    }
    SDA_HI();  // the receiver answers on SDA during the ninth clock
    Delay();
    SCL_HI();
    int ack = getSDA();
    Delay();
    SCL_LO();
    Delay();
    return ack;
}

int IIC_RECEIVE() {
    int value = 0;
    for (int mask = 0x80; mask != 0; mask >>= 1) {
        SCL_HI();
        Delay();
        if (getSDA() == 1) value |= mask;
        SCL_LO();
        Delay();
    }
    return value;
}

int IIC_READ(int last) {
    SDA_HI();  // the sender drives SDA
    int value = IIC_RECEIVE();
    if (last)
        SDA_HI();  // not acknowledged: the read ends here
    else
        SDA_LO();  // acknowledged: one more byte wanted
    Delay();
    SCL_HI();
    Delay();
    SCL_LO();
    Delay();
    SDA_HI();
    Delay();
    return value;
}

void IIC_STOP() {
    SCL_LO();
    SDA_LO();
    Delay();
    SCL_HI();
    Delay();
    SDA_HI();  // SDA rises while SCL is high: the stop condition
}

int IIC_RECOVER() {
    SDA_HI();
    for (int pulse = 0; pulse < link_timing::kRecoveryClocks; ++pulse) {
        SCL_LO();
        Delay();
        SCL_HI();
        Delay();
        if (getSCL() == 0) return 0;
        if (getSDA() == 1) {
            IIC_STOP();
            return 1;
        }
    }
    return 0;
}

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
