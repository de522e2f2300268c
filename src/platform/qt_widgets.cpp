/*
 * Implements small widgets that paint, take clicks and report progress to assistive technology.
 */
#include "platform/qt_widgets.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace platform {

double BoxWidget::percent() const {
    if (!percent_)
        return 0;
    // The callback is asked afresh on each call; 130 gives 100 and -5 gives 0.
    return std::clamp(percent_(), 0.0, 100.0);
}

void BoxWidget::progressChanged() {
    if (!isProgressBar() || !QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, percent());
    QAccessible::updateAccessibility(&event);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The left button must go down on the label and come up inside it, so dragging off before
    // release cancels the click.
    const bool clicked = pressed_ && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // Runs last, after the press is cleared, so no member is touched once click() returns.
    if (clicked)
        click();
}

LineWidget::LineWidget(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {
    // Mouse events pass through to whatever lies beneath the line.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineWidget::setEnds(QPoint from, QPoint to) {
    from_ = from;
    to_ = to;
    update();
}

void LineWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(colour_, 1));
    painter.drawLine(from_, to_);
}

} // namespace platform
