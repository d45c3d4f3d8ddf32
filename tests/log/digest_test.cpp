// The model file's digest, as the log records it with each run.
#include "log/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Checks the SHA-256 code two ways: strings held in memory against sums written out here, then a
// model file on disk against what the system's sha256sum prints for it. The second part needs a
// shell with that tool and the demo folder named by IICADJ_DEMO_DIR.
TEST(ModelDigest, IsTheSha256OfTheBytesAsSha256sumGivesIt) {
    // The test vectors of FIPS 180-2, and lengths about the ends of a
    // block, where the padding takes a block of its own or not.
    struct Case {
        std::string bytes;
        const char* sum;
    };
    for (const Case& c : {
             // Padding adds one byte and an 8-byte length, so 55 bytes fill one 64-byte block
             // exactly (55 + 1 + 8) while 56 spill into a second; 119 and 120 are the same edge
             // one block on.
             Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
             Case{std::string(1000000, 'a'),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
             Case{std::string(55, 'a'),
                  "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
             Case{std::string(56, 'a'),
                  "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
             Case{std::string(63, 'a'),
                  "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
             Case{std::string(64, 'a'),
                  "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
             Case{std::string(65, 'a'),
                  "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
             Case{std::string(119, 'a'),
                  "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
             Case{std::string(120, 'a'),
                  "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
         })
        EXPECT_EQ(runlog::sha256_hex(c.bytes), c.sum) << c.bytes.size() << " bytes";

    const std::string model = std::string(IICADJ_DEMO_DIR) + "/CM1795.SFD";
    std::FILE* pipe = ::popen(("sha256sum '" + model + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    // If sha256sum cannot read the file, its complaint goes to standard error and the pipe is
    // empty, so the test stops here.
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    // The line goes on with the file's name; only its first 64 characters, two hex digits for each
    // of 32 bytes, are the digest.
    EXPECT_EQ(runlog::sha256_file(model), std::string(line, 64));

    // A file that is not there gives no digest, not the one of empty input.
    EXPECT_EQ(runlog::sha256_file(model + ".missing"), std::nullopt);
}

}  // namespace
