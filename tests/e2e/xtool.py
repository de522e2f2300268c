#!/usr/bin/python3
"""Small X11 helpers for the real-window runs.

  xtool.py watch LOG [TRACE]
                         log every top-level window that is mapped, moved,
                         unmapped or destroyed, one line each, until killed;
                         prints "ready" on stdout once it is listening. Under a
                         reparenting window manager the frames are logged too
                         (pid=-). With TRACE, a file that a program appends to,
                         each line appended is logged too ("trace LINE") among
                         the window events, in the order they come (to 10 ms)
  xtool.py close WINDOW  ask WINDOW to close the way a window manager's close
                         button does: a WM_DELETE_WINDOW client message
  xtool.py icons WINDOW  print the sizes of WINDOW's _NET_WM_ICON pictures as
                         WxH, smallest first, one a line; nothing when it has none
  xtool.py cursor        print the pointer's picture as the X server shows it:
                         "WxH hot X,Y" (the size and hot spot in screen pixels)
  xtool.py ping WINDOW SECONDS
                         send WINDOW a _NET_WM_PING as a window manager does to
                         tell whether a program still responds; exits 0 when
                         the answer comes back within SECONDS and prints its
                         round trip in ms, 1 when it does not
  xtool.py cover X Y W H SECONDS
                         lay a window of solid magenta over that part of the
                         screen for SECONDS and take it away again, so that
                         what was under it must be painted anew

A watch line reads
  map ID pid=PID type=TYPE,... x=X y=Y w=W h=H icons=WxH,... name=NAME
  move ID x=X y=Y
  unmap ID
  destroy ID
A window that is gone before it can be asked about is logged as "map ID gone".
"""
import os
import select
import sys
import time

from Xlib import X, Xatom, display, error
from Xlib.protocol import event as xevent


def atom_names(d, atoms):
    return ",".join(d.get_atom_name(a) for a in atoms)


def icon_sizes(d, window):
    """The sizes of the window's _NET_WM_ICON pictures, smallest first."""
    # The whole property: a 256-pixel picture alone is 65538 cardinals.
    prop = window.get_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL, 0, 1 << 22)
    data = list(prop.value) if prop else []
    sizes = []
    while len(data) >= 2:
        width, height = data[0], data[1]
        sizes.append((width, height))
        data = data[2 + width * height:]
    return ["%dx%d" % size for size in sorted(sizes)]


def describe(d, window):
    geometry = window.get_geometry()
    # Without a window manager a top-level window's parent is the root, so
    # its position is already absolute.
    position = window.translate_coords(d.screen().root, 0, 0)
    kinds = window.get_full_property(d.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM)
    pids = window.get_full_property(d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
    name = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if name is not None:
        text = name.value.decode("utf-8", "replace") if isinstance(name.value, bytes) else str(name.value)
    else:
        text = window.get_wm_name() or ""
    return "pid=%s type=%s x=%d y=%d w=%d h=%d icons=%s name=%s" % (
        pids.value[0] if pids else "-",
        atom_names(d, kinds.value) if kinds else "-",
        -position.x, -position.y, geometry.width, geometry.height,
        ",".join(icon_sizes(d, window)) or "-", text)


def watch(path, trace_path=None):
    """Each top-level window is watched itself (its own structure events), not
    through its parent: a reparenting window manager (XWayland's) puts a
    client window into a frame of its own before it maps it."""
    d = display.Display()
    trace = open(trace_path, "a+", errors="replace") if trace_path else None
    if trace:
        trace.seek(0, os.SEEK_END)
    pending = ""

    def copy_trace(log):
        nonlocal pending
        pending += trace.read()
        *lines, pending = pending.split("\n")
        for line in lines:
            log.write("trace %s\n" % line)
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    mapped = set()
    # Where each top-level window is, as the root's events tell: a move made
    # before the window is followed is not missed.
    positions = {}

    def logged_map(log, window):
        if window.id in mapped:
            return
        mapped.add(window.id)
        try:
            log.write("map %d %s\n" % (window.id, describe(d, window)))
        except (error.BadWindow, error.BadDrawable):
            log.write("map %d gone\n" % window.id)

    def follow(log, window):
        try:
            window.change_attributes(event_mask=X.StructureNotifyMask)
            # Mapped before the watch began: its map event has gone by.
            if window.get_attributes().map_state != X.IsUnmapped:
                logged_map(log, window)
        except (error.BadWindow, error.BadDrawable):
            pass

    with open(path, "a", buffering=1) as log:
        for child in root.query_tree().children:
            try:
                geometry = child.get_geometry()
                positions[child.id] = (geometry.x, geometry.y)
            except (error.BadWindow, error.BadDrawable):
                continue
            follow(log, child)
        d.sync()
        print("ready", flush=True)
        while True:
            if trace:
                copy_trace(log)
                if not d.pending_events():
                    select.select([d], [], [], 0.01)
                if not d.pending_events():
                    continue
            ev = d.next_event()
            if ev.type == X.CreateNotify:
                if ev.parent.id == root.id:
                    positions[ev.window.id] = (ev.x, ev.y)
                    follow(log, ev.window)
                continue
            if ev.type == X.ConfigureNotify and ev.event.id == root.id:
                if positions.get(ev.window.id, (ev.x, ev.y)) != (ev.x, ev.y):
                    log.write("move %d x=%d y=%d\n" % (ev.window.id, ev.x, ev.y))
                positions[ev.window.id] = (ev.x, ev.y)
                continue
            if ev.type == X.ReparentNotify and ev.event.id == root.id:
                # Into a frame, or back to the root at the position given.
                positions.pop(ev.window.id, None)
                if ev.parent.id == root.id:
                    positions[ev.window.id] = (ev.x, ev.y)
                continue
            # The root's copy of a child's event is the same event again.
            if ev.type not in (X.MapNotify, X.UnmapNotify, X.DestroyNotify) or \
                    ev.event.id != ev.window.id:
                continue
            if ev.type == X.MapNotify:
                logged_map(log, ev.window)
            elif ev.type == X.UnmapNotify:
                mapped.discard(ev.window.id)
                log.write("unmap %d\n" % ev.window.id)
            else:
                mapped.discard(ev.window.id)
                positions.pop(ev.window.id, None)
                log.write("destroy %d\n" % ev.window.id)


def close(window_id):
    d = display.Display()
    window = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    offered = window.get_wm_protocols() or []
    if delete not in offered:
        print("window %d does not take WM_DELETE_WINDOW" % window_id, file=sys.stderr)
        return 1
    message = xevent.ClientMessage(window=window, client_type=protocols,
                                   data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    d.sync()
    return 0


def icons(window_id):
    d = display.Display()
    for size in icon_sizes(d, d.create_resource_object("window", window_id)):
        print(size)
    return 0


def cursor():
    d = display.Display()
    d.xfixes_query_version()
    image = d.xfixes_get_cursor_image(d.screen().root)
    print("%dx%d hot %d,%d" % (image.width, image.height, image.xhot, image.yhot))
    return 0


def ping(window_id, seconds):
    d = display.Display()
    root = d.screen().root
    # The answer goes to the root window (with the masks a window manager selects).
    root.change_attributes(event_mask=X.StructureNotifyMask)
    window = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    net_wm_ping = d.intern_atom("_NET_WM_PING")
    if net_wm_ping not in (window.get_wm_protocols() or []):
        print("window %d does not take _NET_WM_PING" % window_id, file=sys.stderr)
        return 1
    stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
    message = xevent.ClientMessage(window=window, client_type=protocols,
                                   data=(32, [net_wm_ping, stamp, window_id, 0, 0]))
    sent = time.monotonic()
    window.send_event(message, event_mask=X.NoEventMask)
    d.flush()
    deadline = sent + seconds
    while time.monotonic() < deadline:
        while d.pending_events():
            ev = d.next_event()
            if (ev.type == X.ClientMessage and ev.client_type == protocols
                    and ev.data[1][0] == net_wm_ping and ev.data[1][1] == stamp
                    and ev.data[1][2] == window_id):
                print("%.1f" % ((time.monotonic() - sent) * 1000))
                return 0
        select.select([d], [], [], max(0.0, deadline - time.monotonic()))
    print("window %d did not answer _NET_WM_PING within %g s" % (window_id, seconds),
          file=sys.stderr)
    return 1


def cover(x, y, width, height, seconds):
    d = display.Display()
    screen = d.screen()
    magenta = screen.default_colormap.alloc_color(0xFFFF, 0, 0xFFFF).pixel
    window = screen.root.create_window(x, y, width, height, 0, screen.root_depth,
                                       background_pixel=magenta, override_redirect=True)
    window.map()
    d.sync()
    time.sleep(seconds)
    window.destroy()
    d.sync()
    return 0


def main(argv):
    if len(argv) in (3, 4) and argv[1] == "watch":
        watch(*argv[2:])
        return 0
    if len(argv) == 3 and argv[1] == "close":
        return close(int(argv[2], 0))
    if len(argv) == 3 and argv[1] == "icons":
        return icons(int(argv[2], 0))
    if len(argv) == 2 and argv[1] == "cursor":
        return cursor()
    if len(argv) == 4 and argv[1] == "ping":
        return ping(int(argv[2], 0), float(argv[3]))
    if len(argv) == 7 and argv[1] == "cover":
        return cover(*(int(a) for a in argv[2:6]), float(argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
