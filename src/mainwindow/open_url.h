// Opening an address with the desktop's default handler. The addresses come
// from the feed, that is from outside, so only absolute http and https
// addresses with a host ever reach the opener; everything else is dropped
// without a word, as a click that leads nowhere. The text is checked and
// parsed with the address module (uri.h) and handed on in ASCII, the form in
// which the browser takes it whatever the desktop's locale.
#pragma once

#include "platform/services.h"

#include <optional>
#include <string>
#include <string_view>

namespace mainwindow {

/// The address that a click may open, as ASCII text, or nothing.
///
/// `URL` must be UTF-8; white space at both ends is trimmed. Refused: empty text, text over
/// 2048 bytes, a leading "-", control characters, Unicode format characters, inner white
/// space, characters outside ASCII that an address may not hold, and anything that does not
/// parse strictly. A relative address is resolved against `base` (the feed's address) when
/// one is given, otherwise refused. Only an absolute http or https address with a host and a
/// port up to 65535 passes. On the way out the scheme and host are lower-cased, characters
/// outside ASCII are percent-encoded as UTF-8 and a host name outside ASCII is written in
/// Punycode ("xn--"); a host label with upper-case letters outside ASCII is refused, since
/// nothing here maps them to the lower case a registered name has, and so is a host name
/// whose ASCII form has a label over 63 characters or is over 253 in all (a dot at its end
/// not counted). Everything else stays as
/// given; an absolute address keeps its dot segments.
std::optional<std::string> linkToOpen(std::string_view URL, std::string_view base = {});

/// Opens `URL` when linkToOpen lets it through. Never fails and reports nothing.
void OpenURL(platform::LinkOpener& opener, std::string_view URL, std::string_view base = {});

} // namespace mainwindow
