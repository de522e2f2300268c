#!/usr/bin/env python3
"""The reader's desktop figures, each measured side by side with floor_window.

Runs on the X display in $DISPLAY (bench/run_all.sh gives it a virtual one)
and needs the reader built against a feed server that is already listening.
Every program is started through map_watch, which reports from outside when
the X server maps and unmaps the program's windows.

  start-up    process start to the first map of the first window, and to its
              first paint (the first drawing after the map): the reader's
              splash against floor_window's one window; interleaved runs, the
              order swapped every run.
  animation   the splash's map to the main window's final map (the one after
              the splash is taken down), against the nominal 200 ticks x 10 ms.
  memory      VmHWM, VmRSS (/proc/PID/status) and Pss, Pss_Anon
              (/proc/PID/smaps_rollup) of the reader, 1 s after the main
              window's map and again 10 s after it, and of floor_window as long
              after its map; each on its own, so that neither shares the Qt
              libraries' pages with the other and PSS is the program's own.
  idle        CPU time over the 10 s that start when the reader's main window
              is shown: utime+stime (/proc/PID/stat, in clock ticks) and, finer,
              the run time of all threads (/proc/PID/task/*/schedstat, ns), plus
              their context switches; against a floor_window idle all along (the
              same 10 s) and one started at the handover (its first 10 s).

With --feed-sizes it measures instead how the feed's size tells, with the
server (--server) started by this script for each size in turn, in rounds
(at least 10): each round a floor_window, then every feed size (the order
turned every round) with every reader (the order swapped every round; a
--baseline build of an earlier version measured side by side):

  animation   the splash's map to the main window's final map, with the
              1-minute load average at the run's start beside it (the
              animation counts ticks, so a busy machine stretches it)
  settled     VmRSS, VmHWM, Pss_Anon --settle-seconds after the main window's
              map, and the shared objects mapped (distinct *.so files in
              /proc/PID/maps), and Pss; the floor_window's the same time
              after its map, each program on its own

With --windows it measures the Windows build under Wine instead (--reader,
--floor and --baseline are .exe files, the floor floor_window_win32): the
start-up runs (first map, first paint, the process tree's memory and modules
at the first paint and --shown-after seconds after the map, against the
floor, the order turned every run), then the feed-size rounds as above, in a
Wine session held open for the whole run by --holder (desktop_holder_win32),
which keeps Wine's desktop process up as Windows keeps its shell.

Writes the results as JSON (--out) and prints a short summary.
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

NOMINAL_ANIMATION_MS = 200 * 10.0
CLOCK_TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")
LINUX_MODULES = re.compile(r"\.so(\.[0-9.]+)?$")
# Under Wine: the PE modules (builtin or not) and the Unix libraries behind them.
WINE_MODULES = re.compile(r"\.(dll|drv|exe|so(\.[0-9.]+)?)$", re.IGNORECASE)


class Wine:
    """With --windows: the loader that runs the .exe files, and the edition's
    local-copy folder in the prefix, removed before every run."""

    loader = None
    store = None


WINE = Wine()


class Watched:
    """One program started through map_watch, with the events seen so far."""

    def __init__(self, watch, program, scratch):
        self.home = tempfile.mkdtemp(prefix="run-", dir=scratch)  # mode 0700
        env = dict(os.environ)
        # A fresh cache folder: no local copy, the same state on every run.
        env["XDG_CACHE_HOME"] = self.home
        env["XDG_RUNTIME_DIR"] = self.home
        env.pop("QT_QPA_PLATFORM", None)
        command = [program]
        if WINE.loader:
            # Wine keeps the copy in the prefix's profile, whatever XDG says.
            for store in glob.glob(WINE.store):
                shutil.rmtree(store, ignore_errors=True)
            command = [WINE.loader, program]
        self.proc = subprocess.Popen(
            [watch, "--"] + command, stdout=subprocess.PIPE, text=True, env=env
        )
        self.pid = None
        self.events = []  # (kind, ms, window, title)
        self.exit_ms = None
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.rstrip("\n").split(" ", 3)
            with self.cond:
                if parts[0] == "pid":
                    self.pid = int(parts[1])
                elif parts[0] in ("map", "unmap", "paint"):
                    title = parts[3] if len(parts) > 3 else ""
                    self.events.append((parts[0], float(parts[1]), parts[2], title))
                elif parts[0] == "exit":
                    self.exit_ms = float(parts[1])
                self.cond.notify_all()
        with self.cond:
            if self.exit_ms is None:
                self.exit_ms = -1.0
            self.cond.notify_all()

    def wait_for(self, found, timeout):
        """Waits until found(events) gives something other than None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                value = found(self.events)
                if value is not None:
                    return value
                if self.exit_ms is not None:
                    raise RuntimeError("the program ended early (events: %r)" % self.events)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("timed out (events: %r)" % self.events)
                self.cond.wait(left)

    def first_map(self, timeout=30):
        return self.wait_for(lambda ev: next((e for e in ev if e[0] == "map"), None), timeout)

    def paint_after(self, mapped, timeout=30):
        """The first drawing into the window of the map event `mapped`."""
        return self.wait_for(
            lambda ev: next(
                (e for e in ev if e[0] == "paint" and e[2] == mapped[2] and e[1] >= mapped[1]),
                None,
            ),
            timeout,
        )

    def main_window_map(self, timeout=60):
        """The first map of a second window after the first window's last unmap."""

        def found(events):
            maps = [e for e in events if e[0] == "map"]
            if not maps:
                return None
            splash = maps[0][2]
            gone = [e for e in events if e[0] == "unmap" and e[2] == splash]
            if not gone:
                return None
            after = [e for e in maps if e[2] != splash and e[1] > gone[-1][1]]
            if not after:
                return None
            brief = [e for e in maps if e[2] != splash and e[1] < gone[-1][1]]
            return after[0], len(brief)

        return self.wait_for(found, timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=5)
        shutil.rmtree(self.home, ignore_errors=True)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the line; the split starts at field 3.
    return int(fields[11]) + int(fields[12])


def tasks(pid):
    return os.listdir("/proc/%d/task" % pid)


def run_ns(pid):
    total = 0
    for task in tasks(pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total


def context_switches(pid):
    total = 0
    for task in tasks(pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def cpu_sample(pid):
    return {
        "ticks": cpu_ticks(pid),
        "ns": run_ns(pid),
        "switches": context_switches(pid),
        "threads": len(tasks(pid)),
    }


def memory_sample(pid):
    sample = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                sample[key] = int(value.split()[0])
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("Pss", "Pss_Anon", "Pss_File"):
                sample[key] = int(value.split()[0])
    return sample


def shared_objects(pid):
    """The distinct shared-object files mapped into the process (under Wine,
    its modules and the Unix libraries)."""
    pattern = WINE_MODULES if WINE.loader else LINUX_MODULES
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) == 6 and pattern.search(fields[5].strip()):
                names.add(fields[5].strip())
    return len(names)


def process_tree(pid):
    """`pid` and every process descended from it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def tree_memory_sample(pid):
    """memory_sample summed over the process tree (VmHWM: the largest), with
    the modules mapped into `pid` and the number of processes."""
    total = {}
    members = process_tree(pid)
    for member in members:
        try:
            sample = memory_sample(member)
        except (FileNotFoundError, ProcessLookupError):
            continue
        for key, value in sample.items():
            total[key] = max(total.get(key, 0), value) if key == "VmHWM" else total.get(key, 0) + value
    total["shared_objects"] = shared_objects(pid)
    total["processes"] = len(members)
    return total


class FeedServer:
    """The demo feed server on the reader's port, serving one folder of feeds."""

    def __init__(self, server, port, feeds):
        self.proc = subprocess.Popen(
            [server, "--port", str(port), "--feeds", feeds],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        )
        line = self.proc.stdout.readline()
        if not line.startswith("listening on "):
            self.stop()
            raise RuntimeError("the feed server did not start: %r" % line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)


def settled_sample(w, settle):
    time.sleep(settle)
    if WINE.loader:
        return tree_memory_sample(w.pid)
    sample = memory_sample(w.pid)
    sample["shared_objects"] = shared_objects(w.pid)
    return sample


def measure_feed_sizes(args):
    """Rounds of: a floor_window, then each feed size with each reader."""
    feeds = [entry.split("=", 1) for entry in args.feeds]
    readers = [("reader", args.reader)]
    if args.baseline:
        readers.append(("baseline", args.baseline))
    out = {
        "feeds": [label for label, _ in feeds],
        "readers": [who for who, _ in readers],
        "settle_s": args.settle_seconds,
        "floor": [],
        "runs": {who: {label: [] for label, _ in feeds} for who, _ in readers},
    }
    for round_ in range(args.rounds):
        w = Watched(args.watch, args.floor, args.scratch)
        try:
            w.first_map()
            out["floor"].append(settled_sample(w, args.settle_seconds))
        finally:
            w.stop()
        turn = round_ % len(feeds)
        for label, folder in feeds[turn:] + feeds[:turn]:
            server = FeedServer(args.server, args.port, folder)
            try:
                order = readers if round_ % 2 == 0 else readers[::-1]
                for who, program in order:
                    load = os.getloadavg()[0]
                    w = Watched(args.watch, program, args.scratch)
                    try:
                        splash = w.first_map()
                        main, _ = w.main_window_map()
                        sample = settled_sample(w, args.settle_seconds)
                    finally:
                        w.stop()
                    sample["animation_ms"] = main[1] - splash[1]
                    sample["load_1min"] = load
                    out["runs"][who][label].append(sample)
                    print(
                        "round %2d, %s feed, %s: animation %.1f ms (load %.2f), settled RSS"
                        " %.1f MiB, %d shared objects"
                        % (round_ + 1, label, who, sample["animation_ms"], load,
                           sample["VmRSS"] / 1024, sample["shared_objects"]),
                        file=sys.stderr,
                    )
            finally:
                server.stop()
    return out


def measure_startup(args):
    """Interleaved runs; returns per-run figures of both programs."""
    out = {
        "floor_first_map_ms": [],
        "floor_first_paint_ms": [],
        "splash_first_map_ms": [],
        "splash_first_paint_ms": [],
        "animation_ms": [],
        "main_window_paint_after_map_ms": [],
        "main_window_maps_before_handover": [],
    }
    for run in range(args.runs):
        order = ("floor", "reader") if run % 2 == 0 else ("reader", "floor")
        for which in order:
            if which == "floor":
                w = Watched(args.watch, args.floor, args.scratch)
                try:
                    mapped = w.first_map()
                    out["floor_first_map_ms"].append(mapped[1])
                    out["floor_first_paint_ms"].append(w.paint_after(mapped)[1])
                finally:
                    w.stop()
            else:
                w = Watched(args.watch, args.reader, args.scratch)
                try:
                    splash = w.first_map()
                    main, brief = w.main_window_map()
                    out["splash_first_map_ms"].append(splash[1])
                    out["splash_first_paint_ms"].append(w.paint_after(splash)[1])
                    out["animation_ms"].append(main[1] - splash[1])
                    out["main_window_paint_after_map_ms"].append(w.paint_after(main)[1] - main[1])
                    out["main_window_maps_before_handover"].append(brief)
                finally:
                    w.stop()
        print(
            "run %2d: first map/paint: floor %.1f/%.1f ms, splash %.1f/%.1f ms; animation %.1f ms"
            % (
                run + 1,
                out["floor_first_map_ms"][-1],
                out["floor_first_paint_ms"][-1],
                out["splash_first_map_ms"][-1],
                out["splash_first_paint_ms"][-1],
                out["animation_ms"][-1],
            ),
            file=sys.stderr,
        )
    return out


def measure_memory(args):
    """The reader and floor_window one after the other, each on its own."""
    runs = []
    for run in range(args.full_runs):
        record = {"shown": {}, "settled": {}}
        order = (("floor", args.floor), ("reader", args.reader))
        for who, program in order if run % 2 == 0 else order[::-1]:
            w = Watched(args.watch, program, args.scratch)
            try:
                if who == "reader":
                    w.main_window_map()
                else:
                    w.first_map()
                start = time.monotonic()
                time.sleep(max(0.0, start + args.shown_after - time.monotonic()))
                record["shown"][who] = memory_sample(w.pid)
                time.sleep(max(0.0, start + args.idle_seconds - time.monotonic()))
                record["settled"][who] = memory_sample(w.pid)
            finally:
                w.stop()
        runs.append(record)
        print(
            "memory run %d: Pss reader %d kB, floor %d kB; RSS reader %d kB, floor %d kB"
            % (run + 1, record["settled"]["reader"]["Pss"], record["settled"]["floor"]["Pss"],
               record["settled"]["reader"]["VmRSS"], record["settled"]["floor"]["VmRSS"]),
            file=sys.stderr,
        )
    return runs


def measure_resident(args):
    """Three programs at once: a floor_window that has been idle for a while, the
    reader, and a second floor_window started at the reader's handover. The
    stretch starts at the reader's main window map; for the second floor_window,
    at its own map (some 40 ms later), so that both include their first frame."""
    runs = []
    for run in range(args.full_runs):
        floor = Watched(args.watch, args.floor, args.scratch)
        reader = fresh = None
        try:
            floor.first_map()
            reader = Watched(args.watch, args.reader, args.scratch)
            reader.main_window_map()
            start = time.monotonic()
            cpu0 = {"reader": cpu_sample(reader.pid), "floor": cpu_sample(floor.pid)}
            fresh = Watched(args.watch, args.floor, args.scratch)
            fresh.first_map()
            fresh_start = time.monotonic()
            cpu0["floor_fresh"] = cpu_sample(fresh.pid)
            time.sleep(max(0.0, start + args.shown_after - time.monotonic()))
            cpu_shown = {who: cpu_sample(w.pid) for who, w in
                         (("reader", reader), ("floor", floor), ("floor_fresh", fresh))}
            time.sleep(max(0.0, start + args.idle_seconds - time.monotonic()))
            cpu1 = {"reader": cpu_sample(reader.pid), "floor": cpu_sample(floor.pid)}
            stretch = time.monotonic() - start
            time.sleep(max(0.0, fresh_start + args.idle_seconds - time.monotonic()))
            cpu1["floor_fresh"] = cpu_sample(fresh.pid)
        finally:
            for w in (fresh, reader, floor):
                if w:
                    w.stop()
        record = {"stretch_s": stretch, "idle": {}, "until_shown": {}}
        for who in ("reader", "floor", "floor_fresh"):
            record["idle"][who] = {
                "cpu_ms_ticks": (cpu1[who]["ticks"] - cpu0[who]["ticks"]) * CLOCK_TICK_MS,
                "cpu_ms_run": (cpu1[who]["ns"] - cpu0[who]["ns"]) / 1e6,
                "switches": cpu1[who]["switches"] - cpu0[who]["switches"],
                # The same, leaving out the first second (the first frame's painting).
                "late_cpu_ms_run": (cpu1[who]["ns"] - cpu_shown[who]["ns"]) / 1e6,
                "late_switches": cpu1[who]["switches"] - cpu_shown[who]["switches"],
                "threads": cpu1[who]["threads"],
            }
            # Everything the program had used when its stretch began.
            record["until_shown"][who] = {
                "cpu_ms_run": cpu0[who]["ns"] / 1e6,
                "switches": cpu0[who]["switches"],
            }
        runs.append(record)
        i = record["idle"]
        print(
            "resident run %d: idle CPU / switches in %.0f s: reader %.2f ms / %d,"
            " floor (idle) %.2f ms / %d, floor (fresh) %.2f ms / %d"
            % (
                run + 1,
                args.idle_seconds,
                i["reader"]["cpu_ms_run"], i["reader"]["switches"],
                i["floor"]["cpu_ms_run"], i["floor"]["switches"],
                i["floor_fresh"]["cpu_ms_run"], i["floor_fresh"]["switches"],
            ),
            file=sys.stderr,
        )
    return runs


def measure_windows_startup(args):
    """Interleaved runs of floor_window_win32 and the edition (and a baseline
    build), the order turned every run: first map, first paint, the load
    average at the start, and the process tree's memory and modules as soon
    as the first paint is seen and --shown-after seconds after the map, the
    splash still up."""
    programs = [("floor", args.floor), ("reader", args.reader)]
    if args.baseline:
        programs.append(("baseline", args.baseline))
    out = {who: [] for who, _ in programs}
    for run in range(args.runs):
        turn = run % len(programs)
        for who, program in programs[turn:] + programs[:turn]:
            load = os.getloadavg()[0]
            w = Watched(args.watch, program, args.scratch)
            try:
                mapped = w.first_map()
                painted = w.paint_after(mapped)
                at_paint = tree_memory_sample(w.pid)
                time.sleep(max(0.0, args.shown_after - (painted[1] - mapped[1]) / 1000))
                sample = tree_memory_sample(w.pid)
            finally:
                w.stop()
            sample.update(first_map_ms=mapped[1], first_paint_ms=painted[1], load_1min=load,
                          at_paint=at_paint)
            out[who].append(sample)
        print(
            "run %2d: first map/paint (ms), RSS (MiB): %s"
            % (run + 1, "; ".join(
                "%s %.1f/%.1f, %.1f (load %.2f)"
                % (who, out[who][-1]["first_map_ms"], out[who][-1]["first_paint_ms"],
                   out[who][-1]["VmRSS"] / 1024, out[who][-1]["load_1min"])
                for who, _ in programs)),
            file=sys.stderr,
        )
    return out


def prepare_wine(args):
    """The prefix (made on first use, with unmanaged windows: there is no
    window manager), its server kept up, and a session held open by the
    holder's hidden window for the whole measurement, as a desktop session
    would be: without it, Wine starts its services and its desktop process
    (explorer.exe, which a console program does not keep) with each program
    and ends them after it. Returns the holder."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        sys.exit("desktop_bench.py: --windows needs WINEPREFIX")
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    os.environ.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    os.makedirs(prefix, exist_ok=True)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": env}
    # Fails only when the prefix's server is up already.
    subprocess.run(["wineserver", "-p", "600"], **quiet)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run(["wineboot", "-i"], check=True, **quiet)
    subprocess.run([args.wine, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
                    "/d", "N", "/f"], check=True, **quiet)
    WINE.loader = args.wine
    edition = os.path.splitext(os.path.basename(args.reader))[0]
    WINE.store = os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", args.company,
                              edition)
    resident = subprocess.Popen([args.wine, args.holder], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
    # Wine's desktop process comes up with the session's first window.
    w = Watched(args.watch, args.floor, tempfile.gettempdir())
    try:
        w.first_map()
    finally:
        w.stop()
    return resident


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reader", required=True, help="the edition's executable")
    parser.add_argument("--floor", required=True, help="floor_window")
    parser.add_argument("--watch", required=True, help="map_watch")
    parser.add_argument("--runs", type=int, default=15, help="start-up runs of each (>= 10)")
    parser.add_argument("--full-runs", type=int, default=3, help="memory and idle runs")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--shown-after", type=float, default=1.0,
                        help="seconds after the main window's map of the 'shown' memory sample")
    parser.add_argument("--out", required=True, help="JSON file of the results")
    parser.add_argument("--feed-sizes", action="store_true",
                        help="measure the feed sizes (--feeds) instead of the above")
    parser.add_argument("--feeds", action="append", default=[], metavar="LABEL=FOLDER",
                        help="a folder of the three feeds, by the label of its size")
    parser.add_argument("--server", help="demo_feed_server, started for each folder")
    parser.add_argument("--port", type=int, help="the port the readers were built to read")
    parser.add_argument("--baseline", help="an earlier build of the reader, measured alongside")
    parser.add_argument("--rounds", type=int, default=10, help="feed-size rounds (>= 10)")
    parser.add_argument("--settle-seconds", type=float, default=3.0,
                        help="seconds after the map of the settled sample")
    parser.add_argument("--windows", action="store_true",
                        help="the Windows build under Wine (--reader, --floor and --baseline are"
                        " .exe files): the start-up runs, then the feed sizes")
    parser.add_argument("--holder", help="with --windows: desktop_holder_win32.exe")
    parser.add_argument("--wine", default="/usr/lib/wine/wine64",
                        help="Wine's loader of 64-bit programs, which keeps the process id")
    parser.add_argument("--company", default="Tavistel",
                        help="the folder of the local copies under %%LOCALAPPDATA%%")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("desktop_bench.py: no DISPLAY; run it under xvfb-run")

    if args.windows:
        if not (args.feeds and args.server and args.port and args.holder):
            sys.exit("desktop_bench.py: --windows needs --feeds, --server, --port and --holder")
        resident = prepare_wine(args)
        try:
            with tempfile.TemporaryDirectory(prefix="desktop-bench-") as scratch:
                args.scratch = scratch
                server = FeedServer(args.server, args.port, args.feeds[0].split("=", 1)[1])
                try:
                    startup = measure_windows_startup(args)
                finally:
                    server.stop()
                result = measure_feed_sizes(args)
        finally:
            resident.terminate()
            resident.wait(timeout=30)
            subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        result.update(reader=os.path.basename(args.reader), nominal_animation_ms=NOMINAL_ANIMATION_MS,
                      floor_program=os.path.basename(args.floor), shown_after_s=args.shown_after,
                      startup=startup)
        with open(args.out, "w") as f:
            json.dump(result, f, indent=1)
        return

    if args.feed_sizes:
        if not (args.feeds and args.server and args.port):
            sys.exit("desktop_bench.py: --feed-sizes needs --feeds, --server and --port")
        with tempfile.TemporaryDirectory(prefix="desktop-bench-") as scratch:
            args.scratch = scratch
            result = measure_feed_sizes(args)
        result["reader"] = os.path.basename(args.reader)
        result["nominal_animation_ms"] = NOMINAL_ANIMATION_MS
        with open(args.out, "w") as f:
            json.dump(result, f, indent=1)
        return

    with tempfile.TemporaryDirectory(prefix="desktop-bench-") as scratch:
        args.scratch = scratch
        startup = measure_startup(args)
        memory = measure_memory(args)
        resident = measure_resident(args)

    result = {
        "reader": os.path.basename(args.reader),
        "nominal_animation_ms": NOMINAL_ANIMATION_MS,
        "idle_seconds": args.idle_seconds,
        "shown_after_s": args.shown_after,
        "startup": startup,
        "memory": memory,
        "resident": resident,
    }
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
