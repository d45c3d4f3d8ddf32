/*
 * Loads libpq at run time and fills a table of pointers to its functions. libpq() does this on
 * first use and hands out the same table from then on; load_libpq() does the work through
 * whichever loader it is given, and throws rather than return a table with a null entry.
 */
#include "log/libpq.h"

#include <type_traits>

#include "log/database.h"

namespace runlog {

Libpq load_libpq(const SharedLibraries& libraries) {
    void* library = libraries.open(kLibpqName);
    if (!library)
        throw Error(std::string("the line's log server needs PostgreSQL's client library ") +
                        kLibpqName +
                        " (Debian's package libpq5), which cannot be loaded: " + libraries.why(),
                    ErrorKind::NoClientLibrary);
    Libpq functions;
    // The member's own pointer type, taken from libpq's header, is the type the symbol is cast to,
    // so calls through the table are checked like direct ones.
    auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            libraries.symbol(library, name));
        if (!function)
            throw Error(std::string("the line's log server needs ") + kLibpqName +
                            " of PostgreSQL 14 or later (Debian's package libpq5): the one here "
                            "lacks " +
                            name,
                        ErrorKind::NoClientLibrary);
    };
// For PQstatus this becomes find(functions.PQstatus, "PQstatus").
#define IICADJ_LIBPQ_FIND(name) find(functions.name, #name);
    IICADJ_LIBPQ_FUNCTIONS(IICADJ_LIBPQ_FIND)
#undef IICADJ_LIBPQ_FIND
    // Never closed: its functions are called until the process ends.
    return functions;
}

const Libpq& libpq() {
    // A static's initialiser that throws leaves it for the next call to try.
    static const Libpq functions = load_libpq(system_libraries());
    return functions;
}

}  // namespace runlog
