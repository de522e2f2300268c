// Starts a program and reports, from outside, when the X server maps and
// unmaps its top-level windows.
//
//   map_watch -- PROGRAM [ARGUMENT...]
//
// The watcher asks the X server for the structure events of the root
// window's children (SubstructureNotify: any number of clients may), takes
// its clock, and only then forks the program; so the first "map" line is the
// time from process start to the first map of one of its windows, as the X
// server saw it. A window counts as the program's when its _NET_WM_PID names
// the child, so several programs may run on the same display at once.
//
// On standard output, one line per event, times in milliseconds since the
// fork (CLOCK_MONOTONIC):
//
//   pid PID
//   map MS WINDOW TITLE
//   paint MS WINDOW        the first drawing into the window after each map
//   unmap MS WINDOW
//   exit MS STATUS
//
// A map is not yet a picture: "paint" is the first DamageNotify (the X
// DAMAGE extension) of the window after its map, that is, when the program's
// first frame reaches the server. It is left out where the server lacks the
// extension.
//
// The program's own standard output goes to standard error. SIGTERM or
// SIGINT to the watcher is passed on to the program; the watcher ends when
// the program does.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
// The DAMAGE requests are written here from the protocol headers, so that
// only libX11 is needed.
#include <X11/extensions/damageproto.h>
// Xlibint.h defines these as macros.
#undef min
#undef max

namespace {

timespec start_time;
volatile sig_atomic_t stop_requested = 0;

double elapsedMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start_time.tv_sec) * 1e3 +
           static_cast<double>(now.tv_nsec - start_time.tv_nsec) / 1e6;
}

// A window may be gone by the time its properties are read; that is no error here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

long windowPid(Display* display, Window window, Atom net_wm_pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

std::string windowTitle(Display* display, Window window, Atom net_wm_name, Atom utf8_string) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 256, False, utf8_string, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    for (char& c : title) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return title;
}

void requestStop(int) { stop_requested = 1; }

/// The DAMAGE extension, spoken directly. (Xlib's request macros want the display as `dpy`.)
struct DamageExtension {
    int major_opcode = 0;
    int event_base = 0;
    bool present = false;
};

Bool damageWireToEvent(Display* display, XEvent* event, xEvent* wire) {
    const auto* notify = reinterpret_cast<const xDamageNotifyEvent*>(wire);
    event->xany.type = notify->type & 0x7f;
    event->xany.serial = _XSetLastRequestRead(display, reinterpret_cast<xGenericReply*>(wire));
    event->xany.send_event = (notify->type & 0x80) != 0;
    event->xany.display = display;
    event->xany.window = notify->drawable;
    return True;
}

DamageExtension openDamage(Display* dpy) {
    DamageExtension damage;
    int first_error = 0;
    if (!XQueryExtension(dpy, DAMAGE_NAME, &damage.major_opcode, &damage.event_base,
                         &first_error))
        return damage;
    XESetWireToEvent(dpy, damage.event_base + XDamageNotify, damageWireToEvent);
    // The server answers nothing else before the client has said its version.
    LockDisplay(dpy);
    xDamageQueryVersionReq* request = nullptr;
    GetReq(DamageQueryVersion, request);
    request->reqType = static_cast<CARD8>(damage.major_opcode);
    request->damageReqType = X_DamageQueryVersion;
    request->majorVersion = DAMAGE_MAJOR;
    request->minorVersion = DAMAGE_MINOR;
    xDamageQueryVersionReply reply;
    damage.present = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xTrue) != 0;
    UnlockDisplay(dpy);
    SyncHandle();
    return damage;
}

/// Reports every drawing into the window; the object goes with the window.
void watchDrawing(Display* dpy, const DamageExtension& damage, Window window) {
    LockDisplay(dpy);
    xDamageCreateReq* request = nullptr;
    GetReq(DamageCreate, request);
    request->reqType = static_cast<CARD8>(damage.major_opcode);
    request->damageReqType = X_DamageCreate;
    request->damage = static_cast<CARD32>(XAllocID(dpy));
    request->drawable = static_cast<CARD32>(window);
    request->level = XDamageReportRawRectangles;
    UnlockDisplay(dpy);
    SyncHandle();
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--") == 0)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s -- PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "map_watch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    const DamageExtension damage = openDamage(display);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // The selection is in force at the server before the program exists.
    XSync(display, False);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    clock_gettime(CLOCK_MONOTONIC, &start_time);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("map_watch: fork");
        return 1;
    }
    if (child == 0) {
        close(ConnectionNumber(display));
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        execvp(argv[first], argv + first);
        std::perror("map_watch: exec");
        _exit(127);
    }
    std::printf("pid %ld\n", static_cast<long>(child));

    std::set<Window> ours;
    std::set<Window> awaiting_paint;
    bool stop_sent = false;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (damage.present && event.type == damage.event_base + XDamageNotify) {
                // Only the first drawing after a map is of interest.
                if (awaiting_paint.erase(event.xany.window))
                    std::printf("paint %.3f 0x%lx\n", elapsedMs(), event.xany.window);
            } else if (event.type == CreateNotify) {
                // Watched from birth, before anything can be drawn into it; whose
                // it is, is known only at its map.
                if (damage.present && event.xcreatewindow.parent == DefaultRootWindow(display))
                    watchDrawing(display, damage, event.xcreatewindow.window);
            } else if (event.type == MapNotify) {
                // The time of arrival, before the round trip that asks whose it is.
                const double at = elapsedMs();
                const Window window = event.xmap.window;
                if (windowPid(display, window, net_wm_pid) != child)
                    continue;
                ours.insert(window);
                awaiting_paint.insert(window);
                std::printf("map %.3f 0x%lx %s\n", at, window,
                            windowTitle(display, window, net_wm_name, utf8_string).c_str());
            } else if (event.type == UnmapNotify) {
                // A client that withdraws its window also sends the root a
                // synthetic copy of the event; the server's own one is enough.
                if (!event.xunmap.send_event && ours.count(event.xunmap.window)) {
                    std::printf("unmap %.3f 0x%lx\n", elapsedMs(), event.xunmap.window);
                    awaiting_paint.erase(event.xunmap.window);
                }
            } else if (event.type == DestroyNotify) {
                ours.erase(event.xdestroywindow.window);
                awaiting_paint.erase(event.xdestroywindow.window);
            }
        }
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::printf("exit %.3f %d\n", elapsedMs(), code);
            break;
        }
        if (stop_requested && !stop_sent) {
            kill(child, SIGTERM);
            stop_sent = true;
        }
        pollfd x_connection{ConnectionNumber(display), POLLIN, 0};
        poll(&x_connection, 1, 5);
    }
    XCloseDisplay(display);
    return 0;
}
