// A page opened in a real browser: Debian's headless Chromium, started for
// each look with a new empty profile and nothing of its own on the network
// ($IICADJ_CHROMIUM, else `chromium` on the PATH).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace test {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top first
    // Pixels of exactly this colour ("#1b7f3b").
    int count(const std::string& colour) const;
};

class Browser {
public:
    // A folder for the profiles and what the browser writes; fails the test
    // when there is no Chromium.
    explicit Browser(std::string folder);

    // The page as the window shows it at `width` x `height`.
    Picture screenshot(const std::string& page, int width, int height);
    // The document as it stands once loaded, serialised.
    std::string dom(const std::string& page, int width = 390);
    // The page printed to PDF, as bytes.
    std::string pdf(const std::string& page);
    // The hosts of every request the browser made while it showed the page,
    // its own services' among them.
    std::set<std::string> hosts_asked(const std::string& page);

private:
    std::string run(const std::string& page, const std::string& flags, int width, int height);
    std::string chromium_;
    std::string folder_;
    int looks_ = 0;
};

// The hosts the browser asks for itself whatever it shows (time, updates,
// accounts), which the flags keep from starting most of.
bool browser_own_host(const std::string& host);

}  // namespace test
