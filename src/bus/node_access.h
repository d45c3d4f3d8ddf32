// Why a device node is closed to the program, as far as the machine tells:
// the node's owner and mode, the groups of the system's group database and
// the account the program runs as. The I2C bus and the parallel port each
// word their advice by these facts, not by what is usual.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bus {

// An account's group as the system's group database has it.
struct GroupEntry {
    unsigned gid = 0;
    std::string name;
    std::vector<std::string> members;  // listed by name (not those for whom it is the first)
};

// Who runs the program.
struct Account {
    unsigned uid = 0;
    std::string user;
    std::vector<unsigned> groups;  // the process's: the first group and the others
};

// A device node's owner and mode.
struct NodeStat {
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;  // the permission bits
};

// The facts the seam tests replace. By default, as for a machine that
// tells nothing: no node, no group, an account of no name.
class NodeAccess {
public:
    virtual ~NodeAccess() = default;
    virtual std::optional<NodeStat> stat(const char*) { return std::nullopt; }
    virtual std::optional<GroupEntry> group(const std::string&) { return std::nullopt; }
    virtual std::optional<GroupEntry> group(unsigned) { return std::nullopt; }
    virtual std::string user(unsigned) { return ""; }
    virtual Account account() { return {}; }
};

// The system's answers (stat(2), the group and password databases, the
// process's groups), for the kernel's implementations of the seams.
std::optional<NodeStat> system_stat(const char* path);
std::optional<GroupEntry> system_group(const std::string& name);
std::optional<GroupEntry> system_group(unsigned gid);
std::string system_user(unsigned uid);
Account system_account();

// An account's membership of a group.
struct Membership {
    bool group_exists = false;
    bool in_login = false;  // the process has the group
    bool listed = false;    // the group database lists the user in it (from the next login)
};
Membership membership(NodeAccess& access, const Account& me, const std::string& group);

// "root:lp 0660".
std::string node_words(const std::string& owner, const std::string& group, unsigned mode);

}  // namespace bus
