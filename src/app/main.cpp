// The program: the platform's command line, the machine built from its
// devices, then the system.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("iicadj %s\n", IICADJ_VERSION);
            return 0;
        }
    }
    std::fprintf(stderr, "iicadj: the terminal is not built yet\n");
    return 2;
}
