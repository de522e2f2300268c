#include "platform/linux/qt_accessibility.h"

#include "platform/linux/qt_widgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QList>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace platform::accessibility {
namespace {

/// The children that assistive technology reads, in the order a sighted reader
/// takes them: top to bottom, then left to right. Lines are drawing only.
QList<QWidget*> readingOrder(const QWidget& container) {
    QList<QWidget*> order;
    for (QObject* child : container.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && !qobject_cast<LineWidget*>(widget))
            order.push_back(widget);
    }
    std::stable_sort(order.begin(), order.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    return order;
}

/// A window, frame or inner area, whose children come in reading order.
class ContainerInterface : public QAccessibleWidget {
public:
    ContainerInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    int childCount() const override { return static_cast<int>(readingOrder(*widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> order = readingOrder(*widget());
        if (index < 0 || index >= order.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(order.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        return static_cast<int>(readingOrder(*widget()).indexOf(child->object()));
    }
};

/// A label in a role of its own, named by its text.
class RoleLabelInterface : public QAccessibleWidget {
public:
    RoleLabelInterface(ClickableLabel* label, QAccessible::Role role)
        : QAccessibleWidget(label, role) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && label()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(kind);
    }

protected:
    ClickableLabel* label() const { return static_cast<ClickableLabel*>(widget()); }
};

/// A label that is a link: pressing it clicks it, and the press's description names the
/// address it opens.
class LinkInterface : public RoleLabelInterface {
public:
    explicit LinkInterface(ClickableLabel* label) : RoleLabelInterface(label, QAccessible::Link) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    /// Where the press leads: the address, which Qt's AT-SPI bridge offers nowhere else.
    QString localizedActionDescription(const QString& action) const override {
        if (action == pressAction() && !label()->linkTarget().isEmpty())
            return QStringLiteral("Opens %1").arg(label()->linkTarget());
        return QAccessibleWidget::localizedActionDescription(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Raised once control is back in the event loop, so that assistive
    // technology has its answer before whatever the click starts.
    void doAction(const QString& action) override {
        if (action != pressAction())
            return;
        QMetaObject::invokeMethod(
            label(), [label = label()] { label->click(); }, Qt::QueuedConnection);
    }
};

/// A box that is a progress bar: a value of 0 to 100 and nothing inside to read.
class ProgressInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressInterface(BoxWidget* box) : QAccessibleWidget(box, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return QString::number(qRound(box()->percent())) + QLatin1Char('%');
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return box()->percent(); }
    /// The value is the program's to set, not the user's.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    BoxWidget* box() const { return static_cast<BoxWidget*>(widget()); }
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(ContainerWidget::staticMetaObject.className())) {
        auto* widget = static_cast<QWidget*>(object);
        return new ContainerInterface(widget,
                                      widget->isWindow() ? QAccessible::Window : QAccessible::Pane);
    }
    if (class_name == QLatin1String(BoxWidget::staticMetaObject.className())) {
        auto* box = static_cast<BoxWidget*>(object);
        if (box->isProgressBar())
            return new ProgressInterface(box);
        return new ContainerInterface(box, QAccessible::Grouping);
    }
    if (class_name == QLatin1String(ClickableLabel::staticMetaObject.className())) {
        auto* label = static_cast<ClickableLabel*>(object);
        if (label->isLink())
            return new LinkInterface(label);
        // The heading of what the window shows. Qt has no way here to give its level.
        if (label->isHeading())
            return new RoleLabelInterface(label, QAccessible::Heading);
        // Any other label is Qt's to describe, as the label it is.
        return nullptr;
    }
    return nullptr;
}

} // namespace

void install() {
    QAccessible::installFactory(factory);
}

} // namespace platform::accessibility
