/*
 * Collects the facts about a device node's access: its owner and mode, group entries, and the
 * running account. The system_ functions ask the operating system directly, while membership()
 * asks through the NodeAccess passed in. Failed lookups give nullopt or an empty string, without
 * the reason.
 */
#include "bus/node_access.h"

#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace bus {

namespace {

// Copies everything out, since getgrnam and getgrgid return storage that a later call may
// overwrite.
GroupEntry entry_of(const ::group& g) {
    GroupEntry e{static_cast<unsigned>(g.gr_gid), g.gr_name ? g.gr_name : "", {}};
    for (char** m = g.gr_mem; m && *m; ++m) e.members.emplace_back(*m);
    return e;
}

}  // namespace

std::optional<NodeStat> system_stat(const char* path) {
    struct ::stat st {};
    if (::stat(path, &st) != 0) return std::nullopt;
    // The mask drops the file type: a character device's 020660 becomes 0660.
    return NodeStat{st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

std::optional<GroupEntry> system_group(const std::string& name) {
    const ::group* g = ::getgrnam(name.c_str());
    if (!g) return std::nullopt;
    return entry_of(*g);
}

std::optional<GroupEntry> system_group(unsigned gid) {
    const ::group* g = ::getgrgid(static_cast<gid_t>(gid));
    if (!g) return std::nullopt;
    return entry_of(*g);
}

std::string system_user(unsigned uid) {
    const ::passwd* p = ::getpwuid(static_cast<uid_t>(uid));
    return p && p->pw_name ? p->pw_name : "";
}

Account system_account() {
    Account a;
    a.uid = ::geteuid();
    a.user = system_user(a.uid);
    // POSIX leaves open whether getgroups reports the effective group; a duplicate does not affect
    // membership()'s search.
    a.groups.push_back(::getegid());
    int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(n));
        n = ::getgroups(n, more.data());
        for (int i = 0; i < n; ++i) a.groups.push_back(more[static_cast<std::size_t>(i)]);
    }
    return a;
}

Membership membership(NodeAccess& access, const Account& me, const std::string& group) {
    Membership m;
    if (auto g = access.group(group)) {
        m.group_exists = true;
        m.in_login = std::find(me.groups.begin(), me.groups.end(), g->gid) != me.groups.end();
        // An account without a name never counts as listed.
        m.listed = !me.user.empty() &&
                   std::find(g->members.begin(), g->members.end(), me.user) != g->members.end();
    }
    return m;
}

std::string node_words(const std::string& owner, const std::string& group, unsigned mode) {
    return fmt::format("{}:{} {:04o}", owner, group, mode);
}

}  // namespace bus
