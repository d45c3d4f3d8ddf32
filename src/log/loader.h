// The system's dynamic loader, for the libraries the log loads only when it
// needs them (libpq.h): by the versioned names the package depends on, never
// closed. A seam: tests give a loader that fails.
#pragma once

#include <string>

namespace runlog {

class SharedLibraries {
public:
    virtual ~SharedLibraries() = default;
    // The library of that name, or nullptr, why() then saying why.
    virtual void* open(const char* name) const = 0;
    // A function of an opened library, or nullptr.
    virtual void* symbol(void* library, const char* name) const = 0;
    virtual std::string why() const = 0;
};

// dlopen and dlsym.
const SharedLibraries& system_libraries();

}  // namespace runlog
