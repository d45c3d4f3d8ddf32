// The outward interfaces of the machine: what the PC's hardware becomes here.
// Each has a real implementation (terminal/, bus/, clock.cpp) and a test double
// (tests/support/). Nothing of the system sees these; it talks to pc.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ddc/edid.h"
#include "platform/transfer_status.h"

namespace pc {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kVideoBytes = kColumns * kRows * 2;

// What a presenter is shown: the 4000 bytes of the text segment in use and
// the shared cursor.
struct ScreenImage {
    const std::uint8_t* cells = nullptr;  // kVideoBytes: character, attribute, ...
    int cursor_column = 0;                // 0-based
    int cursor_row = 0;                   // 0-based
    bool cursor_visible = true;
    bool monochrome = false;  // mode 7: attributes mean underline/intensity/reverse
};

// The display. The machine asks it for the BIOS video mode, tells it once
// when the screen comes into use and shows it the image whenever the program
// is about to wait.
class Presenter {
public:
    virtual ~Presenter() = default;
    // The BIOS video mode this display amounts to: 3 (colour 80x25),
    // 7 (monochrome 80x25), or another number for a display the program
    // refuses. Must not change the terminal.
    virtual int video_mode() = 0;
    // The screen comes into use (the first access to video or the console).
    virtual void begin() = 0;
    // Show the image; a presenter may keep what it showed last and send only
    // what changed.
    virtual void present(const ScreenImage& image) = 0;
};

// Where keys come from: 16-bit PC key values, scan code in the high byte,
// ASCII in the low byte.
class KeySource {
public:
    virtual ~KeySource() = default;
    // Waits at most `timeout` for a key (std::nullopt: for as long as it
    // takes) and returns it, or nothing when none came in time. Nothing to a
    // wait without a limit: no key can ever come (a source without keys).
    virtual std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) = 0;
    // Someone may type here; false for a keyboard nobody types on (a machine
    // without a terminal), where a question can have no answer.
    virtual bool attended() const { return true; }
    // A key typed by now, without waiting, while the program does something
    // else: what the PC's keyboard interrupt would have put into its buffer.
    // A source whose keys are typed only as the program reads them (a
    // script) gives nothing here.
    virtual std::optional<std::uint16_t> typed_meanwhile() {
        return next_key(std::chrono::milliseconds(0));
    }
};

// Time. The program uses a monotonic real clock; tests a virtual one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::microseconds now() const = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The PC speaker.
class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void sound(unsigned hertz) = 0;
    virtual void nosound() = 0;
};

// The parallel port behind LPT1: the simulated adapter with its monitor, or a
// real port. Register offsets from the port's base: 0 data, 1 status,
// 2 control.
class PortBackend {
public:
    virtual ~PortBackend() = default;
    // The word the BIOS keeps at 0040:0008: LPT1's base address, 0 if none.
    // It does not change while the backend lives: the machine asks once.
    virtual std::uint16_t lpt1_base() = 0;
    virtual std::uint8_t read(unsigned offset) = 0;
    virtual void write(unsigned offset, std::uint8_t value) = 0;
    // A pause of at least `us` microseconds between two port accesses of the
    // bus driver. A real port waits on the monotonic clock; the simulated
    // bus only counts it on its own timeline.
    virtual void pause(std::chrono::microseconds us) = 0;
    // The time on the bus's own timeline (a real port's monotonic clock, the
    // simulated bus's), for the line driver's waits that are bounded in time
    // as well as by a count. A backend without a timeline has none: those
    // waits are then bounded by their count alone.
    virtual std::optional<std::chrono::nanoseconds> timeline() { return std::nullopt; }
    // A word of the system's on what the bus just carried (an exchange tried
    // again, and which try answered), for whoever watches the bus; by
    // default nobody.
    virtual void note(std::string_view /*text*/) {}
};

// The monitor's bus a message at a time: an I2C adapter that the operating
// system drives (Linux i2c-dev: a graphics card's DDC channel, a USB I2C
// adapter). The lines are out of reach; each call is one transfer from its
// start condition to its stop. Addresses are 7-bit: the monitor's 0x6E/0x6F
// on the wire is 0x37 here.
class MessageBus {
public:
    virtual ~MessageBus() = default;
    // Start, `address` with the write bit, the `count` bytes, stop. With
    // `count` 0 only the address goes out: a presence check.
    virtual TransferStatus write(std::uint8_t address, const std::uint8_t* bytes,
                                 std::size_t count) = 0;
    // Start, `address` with the read bit, `count` bytes into `bytes` (the
    // master acknowledges each but the last), stop. On failure `bytes` holds
    // nothing of use.
    virtual TransferStatus read(std::uint8_t address, std::uint8_t* bytes, std::size_t count) = 0;
    // The bus is the program's from hold() to the let_go() that matches it:
    // an exchange of several messages (a request and its reply, an EEPROM
    // block write with its read-back) that another program on the same bus
    // must not come between. Calls nest. False when the bus could not be had
    // (the messages meanwhile then fail); by default there is nobody else.
    virtual bool hold() { return true; }
    virtual void let_go() {}
    // As PortBackend::note.
    virtual void note(std::string_view /*text*/) {}
};

// The EDID as a PC reads it, on `bus` held for the exchange: the offset 0
// written at the display data channel's EEPROM (ddc::kEdidI2c), then its
// 128 bytes read there. Ok: `edid` holds them; else how the transfer that
// failed ended, `edid` untouched. `offset_taken`, when given, says whether
// the offset was acknowledged (something is there even if the block then
// could not be read).
TransferStatus read_edid(MessageBus& bus, ddc::Edid& edid, bool* offset_taken = nullptr);

}  // namespace pc
