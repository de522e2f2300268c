#include "platform/linux/qt_window_system.h"

#include "platform/backend.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/qt_accessibility.h"
#include "platform/linux/qt_widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMoveEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr float twips_per_pixel = 15.0f;

/// The one place where twips become logical pixels; Qt's device-pixel ratio
/// takes it from there to the screen.
int toPixels(Twips twips) {
    return static_cast<int>(std::lround(twips / twips_per_pixel));
}

Twips fromPixels(int pixels) {
    return static_cast<Twips>(pixels) * twips_per_pixel;
}

/// The system colours the windows were designed in: the classic light
/// defaults (button face #F0F0F0, highlight #0078D7), taken whatever theme
/// the desktop has, so that every text keeps the contrast it was designed
/// with against what lies behind it.
QColor designed(SystemColour colour) {
    switch (colour) {
    case SystemColour::ButtonFace:
        return QColor(0xF0, 0xF0, 0xF0);
    case SystemColour::ButtonText:
        return QColor(0x00, 0x00, 0x00);
    case SystemColour::WindowText:
        return QColor(0x00, 0x00, 0x00);
    case SystemColour::ActiveBorder:
        return QColor(0xB4, 0xB4, 0xB4);
    case SystemColour::Highlight:
        return QColor(0x00, 0x78, 0xD7);
    }
    return {};
}

/// The palette of every window: the designed colours in the roles that its
/// controls draw or inherit (a label's text, a frame's edges), so that no
/// colour of the desktop's palette reaches them.
QPalette designedPalette() {
    QPalette palette(designed(SystemColour::ButtonFace), designed(SystemColour::ButtonFace));
    palette.setColor(QPalette::WindowText, designed(SystemColour::WindowText));
    palette.setColor(QPalette::ButtonText, designed(SystemColour::ButtonText));
    palette.setColor(QPalette::Text, designed(SystemColour::WindowText));
    palette.setColor(QPalette::Highlight, designed(SystemColour::Highlight));
    return palette;
}

QColor resolve(const Colour& colour) {
    if (const auto* rgb = std::get_if<Rgb>(&colour))
        return QColor(rgb->red, rgb->green, rgb->blue);
    return designed(std::get<SystemColour>(colour));
}

/// The designed typefaces are Windows fonts; on Linux the closest families
/// stand in, so that text keeps roughly the width the layout assumes. Given as
/// substitutions, which Qt applies when a font is first used: asking the font
/// database whether a family is installed would read every font's
/// description before the first window could be shown.
void substituteDesignedFamilies() {
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("Century Gothic"), QStringLiteral("URW Gothic"));
        QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"),
                                                             QStringLiteral("Nimbus Sans")});
        return true;
    }();
    static_cast<void>(done);
}

QFont resolve(const Font& font) {
    substituteDesignedFamilies();
    QFont result(QString::fromStdString(font.family));
    result.setPointSizeF(font.points);
    result.setWeight(font.weight >= 700 ? QFont::Bold : QFont::Normal);
    result.setUnderline(font.underline);
    return result;
}

/// The font of a window that names none, and so of its labels that name none either: the
/// desktop's family at the size that their fixed boxes were drawn for, so that "Now
/// loading..." fits its box whatever size the desktop's font has.
QFont windowSystemDefaultFont() {
    constexpr qreal designed_points = 8.25;
    QFont font = QApplication::font();
    font.setPointSizeF(designed_points);
    return font;
}

Qt::Alignment resolve(Alignment alignment) {
    switch (alignment) {
    case Alignment::Left:
        return Qt::AlignLeft | Qt::AlignTop;
    case Alignment::Centre:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Alignment::Right:
        return Qt::AlignRight | Qt::AlignTop;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

/// A picture of the resources for a screen of `device_ratio` device pixels per
/// pixel: the "@2x" file beside it (twice the size) on a screen of more than
/// one, when there is such a file. It is read as the format its suffix names,
/// so that no image plugin is loaded to guess the format, and it is not kept
/// in the pixmap cache: a splash window's logo is wanted only while it lasts.
QImage readPicture(const QString& path, qreal device_ratio) {
    const QFileInfo file(path);
    QString chosen = path;
    qreal ratio = 1;
    if (device_ratio > 1) {
        const QString doubled =
            file.path() + QLatin1Char('/') + file.completeBaseName() + "@2x." + file.suffix();
        if (QFile::exists(doubled)) {
            chosen = doubled;
            ratio = 2;
        }
    }
    QImageReader reader(chosen, file.suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    image.setDevicePixelRatio(ratio);
    return image;
}

/// readPicture(path, device_ratio) on a thread of its own; where no thread can be had (a
/// process limit reached), read when the result is asked for instead.
std::future<QImage> readPictureApart(const QString& path, qreal device_ratio) {
    try {
        return std::async(std::launch::async, readPicture, path, device_ratio);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, readPicture, path, device_ratio);
    }
}

QPixmap loadPicture(const QString& path, qreal device_ratio) {
    return QPixmap::fromImage(readPicture(path, device_ratio));
}

/// The pointing hand, its hot spot on the tip of the finger. Qt's X11
/// backend takes the hot spot in the picture's own pixels, not in logical ones.
const QCursor& handCursor() {
    static const QCursor cursor = [] {
        const QPixmap picture =
            loadPicture(QStringLiteral(":/cursors/hand.png"), qApp->devicePixelRatio());
        const QPoint tip = QPoint(12, 1) * picture.devicePixelRatio();
        return QCursor(picture, tip.x(), tip.y());
    }();
    return cursor;
}

/// The border of a frame or picture box, as its definition asks.
void drawBorder(QFrame& frame, Border border) {
    switch (border) {
    case Border::None:
        frame.setFrameStyle(QFrame::NoFrame);
        return;
    case Border::Etched:
        frame.setFrameStyle(QFrame::Box | QFrame::Sunken);
        return;
    case Border::Sunken:
        frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame.setLineWidth(2);
        return;
    }
}

/// Asks the X window manager to draw no frame around `window`. Qt says that a splash window
/// is one by its type alone, and a window manager that goes by the Motif hints (weston's, for
/// XWayland) frames it like any other. Nothing on any other platform.
void askForNoDecorations(QWidget& window) {
    // Other platforms may answer for X11 too (offscreen does, without a connection).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    // flags (the decorations are given), functions, decorations (none), input mode, status
    const std::uint32_t hints[5] = {2, 0, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atom->atom, atom->atom, 32, 5,
                        hints);
    std::free(atom);
}

void fillBackground(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

class QtWindow;

/// A control's widget: a label, line, frame, picture box or image.
class QtControl : public NativeControl {
public:
    QtControl(const ControlDef& definition, QWidget* widget) : def_(definition), widget_(widget) {}

    QWidget* widget() const { return widget_; }
    /// Where the children go: a picture box's inner area, inside its border, or the widget.
    QWidget* inside() const { return inner_ ? inner_ : widget_; }
    /// Makes it a picture box, whose children sit on an inner area inside the border; a
    /// progress bar when its definition says so.
    void holdInsideBorder(BoxWidget& box) {
        inner_ = new ContainerWidget(&box);
        if (def_.role == ControlRole::ProgressBar)
            box.measureProgress([this] { return percent_; });
        // Named once it is known to be a progress bar: a name given makes Qt describe the
        // box to assistive technology, as what it is then.
        if (!def_.text.empty())
            box.setAccessibleName(QString::fromStdString(def_.text));
    }

    void place(Twips left, Twips top, Twips right, Twips bottom) override {
        // Edges are rounded, not sizes, so neighbouring controls meet without gaps.
        const int x = toPixels(left);
        const int y = toPixels(top);
        widget_->setGeometry(x, y, std::max(0, toPixels(right) - x),
                             std::max(0, toPixels(bottom) - y));
        if (inner_) {
            const int border = static_cast<BoxWidget*>(widget_)->frameWidth();
            inner_->setGeometry(border, border, widget_->width() - 2 * border,
                                widget_->height() - 2 * border);
        }
    }
    void placeLine(Twips x1, Twips y1, Twips x2, Twips y2) override {
        const QPoint from(toPixels(x1), toPixels(y1));
        const QPoint to(toPixels(x2), toPixels(y2));
        const QRect box = QRect(from, to).normalized();
        auto* line = static_cast<LineWidget*>(widget_);
        line->setGeometry(box.x(), box.y(), box.width(), box.height());
        line->setEnds(from - box.topLeft(), to - box.topLeft());
    }
    void setText(std::string_view text) override {
        if (auto* label = qobject_cast<QLabel*>(widget_))
            label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    void setLinkTarget(std::string_view address) override {
        if (auto* label = qobject_cast<ClickableLabel*>(widget_))
            label->setLinkTarget(
                QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
    }
    void setVisible(bool visible) override { widget_->setVisible(visible); }
    TextSize measure(std::string_view text) const override {
        const QSize size =
            QFontMetrics(widget_->font())
                .size(Qt::TextSingleLine,
                      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return {fromPixels(size.width()), fromPixels(size.height())};
    }
    Twips inset() const override {
        return inner_ ? fromPixels(static_cast<BoxWidget*>(widget_)->frameWidth()) : 0;
    }
    void setProgress(double percent) override {
        percent_ = percent;
        static_cast<BoxWidget*>(widget_)->progressChanged();
    }

private:
    const ControlDef& def_;
    QWidget* widget_;
    ContainerWidget* inner_ = nullptr;
    double percent_ = 0;
};

class FormWidget : public ContainerWidget {
public:
    FormWidget(QtWindow& owner, Qt::WindowFlags flags)
        : ContainerWidget(nullptr, flags), owner_(owner) {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QtWindow& owner_;
};

class QtBackend;

class QtWindow : public NativeWindow {
public:
    QtWindow(const QtBackend& backend, const WindowDef& def, WindowInput& input);

    FormWidget* widget() const { return widget_.get(); }

    std::unique_ptr<NativeControl> createControl(const ControlDef& def, std::size_t number,
                                                 NativeControl* container) override;
    void setCaption(std::string_view text) override {
        caption_empty_ = text.empty();
        widget_->setWindowTitle(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        nameForAssistiveTechnology();
    }
    void resize(Twips outer_width, Twips outer_height) override {
        width_ = outer_width;
        height_ = outer_height;
        resizeClient();
    }
    void setVisible(bool visible) override;
    void enable() override { widget_->setEnabled(true); }
    void paintNow() override {
        if (widget_->isVisible())
            widget_->repaint();
    }
    WindowState state() const override {
        if (widget_->isMinimized())
            return WindowState::Minimized;
        if (widget_->isMaximized())
            return WindowState::Maximized;
        return WindowState::Normal;
    }
    void startTimer(std::size_t number, std::chrono::milliseconds delay) override {
        timers_.at(number)->start(delay);
    }
    void stopTimer(std::size_t number) override { timers_.at(number)->stop(); }

    /// A size change that the window system made (the user, the window manager).
    void sizeChangedOutside(QSize client);
    /// The window manager's minimum is of the client area; the designed one
    /// of the outer size, so it follows the frame as the window system learns it.
    void keepMinimumSize();
    void stateChanged() { input_.inputStateChange(); }
    void closeRequested() { input_.inputCloseRequest(); }

private:
    void makeTopLevel();
    QLabel* makeLabel(const ControlDef& def, std::size_t number, QWidget* parent);
    static BoxWidget* makeBox(const ControlDef& def, QWidget* parent);
    QLabel* makeImage(const ControlDef& def, QWidget* parent);
    QTimer* makeTimer(std::size_t number, const ControlDef& def);
    /// What the window system adds around the client area; nothing while hidden.
    QSize frameExtra() const {
        if (!shown_)
            return QSize(0, 0);
        return widget_->frameGeometry().size() - widget_->size();
    }
    void resizeClient();
    /// A window without a caption (a splash window) is named after the program.
    void nameForAssistiveTechnology();

    const QtBackend& backend_;
    const WindowDef& def_;
    WindowInput& input_;
    std::unique_ptr<FormWidget> widget_;
    /// The pictures of the window's images until their controls are made.
    std::map<const ControlDef*, std::future<QImage>> pictures_;
    std::map<std::size_t, QTimer*> timers_;
    Twips width_ = 0;
    Twips height_ = 0;
    QSize requested_client_;
    bool caption_empty_ = true;
    bool resizing_ = false;
    bool shown_ = false;
    bool mapped_once_ = false;
};

class QtBackend : public Backend {
public:
    explicit QtBackend(std::string program_title) : program_title_(std::move(program_title)) {
        // Hidden windows still count as loaded; the program ends by our rule, not Qt's.
        QApplication::setQuitOnLastWindowClosed(false);
        accessibility::install();
    }

    const std::string& programTitle() const { return program_title_; }

    std::unique_ptr<NativeWindow> createWindow(const WindowDef& def, WindowInput& input) override {
        return std::make_unique<QtWindow>(*this, def, input);
    }

    void run() override {
        // The first text painted reads the description of every installed
        // font (fontconfig's set-up and Qt's font database, some 7 ms). Read
        // here, beside the mapping of the first window, its painting waits
        // only for what is left; started no earlier, so that it does not
        // slow the building of that window. The font database is thread-safe.
        // Without a thread to be had (a process limit reached) the first paint
        // reads it all itself.
        std::jthread font_database;
        try {
            font_database = std::jthread([] { static_cast<void>(QFontDatabase::families()); });
        } catch (const std::system_error&) {
        }
        running_ = true;
        QApplication::exec();
        running_ = false;
    }
    // Outside run there is no loop to end: Qt would keep the request and end the
    // next event loop at once, a message box's among them.
    void quit() override {
        if (running_)
            QCoreApplication::exit();
    }
    // Posted to an object of the backend's: what waits when it goes is dropped.
    void post(std::function<void()> call) override {
        QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
    }
    void pump() override {
        // A short timer wakes the event loop, so that the wait asks again soon.
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        poll.setSingleShot(true);
        poll.start(2);
        // All events, user input included: Qt counts the window manager's close request
        // as input and would hold it back with the rest. Whatever the widgets make of the
        // input reaches no handler of the program meanwhile, so clicks are dropped.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private:
    std::string program_title_;
    QObject context_;
    bool running_ = false;
};

QtWindow::QtWindow(const QtBackend& backend, const WindowDef& def, WindowInput& input)
    : backend_(backend), def_(def), input_(input), width_(def.client_width),
      height_(def.client_height) {
    // Decoding a logo takes as long as building all the rest of the window,
    // and the window is not shown without it: each picture is read on a
    // thread of its own meanwhile. A new window goes to the primary screen.
    const qreal device_ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    for (const ControlDef& control : def.controls) {
        if (control.kind == ControlKind::Image)
            pictures_[&control] =
                readPictureApart(QString::fromStdString(control.picture), device_ratio);
    }
    makeTopLevel();
}

void QtWindow::makeTopLevel() {
    Qt::WindowFlags flags = Qt::Window;
    if (def_.frame == FrameStyle::Splash)
        flags = Qt::SplashScreen | Qt::FramelessWindowHint;
    widget_ = std::make_unique<FormWidget>(*this, flags);
    widget_->setObjectName(QString::fromStdString(def_.name));
    requested_client_ = QSize(toPixels(def_.client_width), toPixels(def_.client_height));
    widget_->resize(requested_client_);
    if (def_.frame == FrameStyle::Splash)
        widget_->setFixedSize(widget_->size());
    widget_->setPalette(designedPalette());
    fillBackground(*widget_, resolve(def_.background));
    widget_->setFont(def_.font ? resolve(*def_.font) : windowSystemDefaultFont());
    if (!def_.icon_base.empty()) {
        const QIcon icon = readProgramIcon(QString::fromStdString(def_.icon_base));
        widget_->setWindowIcon(icon);
        // The dialogs that come later take the program's icon too. Not set
        // before the first window that has one: the splash windows have no
        // title bar to show it in, and reading it would only delay them.
        if (QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(icon);
    }
    keepMinimumSize();
    nameForAssistiveTechnology();
}

std::unique_ptr<NativeControl> QtWindow::createControl(const ControlDef& def, std::size_t number,
                                                       NativeControl* container) {
    QWidget* parent = container ? static_cast<QtControl*>(container)->inside() : widget_.get();
    QWidget* widget = nullptr;
    switch (def.kind) {
    case ControlKind::Label:
        widget = makeLabel(def, number, parent);
        break;
    case ControlKind::Line:
        widget = new LineWidget(parent, resolve(def.foreground.value_or(SystemColour::WindowText)));
        break;
    case ControlKind::Frame:
    case ControlKind::PictureBox:
        widget = makeBox(def, parent);
        break;
    case ControlKind::Image:
        widget = makeImage(def, parent);
        break;
    case ControlKind::Timer:
        timers_[number] = makeTimer(number, def);
        return nullptr;
    }
    widget->setObjectName(QString::fromStdString(def.name));
    if (def.cursor == CursorShape::Hand)
        widget->setCursor(handCursor());
    widget->raise();
    auto control = std::make_unique<QtControl>(def, widget);
    if (def.kind == ControlKind::PictureBox)
        control->holdInsideBorder(static_cast<BoxWidget&>(*widget));
    // Left unshown until the window system has placed it: Qt gives a child shown before it
    // has a size its preferred size, and measuring a label's text for that loads the font
    // database before the window could be mapped.
    return control;
}

QLabel* QtWindow::makeLabel(const ControlDef& def, std::size_t number, QWidget* parent) {
    auto* label = new ClickableLabel(
        parent, [this, number] { input_.inputClick(number); }, def.role);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(resolve(def.alignment));
    label->setWordWrap(!def.autosize);
    label->setMargin(0);
    label->setIndent(0);
    label->setText(QString::fromStdString(def.text));
    if (def.font)
        label->setFont(resolve(*def.font));
    QPalette palette = label->palette();
    if (def.foreground)
        palette.setColor(QPalette::WindowText, resolve(*def.foreground));
    label->setPalette(palette);
    if (def.opaque)
        fillBackground(*label, resolve(def.background.value_or(SystemColour::ButtonFace)));
    return label;
}

BoxWidget* QtWindow::makeBox(const ControlDef& def, QWidget* parent) {
    auto* box = new BoxWidget(parent);
    drawBorder(*box, def.border);
    // A frame shows what lies behind it unless given a background; a picture box never does.
    if (def.kind == ControlKind::PictureBox)
        fillBackground(*box, resolve(def.background.value_or(SystemColour::ButtonFace)));
    else if (def.background)
        fillBackground(*box, resolve(*def.background));
    return box;
}

QLabel* QtWindow::makeImage(const ControlDef& def, QWidget* parent) {
    auto* image = new QLabel(parent);
    auto picture = pictures_.extract(&def);
    image->setPixmap(QPixmap::fromImage(picture.mapped().get()));
    image->setScaledContents(def.stretch);
    image->setAccessibleName(QString::fromStdString(def.text));
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

QTimer* QtWindow::makeTimer(std::size_t number, const ControlDef& def) {
    auto* timer = new QTimer(widget_.get());
    timer->setTimerType(Qt::PreciseTimer);
    // One tick at a time: the window system asks for the next once the last is handled.
    timer->setSingleShot(true);
    timer->setInterval(def.interval_ms);
    QObject::connect(timer, &QTimer::timeout, widget_.get(),
                     [this, number] { input_.inputTick(number, TickSource::Timer); });
    return timer;
}

void QtWindow::setVisible(bool visible) {
    if (visible && !mapped_once_) {
        mapped_once_ = true;
        if (def_.frame == FrameStyle::Splash) {
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            QRect frame = widget_->frameGeometry();
            frame.moveCenter(screen.center());
            widget_->move(frame.topLeft());
            askForNoDecorations(*widget_);
        }
    }
    shown_ = visible;
    widget_->setVisible(visible);
    keepMinimumSize();
}

void QtWindow::keepMinimumSize() {
    if (def_.min_width <= 0 && def_.min_height <= 0)
        return;
    const QSize frame = frameExtra();
    widget_->setMinimumSize(std::max(0, toPixels(def_.min_width) - frame.width()),
                            std::max(0, toPixels(def_.min_height) - frame.height()));
}

void QtWindow::resizeClient() {
    const QSize frame = frameExtra();
    requested_client_ = QSize(std::max(1, toPixels(width_) - frame.width()),
                              std::max(1, toPixels(height_) - frame.height()));
    resizing_ = true;
    widget_->resize(requested_client_);
    resizing_ = false;
}

void QtWindow::nameForAssistiveTechnology() {
    widget_->setAccessibleName(caption_empty_ ? QString::fromStdString(backend_.programTitle())
                                              : QString());
}

void QtWindow::sizeChangedOutside(QSize client) {
    keepMinimumSize();
    // Our own size changes come back from the window system later; they have
    // been notified already and must not overwrite the exact twips value.
    if (resizing_ || client == requested_client_)
        return;
    requested_client_ = client;
    const QSize outer = client + frameExtra();
    if (outer.width() != toPixels(width_))
        width_ = fromPixels(outer.width());
    if (outer.height() != toPixels(height_))
        height_ = fromPixels(outer.height());
    input_.inputResize(width_, height_);
}

void FormWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The widget's own size, not the event's: a window maximized before the
    // event loop has run delivers an event that still carries the old size.
    owner_.sizeChangedOutside(size());
}

void FormWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A window manager's frame arrives with a move of the client area inside it.
    owner_.keepMinimumSize();
}

void FormWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        owner_.stateChanged();
}

void FormWidget::closeEvent(QCloseEvent* event) {
    // Closing is ours: the window is hidden and destroyed by the window system.
    event->ignore();
    owner_.closeRequested();
}

} // namespace

std::unique_ptr<WindowSystem> makeQtWindowSystem(Services services, std::string program_title) {
    return std::make_unique<WindowSystem>(
        std::move(services), std::make_unique<QtBackend>(program_title), program_title);
}

QWidget* widgetOf(Window& window) {
    return static_cast<QtWindow&>(WindowSystem::nativeOf(window)).widget();
}

QWidget* widgetOf(Control& control) {
    auto* native = static_cast<QtControl*>(WindowSystem::nativeOf(control));
    return native ? native->widget() : nullptr;
}

} // namespace platform
