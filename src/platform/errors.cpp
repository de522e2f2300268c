/*
 * Gives each error kind its fixed display text, with "Error" for a value outside the enumeration,
 * and builds the exception that pairs a kind with its message.
 */
#include "platform/errors.h"

namespace platform {

std::string_view describe(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Overflow:
        return "Overflow";
    case ErrorKind::InvalidArgument:
        return "Invalid argument";
    case ErrorKind::OutOfRange:
        return "Out of range";
    case ErrorKind::FileNotFound:
        return "File not found";
    }
    return "Error";
}

Error::Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

} // namespace platform
