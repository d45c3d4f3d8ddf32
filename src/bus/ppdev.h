// A real parallel port through Linux ppdev (/dev/parportN): claimed
// exclusively, the data register written with PPWDATA, the status register
// read with PPRSTATUS, released on every way out with the data register
// written 0 first (both lines let go). Needs no root: membership of the
// device's group (lp) is enough.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bus/lines.h"
#include "platform/outward.h"

namespace bus {

// The system calls the port needs: the seam the tests replace. Each returns
// what the call returns (-1 with errno set on failure). All of them are
// async-signal-safe in the real implementation.
class PortSystem {
public:
    virtual ~PortSystem() = default;
    virtual int open(const char* path) = 0;  // read and write
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int close(int fd) = 0;
    // The monotonic clock, in nanoseconds.
    virtual Nanos now() = 0;
};

// The kernel's.
class LinuxPortSystem : public PortSystem {
public:
    int open(const char* path) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;
    Nanos now() override;
};

class PpdevPort : public pc::PortBackend {
public:
    // The base address the BIOS word shows for a real port.
    static constexpr std::uint16_t kBase = 0x378;

    // Opens and claims `device`, or says why not in one sentence for the
    // technician (no program name, no line end): no permission, no such
    // port, not a parallel port, or held by another driver (the printer
    // driver lp, most likely). `system` outlives the port.
    static std::variant<std::unique_ptr<PpdevPort>, std::string> open(const std::string& device,
                                                                      PortSystem& system);

    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    std::uint16_t lpt1_base() override { return kBase; }
    std::uint8_t read(unsigned offset) override;
    void write(unsigned offset, std::uint8_t value) override;
    // Busy-waits on the monotonic clock: a bit time is far below the
    // scheduler's resolution.
    void pause(std::chrono::microseconds us) override;
    // Every pause lasts at least `floor` (a slowed bus).
    void set_pause_floor(std::chrono::microseconds floor) { pause_floor_ = floor; }

    // Writes 0 to the data register and releases the port; later accesses go
    // nowhere (reads give 0xFF). Idempotent.
    void release() noexcept { emergency_release(); }
    // The same, for a signal handler: async-signal-safe, no allocation, no
    // lock, only write(0)/PPRELEASE/close through the system calls.
    void emergency_release() noexcept;
    bool claimed() const { return fd_.load() >= 0; }

    // Observers are told the line levels (not owned), timed in nanoseconds
    // on the monotonic clock from the port's opening: a line the master
    // pulls falls at the write; a line it lets go of rises at that write too
    // once the next status read shows it high (until then later changes
    // wait, so that observers see them in order); any other change is seen
    // at the read that shows it.
    void attach(LineObserver* observer) { observers_.push_back(observer); }
    // The run is over: the lines read once more (a line released by the
    // last write is seen), observers flushed and let go of.
    void finish();

private:
    // A line as known from the port: its level, and the time of the write
    // that let go of it while it was low, until a read shows what it did.
    struct Line {
        bool high = true;
        std::optional<Nanos> released_at;
    };
    struct Change {
        Nanos time;
        bool scl;  // else SDA
        bool high;
    };

    PpdevPort(int fd, PortSystem& system);
    Nanos now() const;
    void driven(Nanos t, std::uint8_t before, std::uint8_t after);
    void seen(Nanos t, std::uint8_t status);
    void tell_pending();

    std::atomic<int> fd_;
    PortSystem& system_;
    Nanos origin_;
    std::chrono::microseconds pause_floor_{0};
    std::uint8_t data_ = 0;
    Line scl_;
    Line sda_;
    std::vector<Change> pending_;
    bool told_scl_ = true;
    bool told_sda_ = true;
    std::vector<LineObserver*> observers_;
};

}  // namespace bus
