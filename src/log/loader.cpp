/*
 * Implements SharedLibraries with dlopen, dlsym and dlerror, as one stateless loader shared by the
 * whole process.
 */
#include "log/loader.h"

#include <dlfcn.h>

namespace runlog {

namespace {

class Dlopen : public SharedLibraries {
public:
    void* open(const char* name) const override { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }
    void* symbol(void* library, const char* name) const override { return ::dlsym(library, name); }
    std::string why() const override {
        // dlerror() clears the error it reports, so why() must be asked once, directly after the
        // failure.
        const char* error = ::dlerror();
        return error ? error : "the loader gives no reason";
    }
};

}  // namespace

const SharedLibraries& system_libraries() {
    static const Dlopen loader;
    return loader;
}

}  // namespace runlog
