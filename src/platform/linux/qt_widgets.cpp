/*
 * Loads the program icon and gives the widgets their behaviour. Progress is pulled through a
 * callback, so its source must hold the new value before progressChanged runs. A click spans two
 * events, joined by pressed_.
 */
#include "platform/linux/qt_widgets.h"

#include <QAccessible>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <algorithm>

namespace platform {

QIcon readProgramIcon(const QString& base) {
    QIcon icon;
    for (const char* size : {"-16.png", "-32.png", "-48.png", "-256.png"}) {
        QImageReader reader(base + QLatin1String(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage picture = reader.read();
        if (!picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

double BoxWidget::percent() const {
    if (!percent_)
        return 0;
    return std::clamp(percent_(), 0.0, 100.0);
}

void BoxWidget::progressChanged() {
    if (!isProgressBar() || !QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, percent());
    QAccessible::updateAccessibility(&event);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left is held clears the flag, which cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicked = pressed_ && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // Comes last, so that the handler finds the press already cleared.
    if (clicked)
        click();
}

LineWidget::LineWidget(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {
    // A slanted line's rectangle covers more than the line; clicks there go to what lies behind.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Ends are relative to the widget: placeLine turns (10, 5) to (50, 5) into (0, 0) to (40, 0).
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
