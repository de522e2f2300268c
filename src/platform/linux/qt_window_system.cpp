#include "platform/linux/qt_window_system.h"

#include "platform/errors.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/qt_accessibility.h"
#include "platform/linux/qt_widgets.h"
#include "platform/window_table.h"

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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

class QtWindowSystem;
class LoadedWindow;

/// Where a control lives: the widget holding it and the size of its units.
struct Container {
    QWidget* widget = nullptr;
    float twips_per_unit_x = 1;
    float twips_per_unit_y = 1;
    /// The progress bar whose value the controls here make; nullptr for none.
    BoxWidget* progress = nullptr;
};

class QtControl : public Control {
public:
    QtControl(const ControlDef& definition, Container container)
        : def_(definition), container_(container), left_(definition.left), top_(definition.top),
          width_(definition.width), height_(definition.height), x1_(definition.x1),
          y1_(definition.y1), x2_(definition.x2), y2_(definition.y2), text_(definition.text),
          visible_(definition.visible) {}

    const ControlDef& definition() const { return def_; }
    QWidget* widget() const { return widget_; }
    void attachWidget(QWidget* widget) {
        widget_ = widget;
        apply();
    }
    void attachTimer(QTimer* timer) { timer_ = timer; }
    void stopTimer() {
        if (timer_)
            timer_->stop();
    }

    std::string caption() const override { return text_; }
    void setCaption(std::string_view text) override {
        text_ = std::string(text);
        auto* label = qobject_cast<QLabel*>(widget_);
        if (!label)
            return;
        const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        label->setText(shown);
        if (def_.autosize) {
            const QSize size = QFontMetrics(label->font()).size(Qt::TextSingleLine, shown);
            width_ = fromPixels(size.width()) / container_.twips_per_unit_x;
            height_ = fromPixels(size.height()) / container_.twips_per_unit_y;
            apply();
        }
    }
    std::string linkTarget() const override { return link_target_; }
    void setLinkTarget(std::string_view address) override {
        link_target_ = std::string(address);
        if (auto* label = qobject_cast<ClickableLabel*>(widget_))
            label->setLinkTarget(QString::fromStdString(link_target_));
    }
    Twips left() const override { return left_; }
    void setLeft(Twips value) override { set(left_, value); }
    Twips top() const override { return top_; }
    void setTop(Twips value) override { set(top_, value); }
    Twips width() const override { return width_; }
    void setWidth(Twips value) override { set(width_, value); }
    Twips height() const override { return height_; }
    void setHeight(Twips value) override { set(height_, value); }
    Twips x1() const override { return x1_; }
    Twips y1() const override { return y1_; }
    void setY1(Twips value) override { set(y1_, value); }
    Twips x2() const override { return x2_; }
    void setX2(Twips value) override { set(x2_, value); }
    Twips y2() const override { return y2_; }
    void setY2(Twips value) override { set(y2_, value); }
    bool visible() const override { return visible_; }
    void setVisible(bool value) override {
        visible_ = value;
        if (widget_)
            widget_->setVisible(value);
    }
    bool enabled() const override { return timer_ && timer_->isActive(); }
    void setEnabled(bool value) override {
        if (!timer_)
            return;
        if (!value) {
            timer_->stop();
            return;
        }
        if (!timer_->isActive())
            timer_->start();
    }

private:
    void set(Twips& field, Twips value) {
        field = value;
        apply();
    }

    int px(Twips units) const { return toPixels(units * container_.twips_per_unit_x); }
    int py(Twips units) const { return toPixels(units * container_.twips_per_unit_y); }

    void apply() {
        if (!widget_)
            return;
        if (auto* line = dynamic_cast<LineWidget*>(widget_)) {
            const QPoint from(px(x1_), py(y1_));
            const QPoint to(px(x2_), py(y2_));
            const QRect box = QRect(from, to).normalized();
            line->setGeometry(box.x(), box.y(), box.width(), box.height());
            line->setEnds(from - box.topLeft(), to - box.topLeft());
            return;
        }
        // Edges are rounded, not sizes, so neighbouring controls meet without gaps.
        const int x = px(left_);
        const int y = py(top_);
        widget_->setGeometry(x, y, std::max(0, px(left_ + width_) - x),
                             std::max(0, py(top_ + height_) - y));
        if (container_.progress)
            container_.progress->progressChanged();
    }

    ControlDef def_;
    Container container_;
    QWidget* widget_ = nullptr;
    QTimer* timer_ = nullptr;
    Twips left_, top_, width_, height_;
    Twips x1_, y1_, x2_, y2_;
    std::string text_;
    std::string link_target_;
    bool visible_;
};

class FormWidget : public ContainerWidget {
public:
    FormWidget(LoadedWindow& owner, Qt::WindowFlags flags)
        : ContainerWidget(nullptr, flags), owner_(owner) {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    LoadedWindow& owner_;
};

class LoadedWindow : public Window {
public:
    LoadedWindow(QtWindowSystem& system, std::unique_ptr<Form> form);

    Form& form() { return *form_; }
    FormWidget* widget() const { return widget_.get(); }
    const std::string& name() const { return form_->definition().name; }
    bool shownOnce() const { return shown_once_; }
    void markShown() { shown_once_ = true; }
    /// Shows or hides the window as the program sees it, at once. The screen
    /// follows when control is back in the event loop, with the last state
    /// asked for: a window shown and hidden again in one handler never appears.
    void setShown(bool shown);
    /// Hides the window on the screen too, at once: it is going away, or an
    /// error report is to stand alone.
    void hideNow() {
        shown_ = false;
        widget_->hide();
    }
    void stopTimers() {
        for (auto& control : controls_)
            control->stopTimer();
    }

    std::string caption() const override { return caption_; }
    void setCaption(std::string_view text) override {
        caption_ = std::string(text);
        widget_->setWindowTitle(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        nameForAssistiveTechnology();
    }
    Twips width() const override { return width_; }
    void setWidth(Twips value) override;
    Twips height() const override { return height_; }
    void setHeight(Twips value) override;
    WindowState state() const override {
        if (widget_->isMinimized())
            return WindowState::Minimized;
        if (widget_->isMaximized())
            return WindowState::Maximized;
        return WindowState::Normal;
    }
    bool visible() const override { return shown_; }
    Control& control(std::string_view name) override { return control(name, -1); }
    Control& control(std::string_view name, int index) override {
        for (auto& control : controls_) {
            if (control->definition().name == name && control->definition().index == index)
                return *control;
        }
        std::string what(name);
        if (index >= 0)
            what += "(" + std::to_string(index) + ")";
        throw Error(ErrorKind::OutOfRange,
                    "the window " + this->name() + " has no control " + what);
    }
    int count(std::string_view name) const override {
        return static_cast<int>(
            std::count_if(controls_.begin(), controls_.end(), [&](const auto& c) {
                return c->definition().name == name && c->definition().index >= 0;
            }));
    }

    /// A size change that the window system made (the user, the window manager).
    void sizeChangedOutside(QSize client);
    /// The window manager's minimum is of the client area; the designed one
    /// of the outer size, so it follows the frame as the window system learns it.
    void keepMinimumSize();
    void stateChanged();
    void closeRequested();

private:
    void build();
    void makeTopLevel(const WindowDef& def);
    void placeControls(const WindowDef& def);
    /// Where the children of a frame or picture box go; nothing for other kinds.
    std::optional<Container> containerOf(const ControlDef& def, QWidget& widget);
    /// The control's widget, or nullptr for a timer (which has none).
    QWidget* makeWidget(const ControlDef& def, QtControl& control, const Container& where);
    QLabel* makeLabel(const ControlDef& def, QWidget* parent);
    static QFrame* makeFrame(const ControlDef& def, QWidget* parent);
    static QFrame* makePictureBox(const ControlDef& def, QWidget* parent);
    QLabel* makeImage(const ControlDef& def, QWidget* parent);
    QTimer* makeTimer(const ControlDef& def);
    /// What the window system adds around the client area; nothing while hidden.
    QSize frameExtra() const {
        if (!shown_)
            return QSize(0, 0);
        return widget_->frameGeometry().size() - widget_->size();
    }
    void resizeClient();
    void raiseResize();
    /// A window without a caption (a splash window) is named after the program.
    void nameForAssistiveTechnology();
    /// How far, in percent, the controls in the picture box `box` reach across its `across` units.
    double progressOf(const std::string& box, Twips across) const;

    QtWindowSystem& system_;
    std::unique_ptr<Form> form_;
    std::unique_ptr<FormWidget> widget_;
    /// The pictures of the window's images while it is being built.
    std::map<const ControlDef*, std::future<QImage>> pictures_;
    // Controls point into the widget tree, so they are declared after it and go first.
    std::vector<std::unique_ptr<QtControl>> controls_;
    std::string caption_;
    Twips width_ = 0;
    Twips height_ = 0;
    QSize requested_client_;
    bool resizing_ = false;
    bool shown_once_ = false;
    bool shown_ = false;
    bool screen_update_posted_ = false;
};

class QtWindowSystem : public WindowSystem {
public:
    QtWindowSystem(Services services, std::string program_title)
        : WindowSystem(std::move(services)), program_title_(std::move(program_title)) {
        // Hidden windows still count as loaded; the program ends by our rule, not Qt's.
        QApplication::setQuitOnLastWindowClosed(false);
        accessibility::install();
    }
    ~QtWindowSystem() override { windows_.clear(); }

    void define(const std::string& name, FormFactory factory) override {
        windows_.define(name, std::move(factory));
    }

    void load(std::string_view name) override {
        if (find(name))
            return;
        auto window = std::make_unique<LoadedWindow>(*this, windows_.makeForm(*this, name));
        attach(window->form(), window.get());
        windows_.add(std::move(window)).form().Form_Load();
    }

    void show(std::string_view name) override {
        load(name);
        LoadedWindow* window = find(name);
        if (!window)
            return;
        const bool first = !window->shownOnce();
        if (first && window->form().definition().frame == FrameStyle::Splash) {
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            QRect frame = window->widget()->frameGeometry();
            frame.moveCenter(screen.center());
            window->widget()->move(frame.topLeft());
            askForNoDecorations(*window->widget());
        }
        window->markShown();
        window->setShown(true);
        if (first)
            window->form().Form_Resize();
    }

    void hide(std::string_view name) override {
        load(name);
        if (LoadedWindow* window = find(name))
            window->setShown(false);
    }

    void enable(std::string_view name) override {
        load(name);
        if (LoadedWindow* window = find(name))
            window->widget()->setEnabled(true);
    }

    void close(std::string_view name) override {
        const bool closed = windows_.close(name, [](LoadedWindow& window) {
            window.stopTimers();
            window.hideNow();
        });
        if (!closed)
            return;
        // The form may be running one of its own handlers right now; it is
        // destroyed once control is back in the event loop.
        QTimer::singleShot(0, &context_, [this] { bury(); });
        if (windows_.empty())
            end(0);
    }

    bool isLoaded(std::string_view name) const override { return find(name) != nullptr; }
    bool isVisible(std::string_view name) const override {
        const LoadedWindow* window = find(name);
        return window && window->visible();
    }
    Form* form(std::string_view name) const override {
        LoadedWindow* window = find(name);
        return window ? &window->form() : nullptr;
    }

    int run(std::string_view startup) override {
        dispatch("starting the program", [&] {
            load(startup);
            if (isLoaded(startup))
                show(startup);
        });
        if (ended_)
            return status_;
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
        QApplication::exec();
        return status_;
    }
    bool ended() const override { return ended_; }
    int exitStatus() const override { return status_; }
    const std::string& programTitle() const { return program_title_; }

    bool waitResponsive(const std::function<bool()>& done) override {
        if (done())
            return true;
        ++holding_;
        // The waiting handler is still under way: nothing is destroyed under it meanwhile.
        ++depth_;
        // `done` cannot wake the event loop, so a short timer does.
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        poll.start(2);
        // All events, user input included: Qt counts the window manager's close request
        // as input and would hold it back with the rest. Whatever the widgets make of the
        // input reaches no handler of ours (dispatch), so clicks are dropped.
        while (!done() && !close_requested_)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        poll.stop();
        --depth_;
        --holding_;
        return !std::exchange(close_requested_, false);
    }

    /// Runs one event handler; an error that leaves it ends the program. Nothing while a
    /// handler waits in waitResponsive.
    void dispatch(const std::string& what, const std::function<void()>& handler) {
        if (ended_ || holding_ > 0)
            return;
        if (depth_ == 0)
            bury();
        ++depth_;
        try {
            handler();
        } catch (const Error& error) {
            untrapped(what, std::string(describe(error.kind())), error.what());
        } catch (const std::exception& error) {
            untrapped(what, "Error", error.what());
        }
        --depth_;
    }

private:
    LoadedWindow* find(std::string_view name) const { return windows_.find(name); }

    void untrapped(const std::string& what, const std::string& kind, const std::string& message) {
        // The user is told what failed; where in the program it happened is for the log.
        std::fprintf(stderr, "%s: %s (while %s)\n", kind.c_str(), message.c_str(), what.c_str());
        for (const auto& window : windows_.loaded()) {
            window->stopTimers();
            window->hideNow();
        }
        ended_ = true;
        status_ = 1;
        services().message_box->showError(message, program_title_);
        QCoreApplication::exit(status_);
    }

    void end(int status) {
        ended_ = true;
        status_ = status;
        QCoreApplication::exit(status);
    }

    void bury() {
        if (depth_ == 0)
            windows_.bury();
    }

    std::string program_title_;
    WindowTable<LoadedWindow> windows_;
    QObject context_;
    int depth_ = 0;
    int holding_ = 0;
    bool close_requested_ = false;
    bool ended_ = false;
    int status_ = 0;

    friend class LoadedWindow;
};

LoadedWindow::LoadedWindow(QtWindowSystem& system, std::unique_ptr<Form> form)
    : system_(system), form_(std::move(form)) {
    build();
}

void LoadedWindow::build() {
    const WindowDef& def = form_->definition();
    // Decoding a logo takes as long as building all the rest of the window,
    // and the window is not shown without it: each picture is read on a
    // thread of its own meanwhile. A new window goes to the primary screen.
    const qreal device_ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    for (const ControlDef& control : def.controls) {
        if (control.kind == ControlKind::Image)
            pictures_[&control] =
                readPictureApart(QString::fromStdString(control.picture), device_ratio);
    }
    makeTopLevel(def);
    placeControls(def);
    pictures_.clear();
}

void LoadedWindow::makeTopLevel(const WindowDef& def) {
    Qt::WindowFlags flags = Qt::Window;
    if (def.frame == FrameStyle::Splash)
        flags = Qt::SplashScreen | Qt::FramelessWindowHint;
    widget_ = std::make_unique<FormWidget>(*this, flags);
    widget_->setObjectName(QString::fromStdString(def.name));
    requested_client_ = QSize(toPixels(def.client_width), toPixels(def.client_height));
    widget_->resize(requested_client_);
    if (def.frame == FrameStyle::Splash)
        widget_->setFixedSize(widget_->size());
    widget_->setPalette(designedPalette());
    fillBackground(*widget_, resolve(def.background));
    widget_->setFont(def.font ? resolve(*def.font) : windowSystemDefaultFont());
    if (!def.icon_base.empty()) {
        const QIcon icon = readProgramIcon(QString::fromStdString(def.icon_base));
        widget_->setWindowIcon(icon);
        // The dialogs that come later take the program's icon too. Not set
        // before the first window that has one: the splash windows have no
        // title bar to show it in, and reading it would only delay them.
        if (QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(icon);
    }
    width_ = def.client_width;
    height_ = def.client_height;
    keepMinimumSize();
    nameForAssistiveTechnology();
}

void LoadedWindow::placeControls(const WindowDef& def) {
    std::map<std::string, Container, std::less<>> containers{{"", {widget_.get(), 1, 1}}};
    // Containers come before their children in a definition only by accident,
    // so keep passing over the list until every control has found its place.
    std::vector<const ControlDef*> pending;
    for (const ControlDef& control : def.controls)
        pending.push_back(&control);
    std::map<const ControlDef*, QWidget*> made;
    while (!pending.empty()) {
        const std::size_t before = pending.size();
        std::erase_if(pending, [&](const ControlDef* control) {
            auto where = containers.find(control->container);
            if (where == containers.end())
                return false;
            auto held = std::make_unique<QtControl>(*control, where->second);
            if (QWidget* widget = makeWidget(*control, *held, where->second)) {
                made[control] = widget;
                if (auto inside = containerOf(*control, *widget))
                    containers[control->name] = *inside;
            }
            controls_.push_back(std::move(held));
            return true;
        });
        if (pending.size() == before)
            throw Error(ErrorKind::InvalidArgument, "the window " + def.name + " places " +
                                                        pending.front()->name +
                                                        " in a container it does not have");
    }
    // Topmost first in the definition: raise from the bottom up.
    for (auto it = def.controls.rbegin(); it != def.controls.rend(); ++it) {
        if (auto widget = made.find(&*it); widget != made.end())
            widget->second->raise();
    }
}

std::optional<Container> LoadedWindow::containerOf(const ControlDef& def, QWidget& widget) {
    if (def.kind == ControlKind::Frame)
        return Container{&widget, 1, 1};
    if (def.kind != ControlKind::PictureBox)
        return std::nullopt;
    // Children sit on the inner area, inside the border, in the box's own units.
    auto& box = static_cast<BoxWidget&>(widget);
    const int border = box.frameWidth();
    auto* inner = new ContainerWidget(&box);
    inner->setGeometry(border, border, box.width() - 2 * border, box.height() - 2 * border);
    const Twips inner_width = def.width - fromPixels(2 * border);
    const Twips inner_height = def.height - fromPixels(2 * border);
    Container inside{inner, def.scale_width > 0 ? inner_width / def.scale_width : 1,
                     def.scale_height > 0 ? inner_height / def.scale_height : 1};
    if (def.role == ControlRole::ProgressBar) {
        const Twips across = def.scale_width > 0 ? def.scale_width : inner_width;
        box.measureProgress([this, name = def.name, across] { return progressOf(name, across); });
        inside.progress = &box;
    }
    // Named once it is known to be a progress bar: a name given makes Qt describe the box to
    // assistive technology, as what it is then.
    if (!def.text.empty())
        box.setAccessibleName(QString::fromStdString(def.text));
    return inside;
}

QWidget* LoadedWindow::makeWidget(const ControlDef& def, QtControl& control,
                                  const Container& where) {
    QWidget* widget = nullptr;
    switch (def.kind) {
    case ControlKind::Label:
        widget = makeLabel(def, where.widget);
        break;
    case ControlKind::Line:
        widget = new LineWidget(where.widget,
                                resolve(def.foreground.value_or(SystemColour::WindowText)));
        break;
    case ControlKind::Frame:
        widget = makeFrame(def, where.widget);
        break;
    case ControlKind::PictureBox:
        widget = makePictureBox(def, where.widget);
        break;
    case ControlKind::Image:
        widget = makeImage(def, where.widget);
        break;
    case ControlKind::Timer:
        control.attachTimer(makeTimer(def));
        return nullptr;
    }
    widget->setObjectName(QString::fromStdString(def.name));
    if (def.cursor == CursorShape::Hand)
        widget->setCursor(handCursor());
    // Placed before it is shown: Qt gives a child shown before it has a size
    // its preferred size, and measuring a label's text for that loads the
    // font database before the window could be mapped.
    control.attachWidget(widget);
    widget->setVisible(def.visible);
    return widget;
}

QLabel* LoadedWindow::makeLabel(const ControlDef& def, QWidget* parent) {
    const std::string name = def.name;
    const int index = def.index;
    auto* label = new ClickableLabel(
        parent,
        [this, name, index] {
            system_.dispatch("handling a click on " + name, [&] { form_->Click(name, index); });
        },
        def.role);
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

QFrame* LoadedWindow::makeFrame(const ControlDef& def, QWidget* parent) {
    auto* frame = new BoxWidget(parent);
    drawBorder(*frame, def.border);
    if (def.background)
        fillBackground(*frame, resolve(*def.background));
    return frame;
}

QFrame* LoadedWindow::makePictureBox(const ControlDef& def, QWidget* parent) {
    auto* box = new BoxWidget(parent);
    drawBorder(*box, def.border);
    fillBackground(*box, resolve(def.background.value_or(SystemColour::ButtonFace)));
    return box;
}

QLabel* LoadedWindow::makeImage(const ControlDef& def, QWidget* parent) {
    auto* image = new QLabel(parent);
    image->setPixmap(QPixmap::fromImage(pictures_.at(&def).get()));
    image->setScaledContents(def.stretch);
    image->setAccessibleName(QString::fromStdString(def.text));
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

QTimer* LoadedWindow::makeTimer(const ControlDef& def) {
    auto* timer = new QTimer(widget_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(def.interval_ms);
    const std::string name = def.name;
    QObject::connect(timer, &QTimer::timeout, widget_.get(), [this, name] {
        system_.dispatch("handling the timer " + name, [&] { form_->Timer(name); });
    });
    return timer;
}

void LoadedWindow::setShown(bool shown) {
    shown_ = shown;
    if (screen_update_posted_)
        return;
    screen_update_posted_ = true;
    // Posted to the widget: a window destroyed before the loop comes round needs nothing.
    QMetaObject::invokeMethod(
        widget_.get(),
        [this] {
            screen_update_posted_ = false;
            widget_->setVisible(shown_);
            keepMinimumSize();
        },
        Qt::QueuedConnection);
}

void LoadedWindow::keepMinimumSize() {
    const WindowDef& def = form_->definition();
    if (def.min_width <= 0 && def.min_height <= 0)
        return;
    const QSize frame = frameExtra();
    widget_->setMinimumSize(std::max(0, toPixels(def.min_width) - frame.width()),
                            std::max(0, toPixels(def.min_height) - frame.height()));
}

void LoadedWindow::resizeClient() {
    const QSize frame = frameExtra();
    requested_client_ = QSize(std::max(1, toPixels(width_) - frame.width()),
                              std::max(1, toPixels(height_) - frame.height()));
    resizing_ = true;
    widget_->resize(requested_client_);
    resizing_ = false;
}

void LoadedWindow::setWidth(Twips value) {
    width_ = value;
    resizeClient();
    raiseResize();
}

void LoadedWindow::setHeight(Twips value) {
    height_ = value;
    resizeClient();
    raiseResize();
}

void LoadedWindow::nameForAssistiveTechnology() {
    widget_->setAccessibleName(caption_.empty() ? QString::fromStdString(system_.programTitle())
                                                : QString());
}

double LoadedWindow::progressOf(const std::string& box, Twips across) const {
    Twips reach = 0;
    for (const auto& control : controls_) {
        if (control->definition().container == box)
            reach = std::max(reach, control->left() + control->width());
    }
    return static_cast<double>(reach / across) * 100.0;
}

void LoadedWindow::raiseResize() {
    form_->Form_Resize();
}

void LoadedWindow::sizeChangedOutside(QSize client) {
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
    system_.dispatch("laying out " + name(), [&] { form_->Form_Resize(); });
}

void LoadedWindow::stateChanged() {
    system_.dispatch("laying out " + name(), [&] { form_->Form_Resize(); });
}

void LoadedWindow::closeRequested() {
    if (system_.holding_ > 0) {
        system_.close_requested_ = true;
        return;
    }
    system_.dispatch("closing " + name(), [&] { system_.close(name()); });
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
    return std::make_unique<QtWindowSystem>(std::move(services), std::move(program_title));
}

QWidget* widgetOf(Window& window) {
    return static_cast<LoadedWindow&>(window).widget();
}

QWidget* widgetOf(Control& control) {
    return static_cast<QtControl&>(control).widget();
}

} // namespace platform
