// Counts the paint events that reach the widgets it watches, for the Qt tests
// that ask whether a window went on being painted while a handler waited.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace test_support {

class PaintCounter : public QObject {
public:
    PaintCounter() = default;
    explicit PaintCounter(QWidget* widget) { watch(widget); }
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace test_support
