// --list-buses on a sysfs and /dev of the test's own.
#include "bus/i2c_buses.h"

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "bus/simulated_i2c.h"
#include "support/doubles.h"
#include "support/edid_kit.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

// A machine's devices and buses as the kernel shows them in sysfs.
struct Tree {
    // The folder is named by the process id, and what an earlier run left there is removed first.
    // Two trees alive at once in one process would share it, and the second would wipe the first,
    // so each test makes just one.
    Tree() {
        base = fs::temp_directory_path() / ("iicadj-buses-" + std::to_string(::getpid()));
        fs::remove_all(base);
        // sys/class/i2c-dev exists from the start, which stands for a loaded i2c-dev module; the
        // tests of a missing module remove it again.
        for (const char* folder : {"sys/class/drm", "sys/bus/i2c/devices", "sys/devices/platform",
                                   "sys/class/i2c-dev", "dev"})
            fs::create_directories(base / folder);
        roots.sys = (base / "sys").string();
        roots.dev = (base / "dev").string();
    }
    // Runs also when an ASSERT leaves a test early. remove_all deletes the symlinks themselves and
    // does not follow them.
    ~Tree() { fs::remove_all(base); }

    // The target need not exist. The driver and subsystem links made below point at folders that
    // are never created, so what they tell is in the path they hold, such as the last part "i915"
    // of a driver link.
    static void link(const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_symlink(target, at);
    }
    // A PCI device of `pci_class`, its driver bound.
    fs::path pci(const std::string& slot, unsigned pci_class, const std::string& driver) {
        fs::path dir = base / "sys/devices/pci0000:00" / slot;
        fs::create_directories(dir);
        char text[16];
        // Six hex digits after the 0x, as sysfs writes a PCI class: 0x030000 gives "0x030000", its
        // leading zero kept.
        std::snprintf(text, sizeof text, "0x%06x", pci_class);
        std::ofstream(dir / "class") << text << "\n";
        link(base / "sys/bus/pci", dir / "subsystem");
        link(base / "sys/bus/pci/drivers" / driver, dir / "driver");
        return dir;
    }
    // A USB interface below a host controller.
    fs::path usb(const fs::path& controller) {
        fs::path dir = controller / "usb1/1-2/1-2:1.0";
        fs::create_directories(dir);
        link(base / "sys/bus/usb", dir / "subsystem");
        return dir;
    }
    // An adapter i2c-N on `parent` with its name, in bus/i2c/devices and
    // class/i2c-dev.
    void adapter(int n, const std::string& name, const fs::path& parent) {
        std::string bus = "i2c-" + std::to_string(n);
        // The real folder lies below the parent, and the entry in bus/i2c/devices is only a link
        // to it, so following the link and going up leads to the PCI device. Given a connector's
        // folder as the parent, the bus lies inside that connector, which ties the two together
        // without a ddc link.
        fs::create_directories(parent / bus);
        std::ofstream(parent / bus / "name") << name << "\n";
        link(parent / bus, base / "sys/bus/i2c/devices" / bus);
        fs::create_directories(base / "sys/class/i2c-dev" / bus);
        std::ofstream(base / "sys/class/i2c-dev" / bus / "name") << name << "\n";
    }
    // A connector of the card at `card`: its ddc a link to bus `ddc` (none
    // for -1), an edid file with `edid`.
    fs::path connector(const fs::path& card, const std::string& name, int ddc,
                       const std::optional<test::Edid>& edid = std::nullopt) {
        fs::path dir = card / "drm/card0" / ("card0-" + name);
        fs::create_directories(dir);
        // The entries of all cards share this one folder and the prefix card0, so a connector name
        // may be used once in a tree: a second VGA-1, even on another card, would make
        // create_symlink throw.
        link(dir, base / "sys/class/drm" / ("card0-" + name));
        if (ddc >= 0)
            link(base / "sys/bus/i2c/devices" / ("i2c-" + std::to_string(ddc)), dir / "ddc");
        // The file is made without an EDID too and is then empty, as the kernel shows a connector
        // with no display.
        std::ofstream out(dir / "edid", std::ios::binary);
        if (edid) out.write(reinterpret_cast<const char*>(edid->data()), 128);
        return dir;
    }
    // A kernel driver bound at `address` on bus `n`.
    void bound(int n, unsigned address, const std::string& driver) {
        char device[16];
        // Bus 9 and address 0x37 give "9-0037", the kernel's name for the device and the one the
        // printed unbind command has to use.
        std::snprintf(device, sizeof device, "%d-%04x", n, address);
        link(base / "sys/bus/i2c/drivers" / driver,
             base / "sys/bus/i2c/devices" / device / "driver");
    }
    // Also the key of a node in Nodes: it must equal, character for character, the path that is
    // opened, or the open ends in ENOENT.
    std::string dev(int n) const { return roots.dev + "/i2c-" + std::to_string(n); }

    fs::path base;
    bus::I2cRoots roots;
};

// One message as a node was asked for it.
struct Asked {
    std::string node;
    unsigned addr;
    bool read;
    std::size_t length;
    // Lets a test compare a whole sequence of requests at once, so an extra one or a changed order
    // fails it.
    bool operator==(const Asked&) const = default;
};

// The nodes of the tree's /dev: each answers at the addresses it is told
// (an EDID at 0x50 if it has one), or is the test adapter with its monitor.
struct Nodes : bus::I2cSystem {
    struct Node {
        int open_errno = 0;
        unsigned long functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        // An entry here wins over the EDID: 0 makes the address answer, as at 0x37 on bus 9 below,
        // and an errno at 0x50 would silence a node that has an EDID.
        std::map<unsigned, int> errors;  // per address: the errno (none: ENXIO)
        std::optional<test::Edid> edid;  // answers at 0x50 with it
    };
    int open(const char* path) override {
        // Noted before anything can fail, so `opened` holds the attempts as well as the successes,
        // and a path not in it was never tried.
        opened.push_back(path);
        // Descriptors from 1000 up belong to the simulated adapter, those counted from 3 to the
        // nodes; ioctl and close tell them apart by that bound and take the 1000 off again. The
        // adapter's path is matched first, so it needs no entry in `nodes`.
        if (simulated && simulated->device() == path) return 1000 + simulated->open(path);
        auto it = nodes.find(path);
        if (it == nodes.end()) {
            errno = ENOENT;
            return -1;
        }
        if (it->second.open_errno) {
            errno = it->second.open_errno;
            return -1;
        }
        fds[next] = it->first;
        // Numbers are not used again after a close, so a request on a closed descriptor makes
        // fds.at throw instead of reaching another node.
        return next++;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        if (fd >= 1000) return simulated->ioctl(fd - 1000, request, argument);
        Node& node = nodes.at(fds.at(fd));
        if (request == I2C_FUNCS) {
            *static_cast<unsigned long*>(argument) = node.functions;
            return 0;
        }
        // Any request other than I2C_FUNCS is taken for an I2C_RDWR, and its first message is the
        // one answered.
        const i2c_msg& m = static_cast<i2c_rdwr_ioctl_data*>(argument)->msgs[0];
        const bool read = m.flags & I2C_M_RD;
        // Noted before the answer is chosen, so refused messages are in the list too. Requests to
        // the simulated adapter were passed on above and do not appear here.
        asked.push_back({fds.at(fd), m.addr, read, m.len});
        // The later line wins: silence by default, then the EDID at 0x50, then what the test set
        // for the address. On bus 9 the entry 0 for 0x37 turns ENXIO into an answer.
        int error = ENXIO;
        if (m.addr == 0x50 && node.edid) error = 0;
        if (auto it = node.errors.find(m.addr); it != node.errors.end()) error = it->second;
        if (error) {
            errno = error;
            return -1;
        }
        // No offset is kept between messages: each read starts at byte 0 of the EDID and wraps
        // after 128. A node told to answer without an EDID gives zeros.
        if (read)
            for (unsigned i = 0; i < m.len; ++i) m.buf[i] = node.edid ? (*node.edid)[i % 128] : 0;
        // I2C_RDWR returns the number of messages done, here one.
        return 1;
    }
    int close(int fd) override {
        if (fd >= 1000) return simulated->close(fd - 1000);
        fds.erase(fd);
        return 0;
    }

    std::map<std::string, Node> nodes;
    std::map<int, std::string> fds;
    int next = 3;
    std::vector<std::string> opened;
    std::vector<Asked> asked;
    // Not owned: the adapter must live as long as requests are made through these nodes.
    bus::SimulatedI2cAdapter* simulated = nullptr;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Asks skip_reason directly, with no tree. The adapter's name counts even below a graphics card:
// the PIIX4 row has a display's parent and is still skipped, and of the two nouveau rows only the
// one named as a connector's bus is probed. A name that says nothing leaves it to the parent, so
// "some controller" is refused by its PCI class.
TEST(BusList, OnlyBusesThatMayCarryADisplaysDdcAreProbed) {
    const bus::BusParent display{bus::BusParent::Kind::Pci, 0x030000, "i915"};
    const bus::BusParent smbus{bus::BusParent::Kind::Pci, 0x0C0500, "i801_smbus"};
    const bus::BusParent nouveau{bus::BusParent::Kind::Pci, 0x030000, "nouveau"};
    struct Case {
        const char* adapter;
        bus::BusParent parent;
        const char* skipped;  // empty: probed
    } cases[] = {
        {"i915 gmbus vga", display, ""},
        {"DPDDC-B", display, ""},
        {"docked", {bus::BusParent::Kind::Pci, 0x0A0000, "docking"}, ""},
        {"i2c-tiny-usb at bus 001 device 004", {bus::BusParent::Kind::Usb, 0, "i2c-tiny-usb"}, ""},
        {"nvkm-0000:01:00.0-bus-0002", nouveau, ""},
        {"SMBus I801 adapter at f040", smbus, "an SMBus controller (memory modules, sensors)"},
        {"SMBus PIIX4 adapter port 0 at 0b00", display,
         "an SMBus controller (memory modules, sensors)"},
        {"Synopsys DesignWare I2C adapter",
         {bus::BusParent::Kind::Pci, 0x118000, "intel-lpss"},
         "a DesignWare I2C controller (touchpads, sensors)"},
        {"AMDGPU SMU 0",
         {bus::BusParent::Kind::Pci, 0x030000, "amdgpu"},
         "the graphics card's power management"},
        {"AMDGPU DM i2c OEM bus",
         {bus::BusParent::Kind::Pci, 0x030000, "amdgpu"},
         "the graphics card's OEM bus"},
        {"nouveau therm", nouveau, "a nouveau bus of no connector"},
        {"some controller", smbus, "on a PCI device of class 0C0500, no display's"},
        {"i2c-stub", {}, "on no graphics card or USB adapter"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bus::skip_reason(c.adapter, c.parent), c.skipped) << c.adapter;
}

TEST(BusList, SkippedBusesAreListedWithTheReasonAndNeverOpened) {
    Tree tree;
    fs::path gpu = tree.pci("0000:00:02.0", 0x030000, "i915");
    fs::path smbus = tree.pci("0000:00:1f.4", 0x0C0500, "i801_smbus");
    fs::path amd = tree.pci("0000:03:00.0", 0x030000, "amdgpu");
    tree.adapter(1, "i915 gmbus vga", gpu);
    tree.adapter(2, "SMBus I801 adapter at f040", smbus);
    tree.adapter(3, "AMDGPU SMU 0", amd);
    // This folder has no class file and no subsystem link, so the bus has neither a PCI nor a USB
    // parent.
    tree.adapter(4, "i2c-stub", tree.base / "sys/devices/platform");
    Nodes nodes;
    // Naming a node is enough to make one that opens and stays silent. All four could be opened,
    // so the single path in `opened` shows that the others were ruled out beforehand.
    for (int n : {1, 2, 3, 4}) nodes.nodes[tree.dev(n)];

    bus::BusList list = bus::list_buses(tree.roots, nodes);
    ASSERT_EQ(list.buses.size(), 4u);
    EXPECT_EQ(nodes.opened, std::vector<std::string>{tree.dev(1)});
    std::string text = bus::bus_list_text(list);
    EXPECT_TRUE(has(text, tree.dev(2) +
                              "  -          skipped: an SMBus controller (memory modules, "
                              "sensors) SMBus I801"))
        << text;
    EXPECT_TRUE(has(text, "skipped: the graphics card's power management AMDGPU SMU 0")) << text;
    EXPECT_TRUE(has(text, "skipped: on no graphics card or USB adapter i2c-stub")) << text;
    EXPECT_TRUE(has(text, "--i2c /dev/i2c-N uses one all the same")) << text;
}

// A laptop's built-in panel (eDP, LVDS, DSI) is never asked anything: a
// read at 0x37 has upset the controllers of such panels. Listed as skipped,
// with its connector.
TEST(BusList, ALaptopPanelsBusIsNeverProbed) {
    Tree tree;
    fs::path gpu = tree.pci("0000:00:02.0", 0x030000, "i915");
    int n = 1;
    for (const char* panel : {"eDP-1", "LVDS-1", "DSI-1"}) {
        tree.adapter(n, "i915 gmbus panel", gpu);
        tree.connector(gpu, panel, n);
        ++n;
    }
    fs::path dp = tree.connector(gpu, "eDP-2", -1);  // a panel's DisplayPort AUX bus
    // The panels above took buses 1 to 3, so n is 4 here: this AUX bus is 4 and the VGA bus, the
    // only one to be opened, is 5.
    tree.adapter(n, "AUX A/DDI A/PHY A", dp);
    tree.adapter(n + 1, "i915 gmbus vga", gpu);
    tree.connector(gpu, "VGA-1", n + 1);
    Nodes nodes;
    for (int k = 1; k <= n + 1; ++k) nodes.nodes[tree.dev(k)];

    bus::BusList list = bus::list_buses(tree.roots, nodes);
    ASSERT_EQ(list.buses.size(), 5u);
    EXPECT_EQ(nodes.opened, std::vector<std::string>{tree.dev(n + 1)});
    // The list is in order of bus number but counts from 0: entries 0 to 3 are the panels' buses 1
    // to 4, and entry n, 4, is VGA's bus 5. The gmbus adapters share one card, so it is the
    // connector that makes the difference.
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(list.buses[k].panel) << list.buses[k].connector;
        EXPECT_EQ(list.buses[k].skipped, "a laptop's built-in panel, never probed at 0x37")
            << list.buses[k].connector;
    }
    EXPECT_FALSE(list.buses[n].panel);
    std::string text = bus::bus_list_text(list);
    EXPECT_TRUE(has(text, tree.dev(1) + "  eDP-1      skipped: a laptop's built-in panel, never "
                                        "probed at 0x37 i915 gmbus panel"))
        << text;
}

// What answers, and where: the connector by its ddc link, by the i2c-N
// folder a DisplayPort connector has, or by its edid file; the EDID named;
// a driver bound at 0x37 with the way to unbind it.
TEST(BusList, WhatAnswersOnWhichConnector) {
    Tree tree;
    fs::path gpu = tree.pci("0000:00:02.0", 0x030000, "i915");
    fs::path nv = tree.pci("0000:01:00.0", 0x030000, "nouveau");
    tree.adapter(3, "i915 gmbus vga", gpu);
    tree.connector(gpu, "VGA-1", 3);
    fs::path dp = tree.connector(gpu, "DP-1", -1);
    tree.adapter(7, "AUX B/DDI B/PHY B", dp);
    const test::Edid desktop = test::edid_of("DEL", 0xA0F3, "DELL U2412M", 12345);
    tree.adapter(9, "nvkm-0000:01:00.0-bus-0002", nv);
    tree.connector(nv, "DVI-D-1", -1, desktop);  // no ddc link: found by its EDID
    tree.bound(9, 0x37, "ddcci");

    Nodes nodes;
    bus::SimulatedI2cAdapter monitor({}, nullptr, tree.dev(3));  // on VGA-1
    const test::Edid model = test::edid_of("CMC", 0x0417, "CM1795", 1);
    // The EDID goes into the upper half of the simulated monitor's device 0xAE: byte 0 at offset
    // 0x80, byte 127 at 0xFF. The listing is then expected to name it from the read at 0x50.
    for (int i = 0; i < 128; ++i)
        monitor.monitor().set_eeprom(0xAE, static_cast<std::uint8_t>(0x80 + i), model[i]);
    nodes.simulated = &monitor;
    nodes.nodes[tree.dev(7)];
    nodes.nodes[tree.dev(9)].edid = desktop;
    // With no errno at 0x37 the bus answers there as a monitor would, although a driver is bound
    // to the address.
    nodes.nodes[tree.dev(9)].errors[0x37] = 0;

    bus::BusList list = bus::list_buses(tree.roots, nodes);
    ASSERT_EQ(list.buses.size(), 3u);
    EXPECT_EQ(list.buses[0].connector, "VGA-1");
    EXPECT_EQ(list.buses[1].connector, "DP-1");
    EXPECT_EQ(list.buses[2].connector, "DVI-D-1");
    EXPECT_EQ(list.buses[2].monitor_driver, "ddcci");
    std::string d = tree.roots.dev;
    // The first column is as wide as the tree's path, so its padding is computed: "/i2c-3" and two
    // spaces take 8 characters after d, and "BUS" with d.size() + 5 spaces comes to the same
    // width.
    EXPECT_EQ(bus::bus_list_text(list),
              "BUS" + std::string(d.size() + 5, ' ') +
                  "CONNECTOR  MONITOR 0x37    EDID 0x50       ADAPTER\n" +  //
                  d + "/i2c-3  VGA-1      answers         answers         i915 gmbus vga\n" +
                  std::string(d.size() + 8, ' ') + "EDID: CMC 0417 \"CM1795\", serial 1\n" +  //
                  d + "/i2c-7  DP-1       no answer       no answer       AUX B/DDI B/PHY B\n" + d +
                  "/i2c-9  DVI-D-1    answers         answers         "
                  "nvkm-0000:01:00.0-bus-0002\n" +
                  std::string(d.size() + 8, ' ') +
                  "EDID: DEL A0F3 \"DELL U2412M\", serial 12345\n" +
                  std::string(d.size() + 8, ' ') + "driver ddcci holds 0x37\n" +
                  "\n"
                  "The kernel driver ddcci has bound 0x37 on " +
                  d +
                  "/i2c-9 and talks to the monitor there too: unbind it with 'echo 9-0037 | "
                  "sudo tee /sys/bus/i2c/drivers/ddcci/unbind'.\n"
                  "Something answers at the monitor's address on " +
                  d + "/i2c-3: iicadj --i2c " + d +
                  "/i2c-3\n"
                  "Something answers at the monitor's address on " +
                  d + "/i2c-9: iicadj --i2c " + d + "/i2c-9\n");
    EXPECT_EQ(bus::bus_list_status(list), 0);
    // On the silent DP bus: a read at 0x37 and at 0x50, nothing written;
    // no EDID, so no display to try harder for.
    std::vector<Asked> on_dp;
    for (const Asked& a : nodes.asked)
        if (a.node == tree.dev(7)) on_dp.push_back(a);
    EXPECT_EQ(on_dp,
              (std::vector<Asked>{{tree.dev(7), 0x37, true, 1}, {tree.dev(7), 0x50, true, 1}}));
}

// A monitor that ignores a single-byte read, one that answers only after a
// while, one that answers not at all though its EDID does, and nothing at
// all: each as it is, with the status a script can test.
TEST(BusList, MonitorsThatAreHardToFindAndTheHintsWhenNoneIs) {
    Tree tree;
    fs::path gpu = tree.pci("0000:00:02.0", 0x030000, "i915");
    tree.adapter(3, "i915 gmbus vga", gpu);
    tree.connector(gpu, "VGA-1", 3);
    struct Case {
        const char* name;
        bus::Faults faults;
        pc::TransferStatus monitor;
        // The pauses between tries: none if the monitor is found at once, two of 400 ms if it is
        // not. The slow monitor answers by the last try, the one with DDC/CI off does not.
        std::vector<test::milliseconds> sleeps;
        const char* says;
    } cases[] = {
        {"deaf to a single-byte read",
         test::faults([](bus::Faults& f) { f.mute_reads = true; }),
         pc::TransferStatus::Ok,
         {},
         "Something answers at the monitor's address"},
        {"slow",
         test::faults([](bus::Faults& f) { f.late = 31; }),
         pc::TransferStatus::Ok,
         {test::milliseconds(400), test::milliseconds(400)},
         "Something answers"},
        {"DDC/CI off",
         test::faults([](bus::Faults& f) { f.late = 1000000; }),
         pc::TransferStatus::Nack,
         {test::milliseconds(400), test::milliseconds(400)},
         "the EDID answers but nothing at the monitor's address 0x37: DDC/CI may be switched off "
         "in the monitor's own menu, or a converter or KVM switch"},
    };
    for (const Case& c : cases) {
        // Clock and adapter are new for each case, so neither the pauses nor the fault's progress
        // carry over to the next.
        test::VirtualClock clock;
        bus::SimulatedI2cAdapter adapter(c.faults, &clock, tree.dev(3));
        // The test adapter makes a real zero-length message; these probes
        // read all the same.
        Nodes nodes;
        nodes.simulated = &adapter;
        bus::BusList list = bus::list_buses(tree.roots, nodes, &clock);
        ASSERT_EQ(list.buses.size(), 1u);
        EXPECT_EQ(list.buses[0].monitor, c.monitor) << c.name;
        // The whole list is compared, so a try too many fails the case as well as one too few.
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
        std::string text = bus::bus_list_text(list);
        EXPECT_TRUE(has(text, c.says)) << c.name << "\n" << text;
        // Holds for the case with DDC/CI off as well: an EDID that answers shows the cable to be
        // working.
        EXPECT_FALSE(has(text, "check the cable")) << c.name << "\n" << text;
        // The status follows the answer at 0x37 alone; a bus where only the EDID answers still
        // gives 1.
        EXPECT_EQ(bus::bus_list_status(list), c.monitor == pc::TransferStatus::Ok ? 0 : 1);
    }

    // Nothing at all: the cable, and status 1.
    Nodes empty;
    // The node has to be there, though it answers nothing: without it the open would fail with
    // ENOENT, which is another finding than a silent bus.
    empty.nodes[tree.dev(3)];
    bus::BusList nothing = bus::list_buses(tree.roots, empty);
    EXPECT_TRUE(has(bus::bus_list_text(nothing),
                    "Nothing answers on the buses probed: check the cable and that the monitor "
                    "is on."));
    EXPECT_EQ(bus::bus_list_status(nothing), 1);
}

TEST(BusList, TheProprietaryNvidiaDriverGetsItsModuleOptions) {
    Tree tree;
    tree.adapter(2, "NVIDIA i2c adapter 2 at 1:00.0", tree.pci("0000:01:00.0", 0x030000, "nvidia"));
    Nodes nodes;
    // The bus stays silent, so the advice comes from whose bus it is and not from an answer on it.
    nodes.nodes[tree.dev(2)];
    std::string text = bus::bus_list_text(bus::list_buses(tree.roots, nodes));
    EXPECT_TRUE(has(text,
                    "/i2c-2 is the proprietary NVIDIA driver's: where it refuses the combined "
                    "I2C request (I2C_RDWR), iicadj sends each message by write() and read(); "
                    "if the monitor's messages fail all the same, give it a software I2C at "
                    "100 kHz: put the line "
                    "'options nvidia NVreg_RegistryDwords=RMUseSwI2c=0x01;RMI2cSpeed=100'"))
        << text;
}

TEST(BusList, WithoutTheModuleTheAdaptersAreListedWithTheWayToLoadIt) {
    Tree tree;
    fs::path nv = tree.pci("0000:01:00.0", 0x030000, "nouveau");
    tree.adapter(2, "nvkm-0000:01:00.0-bus-0002", nv);
    // Has to follow adapter(), which makes the bus's entry in this folder. The entry in
    // bus/i2c/devices stays, and from it the bus is still listed.
    fs::remove_all(tree.base / "sys/class/i2c-dev");
    tree.connector(nv, "DVI-I-1", 2);
    Nodes nodes;
    bus::BusList list = bus::list_buses(tree.roots, nodes);
    EXPECT_FALSE(list.i2c_dev_loaded);
    ASSERT_EQ(list.buses.size(), 1u);
    EXPECT_EQ(list.buses[0].failure.problem, bus::OpenProblem::NoModule);
    std::string text = bus::bus_list_text(list);
    EXPECT_TRUE(has(text, "DVI-I-1    no device: i2c-dev not loaded")) << text;
    EXPECT_TRUE(has(text, "'sudo modprobe i2c-dev'")) << text;
    // With no device to open, no command that names one may be offered.
    EXPECT_FALSE(has(text, "iicadj --i2c")) << text;
    EXPECT_EQ(bus::bus_list_status(list), 1);
}

TEST(BusList, NoBusesAtAll) {
    Tree tree;
    fs::remove_all(tree.base / "sys/class/i2c-dev");
    Nodes nodes;
    bus::BusList list = bus::list_buses(tree.roots, nodes);
    // Compared whole: with no bus probed there is neither a table nor the advice to check the
    // cable, just the way to load the module.
    EXPECT_EQ(bus::bus_list_text(list),
              "No I2C buses found.\n"
              "The i2c-dev module is not loaded, so no bus has a device to open: load it with "
              "'sudo modprobe i2c-dev'.\n");
    EXPECT_EQ(bus::bus_list_status(list), 1);
}

}  // namespace
