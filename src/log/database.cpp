#include "log/database.h"

namespace runlog {

const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::None:
            return "none";
        case ErrorKind::Log:
            return "the log";
        case ErrorKind::BadServerName:
            return "bad server name";
        case ErrorKind::Unreachable:
            return "unreachable";
        case ErrorKind::LoginRefused:
            return "login refused";
        case ErrorKind::ServerRefused:
            return "server refused";
        case ErrorKind::RunRefused:
            return "run refused";
    }
    return "the log";
}

}  // namespace runlog
