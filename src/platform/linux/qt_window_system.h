// Access to the widgets behind a loaded window, for the real-window tests
// that need to send the events a user would (clicks, resizes, closing).
#pragma once

#include "platform/linux/linux_services.h"
#include "platform/window_system.h"

class QWidget;

namespace platform {

/// The top-level widget of a loaded window of the Qt window system.
QWidget* widgetOf(Window& window);
/// The widget drawing a control; nullptr for a timer.
QWidget* widgetOf(Control& control);

} // namespace platform
