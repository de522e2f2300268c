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

std::string untrappedErrorText(std::string_view message, std::string_view kind) {
    return std::string(message) + "\n\nThe program ends here (" + std::string(kind) + ").";
}

Error::Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

} // namespace platform
