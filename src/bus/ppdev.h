// A real parallel port through Linux ppdev (/dev/parportN): claimed
// exclusively where it can be, else shared (see open), the data register
// written with PPWDATA, the status register read with PPRSTATUS, released on
// every way out with both lines let go first. Needs no root: membership of
// the device's group (lp) is enough.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bus/lines.h"
#include "bus/node_access.h"
#include "platform/outward.h"

namespace bus {

// The system calls the port needs: the seam the tests replace. Each returns
// what the call returns (-1 with errno set on failure). All of them are
// async-signal-safe in the real implementation. The node's owner and mode,
// the groups and the account tell why the port is closed to the program
// (NodeAccess; asked only then, never from a signal handler).
class PortSystem : public NodeAccess {
public:
    virtual ~PortSystem() = default;
    virtual int open(const char* path) = 0;  // read and write
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int close(int fd) = 0;
    // The monotonic clock, in nanoseconds.
    virtual Nanos now() = 0;
    // Where the open device `fd` sits in sysfs: the kernel's link for its
    // device number (/sys/dev/char/MAJOR:MINOR) resolved. Empty when that
    // cannot be told; the device is then taken for what its answers say.
    virtual std::string sysfs_device(int fd);
    // The first line of the kernel's file `file` about port `port`
    // ("parport0"): /proc/sys/dev/parport/PORT/FILE, such as "base-addr" or
    // "devices/active". Empty when it cannot be read.
    virtual std::string parport_file(const std::string& port, const std::string& file);
    // While `period` is not zero, a call that blocks (PPCLAIM waiting for
    // the port) is interrupted every `period` and returns -1 with EINTR;
    // zero puts things back as they were. By default nothing blocks, and
    // nothing is done.
    virtual void interrupt_every(std::chrono::milliseconds period);

    // Real-time scheduling for the bit-banging, where the account may have
    // it. By default, as for an account that may not: nothing changes.
    // The highest SCHED_FIFO priority the process may take (CAP_SYS_NICE:
    // the system's highest; else RLIMIT_RTPRIO), 0 for none.
    virtual int realtime_allowed() { return 0; }
    // SCHED_FIFO at `priority` (not inherited by children), or with 0 the
    // scheduling there was before: 0, or -1 with errno set.
    virtual int set_realtime(int priority);
    // mlockall of the present and future memory (true), munlockall (false):
    // 0, or -1 with errno set.
    virtual int lock_memory(bool lock);
};

// The kernel's.
class LinuxPortSystem : public PortSystem {
public:
    int open(const char* path) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;
    Nanos now() override;
    std::string sysfs_device(int fd) override;
    std::string parport_file(const std::string& port, const std::string& file) override;
    // SIGALRM from an interval timer, its handler installed without
    // SA_RESTART; the handler and timer before are put back.
    void interrupt_every(std::chrono::milliseconds period) override;
    int realtime_allowed() override;
    int set_realtime(int priority) override;
    int lock_memory(bool lock) override;
    std::optional<NodeStat> stat(const char* path) override { return system_stat(path); }
    std::optional<GroupEntry> group(const std::string& name) override { return system_group(name); }
    std::optional<GroupEntry> group(unsigned gid) override { return system_group(gid); }
    std::string user(unsigned uid) override { return system_user(uid); }
    Account account() override { return system_account(); }

private:
    struct Saved;
    std::shared_ptr<Saved> saved_;
    int policy_ = -1;  // the scheduling before set_realtime, -1 while untouched
    int priority_ = 0;
};

// How the port's bit-banging is scheduled: at a real-time priority with its
// memory locked where the account may, so that another task or a page
// fault on a loaded PC does not hold up a clock pulse; what was not had, and
// why.
struct Realtime {
    int priority = 0;  // SCHED_FIFO priority, 0: the normal scheduling
    bool memory_locked = false;
    std::string why_not;         // why not real-time (empty when it is)
    std::string memory_why_not;  // why the memory is not locked
};

// The SCHED_FIFO priority the port asks for: above the desktop's tasks,
// below the kernel's threaded interrupts (50).
inline constexpr int kBusPriority = 20;

// How long the claim of a port waits for another holder to let go, and who
// is told. The kernel's PPCLAIM sleeps until the port is free (the printer
// driver lp in the middle of a job, another program holding it shared):
// never for longer than `bound`.
struct ClaimWait {
    std::chrono::milliseconds bound{5000};
    // Told once, before the claim, when the port is held: the holder in
    // words ("the printer driver lp").
    std::function<void(const std::string& holder)> held;
    // Asked every 100 ms of the wait: false gives up at once (Esc).
    std::function<bool()> keep_waiting;
    // What came of it, for the exit status.
    bool timed_out = false;
    bool given_up = false;
};

// The holder `active` names (the kernel's devices/active of the port:
// "none", "lp", "ppdev0", ...) in words; empty for none.
std::string holder_words(const std::string& active);

class PpdevPort : public pc::PortBackend {
public:
    // The base address the BIOS word shows for a real port.
    static constexpr std::uint16_t kBase = 0x378;
    // Each step of the emergency release's stop condition lasts this long
    // (us): twice a standard-mode half period, as the bus pause.
    static constexpr int kStopStepMicros = 10;

    // Opens and claims `device`, or says why not in one sentence for the
    // technician (no program name, no line end): no permission (with what to
    // do by the node's owner and mode and the account's groups), no such
    // port, not a parallel port (a USB printer cable among them), a
    // parallel port on USB (by its parent in sysfs, or, on kernels that put
    // it under /sys/devices/virtual, by the base address 0 that uss720 gives
    // its port), or held by another program. The claim is
    // exclusive; when the kernel refuses that because another driver is
    // registered on the port (the printer driver lp, loaded at every boot on
    // a desktop with CUPS), the port is opened again and claimed shared.
    // `system` outlives the port.
    //
    // Before the claim, the port's holder is looked up
    // (/proc/sys/dev/parport/PORT/devices/active); the claim then waits as
    // `wait` says (by default 5 s, no one told), and a claim that the wait
    // ends says who held the port.
    static std::variant<std::unique_ptr<PpdevPort>, std::string> open(const std::string& device,
                                                                      PortSystem& system,
                                                                      ClaimWait* wait = nullptr);

    // The claim is shared: another driver is registered on the port. It is
    // held all the same until the port is released: ppdev lets no other
    // driver take a claimed port away, so the other waits.
    bool shared() const { return shared_; }
    // How often the port was opened and claimed again because its lines had
    // stopped following the data register (see read).
    int reopens() const { return reopens_; }
    // How the program runs while it holds the port: from the claim on at a
    // real-time priority of kBusPriority (or the highest RLIMIT_RTPRIO
    // allows) with its memory locked, where the account may; put back as
    // it was at the release.
    const Realtime& realtime() const { return realtime_; }

    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    std::uint16_t lpt1_base() override { return kBase; }
    // A status read that shows the lines not following the data register (a
    // line the master pulls reads high) or the adapter check bit set is, the
    // first time since the lines last followed, answered by reopening the
    // port: after a suspend the port's chip may come back in another mode,
    // and a fresh open and claim sets it up again. The idle byte is written,
    // then the master's byte again, and the status read anew. Only what it
    // then reads says the adapter is missing.
    std::uint8_t read(unsigned offset) override;
    void write(unsigned offset, std::uint8_t value) override;
    // Busy-waits on the monotonic clock: a bit time is far below the
    // scheduler's resolution.
    void pause(std::chrono::microseconds us) override;
    std::optional<std::chrono::nanoseconds> timeline() override { return now(); }
    // Tells the observers, once the lines are read (a line the last write
    // let go of is seen first).
    void note(std::string_view text) override;
    // Every pause lasts at least `floor` (a slowed bus).
    void set_pause_floor(std::chrono::microseconds floor) { pause_floor_ = floor; }

    // Writes 0 to the data register and releases the port; later accesses go
    // nowhere (reads give 0xFF). Idempotent.
    void release() noexcept {
        let_go(false);
        back_to_normal();
    }
    // The same for a signal handler, which may come in the middle of a
    // transfer: the lines are let go of with a stop condition (SCL pulled,
    // SDA pulled, SCL let go, SDA let go), so a monitor does not wait on in
    // the middle of a message. Async-signal-safe: no allocation, no lock,
    // only PPWDATA/PPRELEASE/close and the monotonic clock.
    void emergency_release() noexcept { let_go(true); }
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

    PpdevPort(int fd, PortSystem& system, std::string device, bool shared);
    void let_go(bool with_stop) noexcept;
    void go_realtime();
    void back_to_normal() noexcept;
    bool follows(std::uint8_t status) const;
    bool reopen();
    void put(std::uint8_t value);
    Nanos now() const;
    void driven(Nanos t, std::uint8_t before, std::uint8_t after);
    void seen(Nanos t, std::uint8_t status);
    void tell_pending();

    std::atomic<int> fd_;
    PortSystem& system_;
    std::string device_;
    bool shared_;
    bool reopened_ = false;  // since the lines last followed
    int reopens_ = 0;
    Realtime realtime_;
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

// The file under `etc` that has the kernel module `module` loaded at every
// boot: a line of its own in modules-load.d/*.conf (cups-filters puts
// "lp ppdev parport_pc" there on a desktop with CUPS) or in the list
// "modules". Its path, or empty when none names it.
std::string module_loaded_at_boot(const std::string& module, const std::string& etc = "/etc");

}  // namespace bus
