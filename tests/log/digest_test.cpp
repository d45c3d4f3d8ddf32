// The model file's digest, as the log records it with each run.
#include "log/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(ModelDigest, IsTheSha256OfTheBytesAsSha256sumGivesIt) {
    // The test vectors of FIPS 180-2.
    EXPECT_EQ(runlog::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(runlog::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const std::string model = std::string(IICADJ_DEMO_DIR) + "/CM1795.SFD";
    std::FILE* pipe = ::popen(("sha256sum '" + model + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(runlog::sha256_file(model), std::string(line, 64));

    EXPECT_EQ(runlog::sha256_file(model + ".missing"), std::nullopt);
}

}  // namespace
