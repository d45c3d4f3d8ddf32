// PostgreSQL's client library, loaded when a line's server is first named
// (a connection string read, a connection made), not as the program
// starts: a bench that logs to its own file alone, or the program without a
// log, never loads it nor the twenty libraries it brings (Kerberos, LDAP,
// SASL, GnuTLS ...). It is the library the package depends on, by its
// versioned name (libpq.so.5, Debian's libpq5); its header gives the types.
#pragma once

#include <libpq-fe.h>

#include "log/loader.h"

namespace runlog {

// The functions of libpq the log calls, by their own names.
#define IICADJ_LIBPQ_FUNCTIONS(X) \
    X(PQconninfoParse)            \
    X(PQconninfoFree)             \
    X(PQfreemem)                  \
    X(PQconnectStartParams)       \
    X(PQconnectPoll)              \
    X(PQstatus)                   \
    X(PQpass)                     \
    X(PQerrorMessage)             \
    X(PQconnectionNeedsPassword)  \
    X(PQsetNoticeProcessor)       \
    X(PQsetnonblocking)           \
    X(PQsocket)                   \
    X(PQfinish)                   \
    X(PQtransactionStatus)        \
    X(PQsendQueryParams)          \
    X(PQflush)                    \
    X(PQconsumeInput)             \
    X(PQisBusy)                   \
    X(PQgetResult)                \
    X(PQclear)                    \
    X(PQresultStatus)             \
    X(PQresultErrorMessage)       \
    X(PQresultErrorField)         \
    X(PQntuples)                  \
    X(PQnfields)                  \
    X(PQftype)                    \
    X(PQgetisnull)                \
    X(PQgetvalue)                 \
    X(PQgetlength)                \
    X(PQcmdTuples)                \
    X(PQenterPipelineMode)        \
    X(PQexitPipelineMode)         \
    X(PQpipelineSync)

struct Libpq {
#define IICADJ_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    IICADJ_LIBPQ_FUNCTIONS(IICADJ_LIBPQ_MEMBER)
#undef IICADJ_LIBPQ_MEMBER
};

// The versioned name the package depends on.
inline constexpr const char* kLibpqName = "libpq.so.5";

// libpq's functions through `libraries`. Throws Error (NoClientLibrary)
// saying what is missing and which package brings it: the library, or a
// function an older libpq lacks (pipelines need PostgreSQL 14's).
Libpq load_libpq(const SharedLibraries& libraries);

// The process's libpq, loaded by the first call (once, whichever thread
// asks first; a failed load is tried again by the next call). Throws as
// load_libpq does.
const Libpq& libpq();

}  // namespace runlog
