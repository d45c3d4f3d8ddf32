// How one transfer on a message-level bus ended (see MessageBus in
// outward.h and the message services of pc.h).
#pragma once

namespace pc {

enum class TransferStatus {
    Ok,           // every byte went over and was acknowledged
    Nack,         // not acknowledged: nobody at the address, or a byte refused
    Timeout,      // a line stayed low past the adapter's limit (a clock held low)
    BusError,     // arbitration lost, the bus busy, a protocol error
    Unsupported,  // the adapter cannot make this transfer
    Failed,       // anything else: the device went away, the system refused
};

}  // namespace pc
