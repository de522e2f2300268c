// The one error channel of the system: a typed kind plus a message that
// carries the detail (often the native text of the failing library).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

enum class ErrorKind {
    Overflow,        ///< a value outside the range of its type
    InvalidArgument, ///< a text search started below position 1, a negative length
    OutOfRange,      ///< an index outside a fixed table
    FileNotFound,    ///< a file that cannot be opened
};

/// Short name of a kind, as the untrapped-error route logs it ("File not found").
std::string_view describe(ErrorKind kind);

/// An error raised by an operation; caught only where the design says.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message);
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

} // namespace platform
