// The keyboard: one queue of 16-bit key values behind both the BIOS services
// and console input.
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

int bioskey(int command) {
    Machine& m = machine();
    switch (command) {
        case 0:
            return m.take_key();
        case 1: {
            // The queue never holds a key value of 0, so 0 can mean that none waits; the key stays
            // queued for command 0.
            auto key = m.peek_key(false);
            return key ? *key : 0;
        }
        default:
            return 0;
    }
}

int getch() {
    Machine& m = machine();
    if (m.pending_scan) {
        int scan = *m.pending_scan;
        m.pending_scan.reset();
        // The key's place in the buffer passes from pending_scan to this flag until the next
        // take_key.
        m.extended_in_hand = true;
        return scan;
    }
    std::uint16_t key = m.take_key();
    int ascii = key & 0xFF;
    // Up, 0x4800, gives 0 now and 72 on the next call.
    if (ascii == 0) m.pending_scan = static_cast<std::uint8_t>(key >> 8);
    return ascii;
}

int kbhit() {
    Machine& m = machine();
    // The scan code still owed counts as a waiting key.
    if (m.pending_scan) return 1;
    return m.peek_key(false) ? 1 : 0;
}

bool keyboard_attended() { return machine().devices().keys->attended(); }
bool take_keys_through_esc() { return machine().take_keys_through_esc(); }

}  // namespace pc
