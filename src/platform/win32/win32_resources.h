// Ids of the resources that every Windows edition carries besides its version
// record and icon (packaging/version.rc.in, icon id 1). Read by the resource
// script win32_resources.rc.in and by the window system.
#pragma once

/// The pointing-hand cursor, at 32 and 64 pixels (resources/cursors/hand.cur).
#define RSS_CURSOR_HAND 101
/// The program icon, shared with the version record's script.
#define RSS_ICON_PROGRAM 1
