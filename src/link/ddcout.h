// The monitor's command messages on the byte layer (iic.h), sent by
// whichever way the machine reaches the bus (transfer.h).
#pragma once

// Start, the monitor's address, stop, 5 ms. 0 = the monitor answered, 1 = not.
int presence_chk();
// Sends the set-control message 6E 50 84 03 vcp 00 vcp_val checksum; the
// checksum takes only acknowledged bytes. 1 = all eight acknowledged, else 0.
// On a message-level bus (transfer.h) the message goes as one transfer with
// the full checksum, and 1 means the transfer went through.
int set_vcp(unsigned char vcp, unsigned char vcp_val);
