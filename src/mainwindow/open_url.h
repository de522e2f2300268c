// Opening an address with the desktop's default handler. The addresses come
// from the feed, that is from outside, so only absolute http and https
// addresses with a host ever reach the opener; everything else is dropped
// without a word, as a click that leads nowhere.
#pragma once

#include "platform/services.h"

#include <QUrl>

#include <optional>
#include <string_view>

namespace mainwindow {

/// The address that a click may open, or nothing. `URL` is trimmed and parsed
/// strictly; text with control characters or inner blanks, or over 2 KB, is
/// refused (bytes in UTF-8); a relative address is resolved against `base` (the feed's address)
/// when one is given. Only an absolute http or https address with a host passes.
std::optional<QUrl> linkToOpen(std::string_view URL, std::string_view base = {});

/// Opens `URL` when linkToOpen lets it through. Never fails and reports nothing.
void OpenURL(platform::LinkOpener& opener, std::string_view URL, std::string_view base = {});

} // namespace mainwindow
