// Where a download runs, in the tests that try both: in the calling process, or
// in the download helper, which the windows' process uses. Both must keep the
// same rules.
#pragma once

#include <ostream>

namespace test_support {

enum class Where { InProcess, Helper };

inline constexpr Where everywhere[] = {Where::InProcess, Where::Helper};

/// The name a test's parameter carries.
inline const char* nameOf(Where where) {
    switch (where) {
    case Where::InProcess:
        return "in_process";
    case Where::Helper:
        return "helper";
    }
    return "";
}

inline void PrintTo(Where where, std::ostream* out) {
    *out << nameOf(where);
}

} // namespace test_support
