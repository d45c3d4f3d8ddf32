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

#include "bus/simulated_i2c.h"

namespace {

namespace fs = std::filesystem;

// A machine's buses as the kernel shows them.
struct Tree {
    Tree() {
        base = fs::temp_directory_path() / ("iicadj-buses-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "sys/class/drm");
        fs::create_directories(base / "sys/bus/i2c/devices");
        fs::create_directories(base / "dev");
        roots.sys = (base / "sys").string();
        roots.dev = (base / "dev").string();
    }
    ~Tree() { fs::remove_all(base); }

    // An adapter i2c-N with its name, in bus/i2c/devices and, with the
    // module loaded, in class/i2c-dev.
    void adapter(int n, const std::string& name, bool module_loaded = true) {
        std::string bus = "i2c-" + std::to_string(n);
        fs::create_directories(base / "sys/bus/i2c/devices" / bus);
        std::ofstream(base / "sys/bus/i2c/devices" / bus / "name") << name << "\n";
        if (module_loaded) {
            fs::create_directories(base / "sys/class/i2c-dev" / bus);
            std::ofstream(base / "sys/class/i2c-dev" / bus / "name") << name << "\n";
        }
    }
    // A connector of card 0, its ddc a link to the adapter's folder.
    void connector(const std::string& name, int n) {
        fs::path dir = base / "sys/class/drm" / ("card0-" + name);
        fs::create_directories(dir);
        fs::create_symlink("../../../bus/i2c/devices/i2c-" + std::to_string(n), dir / "ddc");
    }

    fs::path base;
    bus::I2cRoots roots;
};

// The nodes of the tree's /dev: each one behaves as it is told, or is the
// test adapter with its simulated monitor.
struct Nodes : bus::I2cSystem {
    struct Node {
        int open_errno = 0;
        unsigned long functions = I2C_FUNC_I2C;
        std::map<unsigned, int> errors;  // per address: the errno of a read (none: ENXIO)
    };
    int open(const char* path) override {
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
        fds[next] = &it->second;
        return next++;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        if (fd >= 1000) return simulated->ioctl(fd - 1000, request, argument);
        Node& node = *fds.at(fd);
        if (request == I2C_FUNCS) {
            *static_cast<unsigned long*>(argument) = node.functions;
            return 0;
        }
        auto* data = static_cast<i2c_rdwr_ioctl_data*>(argument);
        const i2c_msg& m = data->msgs[0];
        EXPECT_TRUE(m.flags & I2C_M_RD) << "a probe writes nothing";
        EXPECT_EQ(m.len, 1u);
        asked.push_back(m.addr);
        auto it = node.errors.find(m.addr);
        int error = it == node.errors.end() ? ENXIO : it->second;
        if (error) {
            errno = error;
            return -1;
        }
        m.buf[0] = 0;
        return 1;
    }
    int close(int fd) override {
        if (fd >= 1000) return simulated->close(fd - 1000);
        fds.erase(fd);
        return 0;
    }

    std::map<std::string, Node> nodes;
    std::map<int, Node*> fds;
    int next = 3;
    std::vector<unsigned> asked;
    bus::SimulatedI2cAdapter* simulated = nullptr;
};

TEST(BusList, EveryAdapterWithItsConnectorAndWhatAnswers) {
    Tree tree;
    tree.adapter(0, "i915 gmbus dpc");
    tree.adapter(3, "i915 gmbus vga");
    tree.adapter(5, "SMBus I801 adapter at f040");
    tree.adapter(7, "i2c-tiny-usb at bus 001 device 004");
    tree.connector("VGA-1", 3);
    tree.connector("HDMI-A-1", 0);
    fs::create_directories(tree.base / "sys/bus/i2c/devices/3-0050");  // a device, not a bus
    fs::create_directories(tree.base / "sys/class/drm/card0");         // no ddc

    Nodes nodes;
    nodes.nodes[tree.roots.dev + "/i2c-0"].errors = {{0x50, 0}};  // EDID only
    nodes.nodes[tree.roots.dev + "/i2c-5"].functions = I2C_FUNC_SMBUS_BYTE;
    nodes.nodes[tree.roots.dev + "/i2c-7"].open_errno = EACCES;
    bus::SimulatedI2cAdapter monitor({}, nullptr, tree.roots.dev + "/i2c-3");  // on VGA-1
    nodes.simulated = &monitor;

    bus::BusList list = bus::list_buses(tree.roots, nodes);
    ASSERT_EQ(list.buses.size(), 4u);
    EXPECT_TRUE(list.i2c_dev_loaded);
    const bus::BusInfo& vga = list.buses[1];
    EXPECT_EQ(vga.number, 3);
    EXPECT_EQ(vga.connector, "VGA-1");
    EXPECT_EQ(vga.adapter, "i915 gmbus vga");
    EXPECT_EQ(vga.monitor, pc::TransferStatus::Ok);
    EXPECT_EQ(vga.edid, pc::TransferStatus::Ok);      // the simulated monitor's EDID EEPROM
    EXPECT_EQ(monitor.monitor().address_polls(), 1);  // one read at 0x6F

    std::string d = tree.roots.dev;
    EXPECT_EQ(bus::bus_list_text(list),
              "BUS" + std::string(d.size() + 5, ' ') +
                  "CONNECTOR  MONITOR 0x37    EDID 0x50       ADAPTER\n" +  //
                  d + "/i2c-0  HDMI-A-1   no answer       answers         i915 gmbus dpc\n" + d +
                  "/i2c-3  VGA-1      answers         answers         i915 gmbus vga\n" + d +
                  "/i2c-5  -          SMBus only: no plain I2C transfers SMBus I801 adapter "
                  "at f040\n" +
                  d +
                  "/i2c-7  -          no permission: join the i2c group i2c-tiny-usb at bus "
                  "001 device 004\n"
                  "\n"
                  "Buses without permission belong to the i2c group: add yourself with 'sudo "
                  "usermod -aG i2c $USER' and log in again.\n"
                  "Something answers at the monitor's address on " +
                  d + "/i2c-3: iicadj --i2c " + d + "/i2c-3\n");
    // Only reads, at the two addresses.
    EXPECT_EQ(nodes.asked, (std::vector<unsigned>{0x37, 0x50}));
}

TEST(BusList, WithoutTheModuleTheAdaptersAreListedWithTheWayToLoadIt) {
    Tree tree;
    tree.adapter(2, "nvkm-0000:01:00.0-bus-0002", false);
    tree.connector("DVI-I-1", 2);
    Nodes nodes;
    bus::BusList list = bus::list_buses(tree.roots, nodes);
    EXPECT_FALSE(list.i2c_dev_loaded);
    ASSERT_EQ(list.buses.size(), 1u);
    EXPECT_EQ(list.buses[0].failure.problem, bus::OpenProblem::NoModule);
    std::string text = bus::bus_list_text(list);
    EXPECT_NE(text.find("DVI-I-1    no device: i2c-dev not loaded"), std::string::npos) << text;
    EXPECT_NE(text.find("'sudo modprobe i2c-dev'"), std::string::npos) << text;
    EXPECT_EQ(text.find("iicadj --i2c"), std::string::npos) << text;
}

TEST(BusList, NoBusesAtAllAndNothingAnswering) {
    Tree tree;
    Nodes nodes;
    EXPECT_EQ(bus::bus_list_text(bus::list_buses(tree.roots, nodes)),
              "No I2C buses found.\n"
              "The i2c-dev module is not loaded, so no bus has a device to open: load it with "
              "'sudo modprobe i2c-dev'.\n");

    tree.adapter(1, "DPDDC-B");
    nodes.nodes[tree.roots.dev + "/i2c-1"].errors = {{0x37, ETIMEDOUT}};
    std::string text = bus::bus_list_text(bus::list_buses(tree.roots, nodes));
    EXPECT_NE(text.find("timed out       no answer       DPDDC-B"), std::string::npos) << text;
    EXPECT_NE(text.find("Nothing answers at the monitor's address 0x37"), std::string::npos)
        << text;
}

}  // namespace
