// The floor of the desktop measurements: the least a Qt Widgets program can
// do to put a window on the screen. One top-level window the size of the
// splash, one label, the same Qt libraries and platform plugin as the reader,
// and nothing else: no timers, no resources, no network, no font lookups.
//
// Whatever the reader costs above this program (start-up time, memory, idle
// CPU) is the reader's own; whatever this program costs is Qt's and the X
// server's.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("floor"));
    label.setWindowTitle(QStringLiteral("floor_window"));
    // The splash's client area: 7380 x 4245 twips at 15 twips a pixel.
    label.resize(492, 283);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    return QApplication::exec();
}
