// What the windows of the Qt window system tell assistive technology (a
// screen reader, over AT-SPI on Linux) beyond what Qt says of plain widgets:
// that a link label is a link which can be followed, that the heading is one,
// the order in which a window's controls are read (top to bottom, then left to
// right, whatever their stacking order), and a progress bar with its name and
// value.
//
// Data flow: the window system builds its controls from the classes of
// qt_widgets.h; when assistive technology first asks about a widget, Qt asks
// the factory installed here, which answers for those classes by their class
// name and leaves every other widget to Qt's own interfaces.
#pragma once

namespace platform::accessibility {

/// Installs the factory. Repeated calls do nothing more; a QApplication must exist.
void install();

} // namespace platform::accessibility
