// The widgets the Qt window system builds its controls from where Qt has
// none of the kind: each is a class of its own, so that the accessibility
// factory (qt_accessibility.h) tells them apart by their class and says
// what they are to assistive technology.
#pragma once

#include "platform/window_definition.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPoint>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QPaintEvent;

namespace platform {

/// The program's icon from its pictures `base`-16.png, -32.png, -48.png and -256.png, each
/// read as PNG, so that no image plugin is loaded to guess the format. A picture that
/// cannot be read is left out.
QIcon readProgramIcon(const QString& base);

/// A window's client area or a picture box's inner area. Assistive
/// technology reads its children in reading order, not in stacking order.
class ContainerWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

/// A frame or a picture box, with its children on it.
class BoxWidget : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
    /// Makes the box a progress bar whose value, 0 to 100, `percent` reads.
    void measureProgress(std::function<double()> percent) { percent_ = std::move(percent); }
    bool isProgressBar() const { return static_cast<bool>(percent_); }
    /// The value of a progress bar, held to 0 to 100; 0 for any other box.
    double percent() const;
    /// Tells assistive technology, when one listens, that the value may have changed.
    void progressChanged();

private:
    std::function<double()> percent_;
};

/// A label that reports a click: press and release of the left button inside it.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    /// `role` says what the label is to assistive technology: a link, which it can follow as
    /// a click, a heading or a plain label.
    ClickableLabel(QWidget* parent, std::function<void()> clicked, ControlRole role)
        : QLabel(parent), clicked_(std::move(clicked)), role_(role) {}
    bool isLink() const { return role_ == ControlRole::Link; }
    bool isHeading() const { return role_ == ControlRole::Heading; }
    /// A link's address, as assistive technology is told it; empty: a click opens nothing.
    const QString& linkTarget() const { return link_target_; }
    void setLinkTarget(QString address) { link_target_ = std::move(address); }
    /// Raises the click, as one of the mouse does.
    void click() { clicked_(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> clicked_;
    ControlRole role_;
    QString link_target_;
    bool pressed_ = false;
};

/// A 1-pixel line drawn between two points of its container; drawing only,
/// which assistive technology passes over.
class LineWidget : public QWidget {
    Q_OBJECT
public:
    LineWidget(QWidget* parent, QColor colour);
    void setEnds(QPoint from, QPoint to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QPoint from_;
    QPoint to_;
};

} // namespace platform
