/*
 * Each look starts Chromium once through the shell, waits for it to end, and turns what it left on
 * disk into a picture, text, PDF bytes or a set of hosts. The public methods differ only in the
 * flags they hand to run() and in the file they read afterwards. A missing browser, a non-zero
 * exit or an unreadable screenshot is recorded as a non-fatal test failure, so the caller goes on
 * with whatever result there is, perhaps an empty one.
 */
#include "browser.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string find_chromium() {
    if (const char* set = std::getenv("IICADJ_CHROMIUM"); set && *set) return set;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((dir + "/chromium").c_str(), X_OK) == 0) return dir + "/chromium";
    return "";
}

}  // namespace

int Picture::count(const std::string& colour) const {
    // The leading # is dropped and the rest read as one hex number: "#1b7f3b" becomes 0x1B7F3B,
    // which splits into 0x1B, 0x7F and 0x3B.
    unsigned value = std::stoul(colour.substr(1), nullptr, 16);
    std::uint8_t r = value >> 16, g = (value >> 8) & 0xFF, b = value & 0xFF;
    int n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b) ++n;
    return n;
}

bool browser_own_host(const std::string& host) {
    for (const char* own : {".google.com", ".googleapis.com", ".gstatic.com"}) {
        std::string tail = own;
        if (host.size() > tail.size() &&
            host.compare(host.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

Browser::Browser(std::string folder) : chromium_(find_chromium()), folder_(std::move(folder)) {
    if (chromium_.empty())
        ADD_FAILURE()
            << "no Chromium: scripts/deps.sh installs Debian's chromium, or set IICADJ_CHROMIUM";
}

std::string Browser::run(const std::string& page, const std::string& flags, int width, int height) {
    std::string profile = folder_ + "/profile" + std::to_string(++looks_);
    std::filesystem::create_directories(profile);
    // Chromium refuses to start as root with its sandbox on, hence the test of the user id.
    // Standard output goes to a file beside the profile, which is where dom() gets its text.
    std::string command = "'" + chromium_ +
                          "' --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update"
                          " --disable-sync --hide-scrollbars --user-data-dir='" +
                          profile + "'" + (::geteuid() == 0 ? " --no-sandbox" : "") +
                          " --window-size=" + std::to_string(width) + "," + std::to_string(height) +
                          " " + flags + " 'file://" + std::filesystem::absolute(page).string() +
                          "' > '" + profile + ".out' 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return slurp(profile + ".out");
}

Picture Browser::screenshot(const std::string& page, int width, int height) {
    // run() raises looks_ itself, so the number it will use is looks_ + 1 here; picture and
    // profile then share it.
    std::string file = folder_ + "/shot" + std::to_string(looks_ + 1) + ".png";
    run(page, "--screenshot='" + file + "'", width, height);
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        ADD_FAILURE() << "no screenshot in " << file;
        return picture;
    }
    // The format must be set before PNG_IMAGE_SIZE, which depends on it: at 3 bytes a pixel, 500 x
    // 6000 needs 9,000,000 bytes.
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        ADD_FAILURE() << "screenshot not read: " << image.message;
    return picture;
}

std::string Browser::dom(const std::string& page, int width) {
    return run(page, "--dump-dom", width, 900);
}

std::string Browser::pdf(const std::string& page) {
    std::string file = folder_ + "/print" + std::to_string(looks_ + 1) + ".pdf";
    run(page, "--no-pdf-header-footer --print-to-pdf='" + file + "'", 1000, 900);
    return slurp(file);
}

std::set<std::string> Browser::hosts_asked(const std::string& page) {
    std::string file = folder_ + "/net" + std::to_string(looks_ + 1) + ".json";
    run(page, "--log-net-log='" + file + "' --screenshot='" + file + ".png'", 390, 900);
    std::string log = slurp(file);
    EXPECT_FALSE(log.empty()) << "no net log in " << file;
    std::set<std::string> hosts;
    static const std::regex url("\"url\":\"([a-z-]+)://([^/\"]*)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), url); it != std::sregex_iterator();
         ++it)
        hosts.insert((*it)[1].str() + "://" + (*it)[2].str());
    return hosts;
}

}  // namespace test
