#include "platform/window_system.h"

namespace platform {

std::string WindowSystem::publicText(std::string_view name, std::string_view member) const {
    const Form* loaded = form(name);
    if (!loaded)
        return {};
    return loaded->publicText(member);
}

} // namespace platform
