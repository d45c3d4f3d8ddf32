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
#include <string>
#include <variant>
#include <vector>

#include "bus/lines.h"
#include "platform/outward.h"

namespace bus {

// The system calls the port needs: the seam the tests replace. Each returns
// what the call returns (-1 with errno set on failure). All three are
// async-signal-safe in the real implementation.
class PortSystem {
public:
    virtual ~PortSystem() = default;
    virtual int open(const char* path) = 0;  // read and write
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int close(int fd) = 0;
};

// The kernel's.
class LinuxPortSystem : public PortSystem {
public:
    int open(const char* path) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;
};

class PpdevPort : public pc::PortBackend {
public:
    // The base address the BIOS word shows for a real port.
    static constexpr std::uint16_t kBase = 0x378;

    // Opens and claims `device`, or says why not in one sentence for the
    // technician (no program name, no line end). `system` outlives the port.
    static std::variant<std::unique_ptr<PpdevPort>, std::string> open(
        const std::string& device, PortSystem& system, const pc::Clock* clock = nullptr);

    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    std::uint16_t lpt1_base() override { return kBase; }
    std::uint8_t read(unsigned offset) override;
    void write(unsigned offset, std::uint8_t value) override;
    // Busy-waits on the steady clock: a bit time is far below the
    // scheduler's resolution.
    void pause(std::chrono::microseconds us) override;

    // Writes 0 to the data register and releases the port; later accesses go
    // nowhere (reads give 0xFF). Idempotent.
    void release() noexcept { emergency_release(); }
    // The same, for a signal handler: async-signal-safe, no allocation, no
    // lock, only write(0)/PPRELEASE/close through the system calls.
    void emergency_release() noexcept;
    bool claimed() const { return fd_.load() >= 0; }

    // Observers are told the line levels: as read from the status register,
    // and a line the master pulls low as low at once (not owned).
    void attach(LineObserver* observer) { observers_.push_back(observer); }
    // The run is over: the lines read once more (a line released by the
    // last write is seen), observers flushed and let go of.
    void finish();

private:
    PpdevPort(int fd, PortSystem& system, const pc::Clock* clock);
    void tell(bool scl, bool sda);
    Nanos now() const;

    std::atomic<int> fd_;
    PortSystem& system_;
    const pc::Clock* clock_;
    std::uint8_t data_ = 0;
    bool scl_ = true;
    bool sda_ = true;
    std::vector<LineObserver*> observers_;
};

}  // namespace bus
