// One message on the monitor's bus, from its start condition to its stop,
// by whichever way the machine reaches the bus. The screens' messages meet
// here; below this the two ways part:
//
//   line level (the parallel-port adapter, the simulator): the byte layer of
//     ddcout.h on the line driver of lptport.h, every byte clocked out and
//     its acknowledge read, exactly as a message has always gone out;
//   message level (an I2C adapter the kernel drives, pc::message_bus()):
//     the whole message as one transfer to the address byte's 7-bit address
//     (0x6E/0x6F on the wire is 0x37), acknowledged when the transfer went
//     through. The lines are not in reach there.
//
// The bytes are the same either way: a frame is given whole, its address
// byte first, exactly as it goes on the wire.
#pragma once

#include <functional>

// Called after byte `index` of a frame went out (0 is the address byte), or
// after byte `index` of a block came in: on the line level while the
// transfer is held between two bytes, on the message level once the
// transfer is over, byte by byte in order.
using ByteDone = std::function<void(int index)>;

// Sends `frame[0..count)`: the address byte (even: write), then the rest.
// A frame of the address alone is a presence check. Acknowledge result:
// 0 = every byte acknowledged (the transfer went through), 1 = not.
int send_frame(const unsigned char* frame, int count, const ByteDone& sent = {});

// Sends `frame` as send_frame does, once the monitor acknowledges its
// address: while it does not (a monitor still storing the last block), the
// transfer ends after the address with a stop and is tried again after
// kEepromPollPauseMs, for up to `wait_ms`; then the frame goes out whole all
// the same. On the message level, where a transfer that fails does not say
// at which byte, the whole message is tried again. A monitor that answers at
// once sees the frame exactly as send_frame sends it. `sent` is told of the
// bytes of the attempt that goes out whole only.
int send_frame_when_heard(const unsigned char* frame, int count, unsigned wait_ms,
                          const ByteDone& sent = {});

// Reads `count` bytes at the address byte `address` (odd: read), every one
// acknowledged by the master but the last. A byte the monitor did not send
// reads 0xFF, as the released data line reads on the line level. Acknowledge
// result of the address byte (message level: of the transfer).
int read_block(unsigned char address, unsigned char* bytes, int count, const ByteDone& got = {});
