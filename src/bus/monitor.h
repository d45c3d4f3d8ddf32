// The simulated monitor: an I2C slave at 0x6E/0x6F modelled at line level.
//
// It sees the combined levels of the open-drain lines and drives SDA (and,
// when stretching the clock, SCL) itself: start and stop are SDA moving while
// SCL is high, bits are sampled on the rising clock edge, the acknowledge is
// driven during the ninth clock, and the bytes of a read are put on SDA after
// falling edges. At the stop condition, and only then, it acts on the message
// it received, if it acknowledged every byte of it: a value per control code,
// the state of the factory commands, an EEPROM per device byte (0xE8 writes
// 16 bytes, 0xE7 sets where the next read at 0x6F starts). A message cut
// short by a new start, or left open, is not acted on.
//
// Beside the microcontroller sits the display data channel's EEPROM at
// 0xA0/0xA1, where a PC reads the monitor's EDID: 128 bytes, the very bytes
// the EEPROM block write stores at device 0xAE, offsets 0x80 to 0xFF. A write
// of one byte sets where the next read starts (kept from one transfer to the
// next, wrapping within the 128 bytes); the EEPROM takes no data from the
// bus (the factory writes the EDID through the microcontroller) and refuses
// any further byte. It answers whenever the monitor is there, does not
// stretch the clock and ignores the faults of the microcontroller's
// messages (late, nack, mute-reads); an altered byte reads altered here too.
//
// It speaks standard DDC/CI too, from the source byte 0x51: Set VCP Feature
// (16-bit values), Get VCP Feature, the capabilities request and Save
// Current Settings (0C; VCP B0 = 01 stores as well), each reply answered at
// the next read at 0x6F (a read request 0xE7 puts the EEPROM back there).
// Its standard controls (kStandardControls) have a maximum and a value from
// the start; a Get VCP of any other code, or of one the unsupported fault
// names, is answered as unsupported. The capabilities string
// (kCapabilities, or the caps fault's) goes out in fragments of 32 bytes
// from the offset asked for, an empty one past its end. The faults
// null-reply, reply-checksum, reply-twice and reply=SHAPE spoil the replies.
//
// It has the habits of real monitors on request, each a fault: a reply
// ready only reply-late ms after its request (a read before then gets the
// null message); the first busy-nulls reads after power-on and after each
// set or save answered null (busy with it); each read getting the reply to
// the request before the last (reply-behind); garbage for a code it lacks
// (garbage-unlisted); every reply beginning 6E 6E (double-6e); reads of all
// zeros (zero-reads); B0 = 01 acknowledged and ignored (ignore-b0); and its
// capabilities string out of the form in one of the ways real ones are
// (caps-shape). A reply is read twice under reply-twice: the read after it
// gets it again, the reply to a newer request only after that.
//
// With the mid-read fault it starts as a monitor left in the middle of a
// read (the master gone after the first bit of a byte of zeros): it holds SDA
// low and goes on sending on every clock until the master's answer ends the
// read. With the busy fault it answers neither 0x6E nor 0x6F for a time
// after each EEPROM block write it acted on, as a microcontroller that
// stores the block byte by byte.
//
// With the stretch fault it holds SCL low for a while, as a monitor's
// microcontroller does when its firmware has to step in: after the eighth
// clock of every byte it listens to (before it gives the acknowledge), and
// after the ninth clock of every byte that the transfer goes on from.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/faults.h"
#include "bus/i2c_decoder.h"
#include "bus/lines.h"
#include "bus/messages.h"

namespace bus {

// What the factory commands did.
struct FactoryState {
    bool preset_mode = false;  // between 0xE0 and 0xE2
    int preset_starts = 0;     // 0xE0
    int preset_exits = 0;      // 0xE2
    int user_mode_clears = 0;  // 0xE4 with 1
    int eeprom_clears = 0;     // 0xE4 with 0: the whole EEPROM erased
    int geometry_stores = 0;   // 0xEA
    int colour_stores = 0;     // 0xEB
    int last_colour = -1;      //   its value
    int stores = 0;            // 0xEC
};

// A standard control of the simulated monitor: its code, type (00 set
// parameter, 01 momentary), maximum and value at power-on.
struct StandardControl {
    std::uint8_t code;
    std::uint8_t type;
    std::uint16_t maximum;
    std::uint16_t initial;
};
inline constexpr StandardControl kStandardControls[] = {
    {0x10, 0, 100, 50},                                             // luminance (brightness)
    {0x12, 0, 100, 75},                                             // contrast
    {0x14, 0, 11, 5},                                               // colour preset: 6500 K
    {0x16, 0, 255, 180}, {0x18, 0, 255, 170}, {0x1A, 0, 255, 160},  // red, green, blue gain
    {0x20, 0, 100, 47},  {0x30, 0, 100, 53},                        // horizontal, vertical position
    {0x22, 0, 100, 61},  {0x32, 0, 100, 58},                        // horizontal, vertical size
    {0x24, 0, 100, 50},  {0x26, 0, 100, 44},                        // pincushion, its balance
    {0x42, 0, 100, 52},  {0x43, 0, 100, 49},                        // horizontal, vertical keystone
    {0x44, 0, 100, 50},                                             // rotation
    {0x6C, 0, 255, 128}, {0x6E, 0, 255, 126}, {0x70, 0, 255, 130},  // red, green, blue black level
    {0xB0, 1, 2, 0},                                                // settings: 01 stores them
};
inline constexpr const char* kCapabilities =
    "(prot(monitor)type(crt)model(SIM17)cmds(01 02 03 0C F3)"
    "vcp(10 12 14(05 06 08 0B) 16 18 1A 20 22 24 26 30 32 42 43 44 6C 6E 70 B0(01))"
    "mccs_ver(2.0))";

// One transfer as the monitor saw it on the bus, with its times.
struct Record {
    Transfer transfer;
    bool message = false;  // a write to 0x6E longer than its address
    Message decoded;       // for a message
    bool acted = false;    // the monitor acted on it
};

// Where the bytes of the EDID EEPROM (kEdidAddress) live in the monitor's
// EEPROM. The monitor's figures are its own, not ddc/'s: written twice, each
// checks the other.
inline constexpr std::uint8_t kEdidDevice = 0xAE;
inline constexpr std::uint8_t kEdidOffset = 0x80;
inline constexpr int kEdidBytes = 128;

class Monitor {
public:
    explicit Monitor(const Faults& faults);

    // The bus: the combined line levels at `time` (called for every change).
    void lines(Nanos time, bool scl, bool sda);
    // The run is over: a transfer left open is recorded.
    void finish(Nanos time) { decoder_.finish(time); }

    bool pulls_sda() const { return drive_sda_; }
    bool pulls_scl() const { return stretching_; }
    // While it holds SCL: when it lets go.
    Nanos stretch_end() const { return stretch_end_; }
    // The bus at `now`: lets go of SCL when the stretch is over. True when it
    // did (the bus then settles, at stretch_end()).
    bool release_clock(Nanos now);

    // --- What the monitor holds -------------------------------------------
    std::optional<std::uint8_t> control(std::uint8_t code) const;
    // The 16-bit value of a control as Get VCP reports it: as last set, or a
    // standard control's initial value; nothing for another control never
    // set. (control() is only what was set on the bus.)
    std::optional<std::uint16_t> standard_value(std::uint8_t code) const;
    // Stores by the standard saves (Save Current Settings, VCP B0 = 01).
    int standard_stores() const { return standard_stores_; }
    const FactoryState& factory() const { return factory_; }
    std::uint8_t eeprom(std::uint8_t device, std::uint8_t offset) const {
        return eeprom_[device * 256 + offset];
    }
    void set_eeprom(std::uint8_t device, std::uint8_t offset, std::uint8_t value) {
        eeprom_[device * 256 + offset] = value;
    }

    // --- What it saw ---------------------------------------------------------
    // The newest transfers, oldest first; at most `record_limit` are kept
    // (at least one). A run may last for hours of presence polls: the record
    // stays a few tens of kilobytes. A test that looks further back asks
    // for more.
    const std::deque<Record>& record() const { return record_; }
    static constexpr std::size_t kRecordLimit = 256;
    std::size_t record_limit = kRecordLimit;
    // Messages with a bad checksum or out of frame.
    int bad_frames() const { return bad_frames_; }
    // Address bytes 0x6E/0x6F seen (answered or not), since the start.
    int address_polls() const { return polls_; }
    // Where the next read of the EDID EEPROM starts (0 to 127).
    int edid_pointer() const { return edid_pointer_; }

private:
    enum class Phase { Idle, Receive, AckOut, Send, AckIn };

    void byte_received(unsigned value);
    void load_read_byte();
    void drive_bit();
    void stretch(Nanos time);
    void transfer_done(const Transfer& t);
    void act(const Message& m);
    void reply(std::vector<std::uint8_t> bytes, bool garbage = false);
    void vcp_reply(std::uint8_t code);
    void capabilities_reply(std::uint16_t offset);
    void serve_read();
    void read_done();
    std::vector<std::uint8_t> framed(std::vector<std::uint8_t> body) const;

    Faults faults_;
    I2cDecoder decoder_;
    bool scl_ = true;
    bool sda_ = true;
    Phase phase_ = Phase::Idle;
    int bits_ = 0;
    unsigned shift_ = 0;
    int index_ = 0;  // byte of the transfer, 0 = address
    bool reading_ = false;
    bool listening_ = false;  // the transfer is addressed to this monitor
    bool edid_ = false;       // ... to its EDID EEPROM (0xA0/0xA1)
    bool answer_ = false;     // acknowledge the byte being answered
    bool master_acked_ = false;
    bool drive_sda_ = false;
    bool stretching_ = false;
    Nanos stretch_end_{0};
    Nanos now_{0};         // the time of the newest change of the lines
    Nanos busy_until_{0};  // the busy fault: nothing answered before this
    std::uint8_t out_ = 0xFF;
    int polls_ = 0;
    int nacked_transfers_ = 0;

    std::array<std::int32_t, 256> controls_;
    // The reply the reads at 0x6F get, how often it was read, and (the
    // reply-twice fault) the next one, waiting until it was read twice.
    std::optional<std::vector<std::uint8_t>> reply_;
    int reply_reads_ = 0;
    std::optional<std::vector<std::uint8_t>> next_reply_;
    std::optional<std::vector<std::uint8_t>> behind_;  // reply-behind: the newest made
    Nanos ready_at_{0};   // reply-late: the reply is ready from then on
    int busy_reads_ = 0;  // busy-nulls: reads still answered null
    int zero_reads_ = 0;  // zero-reads: reads still of zeros
    // What the read under way sends: the reply (counted as a read of it),
    // a null message or zeros in its place, or (none of these) the EEPROM.
    std::vector<std::uint8_t> serving_;
    bool serving_reply_ = false;
    bool serving_stand_in_ = false;
    std::size_t reply_at_ = 0;
    int standard_stores_ = 0;
    FactoryState factory_;
    std::vector<std::uint8_t> eeprom_;
    std::uint8_t read_device_ = 0;
    std::uint8_t read_offset_ = 0;
    int edid_pointer_ = 0;
    std::deque<Record> record_;
    int bad_frames_ = 0;
    std::string capabilities_;  // as it goes out, in the shape the fault gives it
};

// `text` out of the capabilities string's form in the way `shape` says
// (the caps-shape fault): the codes of its vcp section packed without
// blanks, its model section without parentheses, its final parenthesis
// left out, VCP in capitals, its first control listed again at the end,
// or garbage in its place.
std::string shaped_capabilities(std::string_view text, Faults::CapsShape shape);

}  // namespace bus
