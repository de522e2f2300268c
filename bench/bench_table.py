#!/usr/bin/env python3
"""Prints the benchmark results as markdown tables.

  bench_table.py [--scanner SCANNER.json] [--desktop DESKTOP.json] [--feeds FEEDS.json]
                 [--windows WINDOWS.json]

SCANNER.json is scanner_bench's --benchmark_out (JSON); DESKTOP.json is
desktop_bench.py's --out, FEEDS.json the same with --feed-sizes. Every figure
is a ratio of two things measured in the same run: a scan against a plain
search pass over the same bytes, the reader against floor_window, the
animation against its nominal length, one feed size against the sample feed,
this build against an earlier one.
"""

import argparse
import json
import statistics

MIB = 1 << 20


def size_label(size):
    if size >= MIB:
        return "%d MB" % (size // MIB)
    return "%d KB" % (size // 1024)


def ratio(a, b, digits=2):
    if not b:
        return "n/a (floor 0)"
    return "%.*f" % (digits, a / b)


def scanner_table(path):
    with open(path) as f:
        data = json.load(f)
    # Throughput in bytes per second of CPU time, by benchmark and feed size.
    # With repetitions, the median of each; otherwise the one run.
    medians = [b for b in data["benchmarks"] if b.get("aggregate_name") == "median"]
    runs = medians or [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    rate = {}
    for b in runs:
        name, _, size = b.get("run_name", b["name"]).partition("/")
        rate[(name, int(size))] = b["bytes_per_second"]
    sizes = sorted({size for _, size in rate})

    def us_per_mb(name, size):
        bps = rate.get((name, size))
        return 1e6 * MIB / bps if bps else None

    def show(value, digits):
        return "—" if value is None else "%.*f" % (digits, value)

    def over(a, b):
        return None if a is None or b is None else a / b

    lines = [
        "| feed | present, ms per feed | present µs/MB | present, 5th item missing µs/MB"
        " | present, no image µs/MB | present, Atom µs/MB"
        " | scan only µs/MB | find pass µs/MB | memchr pass µs/MB | present ÷ find"
        " | present ÷ memchr | 5th missing ÷ find | no image ÷ find | Atom ÷ find"
        " | scan only ÷ find |",
        "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for size in sizes:
        p = us_per_mb("BM_Present", size)
        m5 = us_per_mb("BM_PresentFifthItemMissing", size)
        ni = us_per_mb("BM_PresentWithoutImage", size)
        at = us_per_mb("BM_PresentAtom", size)
        s = us_per_mb("BM_ScanOnly", size)
        fnd = us_per_mb("BM_FindPass", size)
        mc = us_per_mb("BM_MemchrPass", size)
        per_feed = None if p is None else p * size / MIB / 1000
        cells = [size_label(size), show(per_feed, 1)]
        cells += [show(v, 1) for v in (p, m5, ni, at, s, fnd, mc)]
        cells += [
            show(v, 2)
            for v in (over(p, fnd), over(p, mc), over(m5, fnd), over(ni, fnd), over(at, fnd), over(s, fnd))
        ]
        lines.append("| " + " | ".join(cells) + " |")
    context = data.get("context", {})
    repetitions = medians[0]["repetitions"] if medians else 1
    note = "scanner_bench: %s; %s; %s CPUs at %s MHz; benchmark library build: %s" % (
        context.get("date", "?"),
        "median of %d repetitions, interleaved" % repetitions if medians else "one run each",
        context.get("num_cpus", "?"),
        context.get("mhz_per_cpu", "?"),
        context.get("library_build_type", "?"),
    )
    return lines, note


def median(values):
    return statistics.median(values)


def desktop_table(path):
    with open(path) as f:
        d = json.load(f)
    s = d["startup"]
    r = d["resident"]
    m = d["memory"]
    runs = len(s["splash_first_map_ms"])
    full = len(r)
    floor_map = median(s["floor_first_map_ms"])
    splash_map = median(s["splash_first_map_ms"])
    anim = median(s["animation_ms"])
    nominal = d["nominal_animation_ms"]
    idle_s = d["idle_seconds"]
    late_s = idle_s - d["shown_after_s"]

    def mem(when, key, who):
        return median([run[when][who][key] for run in m])

    def idle(key, who):
        return median([run["idle"][who][key] for run in r])

    def upto(key, who):
        return median([run["until_shown"][who][key] for run in r])

    lines = [
        "| figure | %s | against | ratio |" % d["reader"],
        "|---|---:|---:|---:|",
        "| start-up: process start to first window map, median of %d (ms) | %.1f (splash) | %.1f (floor_window) | %s |"
        % (runs, splash_map, floor_map, ratio(splash_map, floor_map)),
        "| start-up: process start to first paint of that window, median of %d (ms) | %.1f (splash) | %.1f (floor_window) | %s |"
        % (runs, median(s["splash_first_paint_ms"]), median(s["floor_first_paint_ms"]),
           ratio(median(s["splash_first_paint_ms"]), median(s["floor_first_paint_ms"]))),
        "| start-up to first map, fastest of %d (ms) | %.1f | %.1f | %s |"
        % (
            runs,
            min(s["splash_first_map_ms"]),
            min(s["floor_first_map_ms"]),
            ratio(min(s["splash_first_map_ms"]), min(s["floor_first_map_ms"])),
        ),
        "| animation: splash map to main window map, median of %d (ms) | %.1f | %.1f (200 × 10 ms) | %s |"
        % (runs, anim, nominal, ratio(anim, nominal, 4)),
        "| animation, slowest of %d (ms) | %.1f | %.1f | %s |"
        % (runs, max(s["animation_ms"]), nominal, ratio(max(s["animation_ms"]), nominal, 4)),
        "| main window: its map to its first paint, median of %d (ms) | %.1f | %.1f (floor_window: map to paint) | %s |"
        % (
            runs,
            median(s["main_window_paint_after_map_ms"]),
            median([p - m for p, m in zip(s["floor_first_paint_ms"], s["floor_first_map_ms"])]),
            ratio(
                median(s["main_window_paint_after_map_ms"]),
                median([p - m for p, m in zip(s["floor_first_paint_ms"], s["floor_first_map_ms"])]),
            ),
        ),
    ]
    for when, label in (("shown", "%.0f s after the main window's map" % d["shown_after_s"]),
                        ("settled", "%.0f s after the main window's map" % idle_s)):
        for key, what in (("VmRSS", "RSS"), ("Pss", "PSS"), ("Pss_Anon", "PSS of anonymous memory")):
            a, b = mem(when, key, "reader"), mem(when, key, "floor")
            lines.append(
                "| memory: %s %s, median of %d (MiB) | %.1f | %.1f (floor_window, on its own) | %s |"
                % (what, label, len(m), a / 1024, b / 1024, ratio(a, b))
            )
    a, b = mem("settled", "VmHWM", "reader"), mem("settled", "VmHWM", "floor")
    lines.append(
        "| memory: peak RSS (VmHWM), median of %d (MiB) | %.1f | %.1f (floor_window, on its own) | %s |"
        % (len(m), a / 1024, b / 1024, ratio(a, b))
    )
    for key, what in (
        ("cpu_ms_ticks", "utime+stime (ms)"),
        ("cpu_ms_run", "run time of all threads, schedstat (ms)"),
        ("switches", "context switches (a 10 ms timer adds ~%d)" % int(idle_s * 100)),
    ):
        a, b, c = idle(key, "reader"), idle(key, "floor"), idle(key, "floor_fresh")
        digits = 0 if key != "cpu_ms_run" else 2
        lines.append(
            "| idle: %s in the %.0f s after the main window's map, median of %d | %.*f"
            " | %.*f (floor_window idle all along, same %.0f s) | %s |"
            % (what, idle_s, full, digits, a, digits, b, idle_s, ratio(a, b))
        )
        lines.append(
            "| idle: the same | %.*f | %.*f (floor_window started at the handover, its first %.0f s) | %s |"
            % (digits, a, digits, c, idle_s, ratio(a, c))
        )
    for key, what in (("late_cpu_ms_run", "run time of all threads (ms)"),
                      ("late_switches", "context switches")):
        a, b = idle(key, "reader"), idle(key, "floor_fresh")
        digits = 2 if key == "late_cpu_ms_run" else 0
        lines.append(
            "| idle: %s in the last %.0f s of those 10 s only | %.*f | %.*f (floor_window started at the handover) | %s |"
            % (what, late_s, digits, a, digits, b, ratio(a, b))
        )
    a, b = upto("cpu_ms_run", "reader"), upto("cpu_ms_run", "floor_fresh")
    lines.append(
        "| CPU from process start to its window's map, all threads (ms) | %.1f (to the main window's) | %.1f (floor_window) | %s |"
        % (a, b, ratio(a, b))
    )
    flashes = s["main_window_maps_before_handover"]
    lines.append(
        "| main window maps before the handover, per run (median of %d) | %d | 0 | — |"
        % (runs, median(flashes))
    )
    return lines


def feeds_table(path):
    with open(path) as f:
        d = json.load(f)
    feeds = d["feeds"]
    readers = d["readers"]
    runs = d["runs"]
    nominal = d["nominal_animation_ms"]
    rounds = len(d["floor"])
    first = feeds[0]
    names = {"reader": d["reader"], "baseline": "baseline"}
    floor = d.get("floor_program", "floor_window")

    def med(who, feed, key):
        return median([run[key] for run in runs[who][feed]])

    floor_rss = median([run["VmRSS"] for run in d["floor"]])
    floor_pss = median([run["Pss"] for run in d["floor"]])
    floor_so = median([run["shared_objects"] for run in d["floor"]])
    lines = [
        "| figure, median of %d rounds | %s |" % (rounds, " | ".join(feeds)),
        "|---|" + "---:|" * len(feeds),
    ]

    def row(label, cell):
        lines.append("| %s | %s |" % (label, " | ".join(cell(feed) for feed in feeds)))

    def slowest(who, feed):
        return max(run["animation_ms"] for run in runs[who][feed])

    def loads(who, feed):
        # Results written before the load average was kept have none.
        return [run["load_1min"] for run in runs[who][feed] if "load_1min" in run]

    for who in readers:
        name = names[who]
        row("%s: animation, splash map to main window map (ms), ÷ 2000 (200 × 10 ms)" % name,
            lambda feed: "%.1f (%s)" % (med(who, feed, "animation_ms"),
                                        ratio(med(who, feed, "animation_ms"), nominal, 4)))
        row("%s: animation, slowest of %d (ms), ÷ 2000" % (name, rounds),
            lambda feed: "%.1f (%s)" % (slowest(who, feed), ratio(slowest(who, feed), nominal, 4)))
        if loads(who, first):
            row("%s: 1-minute load average at the runs' start, median (highest)" % name,
                lambda feed: "%.2f (%.2f)" % (median(loads(who, feed)), max(loads(who, feed))))
    for who in readers:
        name = names[who]
        row("%s: RSS %.0f s after the main window's map (MiB), ÷ %s's %.1f MiB"
            % (name, d["settle_s"], floor, floor_rss / 1024),
            lambda feed: "%.1f (%s)" % (med(who, feed, "VmRSS") / 1024,
                                        ratio(med(who, feed, "VmRSS"), floor_rss)))
        row("%s: the same, more than with the %s feed (MiB), ÷ that" % (name, first),
            lambda feed: "%+.1f (%s)" % ((med(who, feed, "VmRSS") - med(who, first, "VmRSS")) / 1024,
                                         ratio(med(who, feed, "VmRSS"), med(who, first, "VmRSS"))))
        row("%s: PSS %.0f s after the main window's map (MiB), ÷ %s's %.1f MiB"
            % (name, d["settle_s"], floor, floor_pss / 1024),
            lambda feed: "%.1f (%s)" % (med(who, feed, "Pss") / 1024,
                                        ratio(med(who, feed, "Pss"), floor_pss)))
        row("%s: peak RSS, VmHWM (MiB), ÷ %s's" % (name, floor),
            lambda feed: "%.1f (%s)" % (med(who, feed, "VmHWM") / 1024,
                                        ratio(med(who, feed, "VmHWM"), floor_rss)))
        row("%s: shared objects loaded, ÷ %s's %d" % (name, floor, floor_so),
            lambda feed: "%d (%s)" % (med(who, feed, "shared_objects"),
                                      ratio(med(who, feed, "shared_objects"), floor_so)))
    if "baseline" in readers:
        for key, what in (("animation_ms", "animation"), ("VmRSS", "settled RSS"),
                          ("VmHWM", "peak RSS"), ("shared_objects", "shared objects")):
            row("%s ÷ baseline: %s" % (d["reader"], what),
                lambda feed: ratio(med("reader", feed, key), med("baseline", feed, key), 3))
    return lines


def windows_table(path):
    """desktop_bench.py --windows: the start-up runs against floor_window_win32,
    then the feed sizes as feeds_table shows them."""
    with open(path) as f:
        d = json.load(f)
    startup = d["startup"]
    runs = len(startup["floor"])
    names = {"reader": "%s (splash)" % d["reader"], "baseline": "baseline (splash)"}
    readers = [who for who in ("reader", "baseline") if who in startup]

    def med(who, key, at_paint=False):
        return median([(run["at_paint"] if at_paint else run)[key] for run in startup[who]])

    def loads(who):
        return [run["load_1min"] for run in startup[who]]

    lines = [
        "| figure, median of %d interleaved runs | %s | floor_window_win32 | ratio |"
        % (runs, " | ".join(names[who] for who in readers)),
        "|---|" + "---:|" * (len(readers) + 2),
    ]

    def row(label, fmt, value, digits=2):
        cells = [fmt % value(who) for who in readers]
        ratios = " / ".join(ratio(value(who), value("floor"), digits) for who in readers)
        lines.append("| %s | %s | %s | %s |" % (label, " | ".join(cells), fmt % value("floor"), ratios))

    row("start-up: process start to first map (ms)", "%.1f", lambda who: med(who, "first_map_ms"))
    row("start-up: process start to first paint (ms)", "%.1f", lambda who: med(who, "first_paint_ms"))
    row("start-up: first map, fastest run (ms)", "%.1f",
        lambda who: min(run["first_map_ms"] for run in startup[who]))
    row("memory: RSS of the process tree at the first paint (MiB)", "%.1f",
        lambda who: med(who, "VmRSS", True) / 1024)
    row("memory: RSS of the process tree %.0f s after the map (MiB)" % d["shown_after_s"], "%.1f",
        lambda who: med(who, "VmRSS") / 1024)
    row("memory: PSS %.0f s after the map (MiB)" % d["shown_after_s"], "%.1f",
        lambda who: med(who, "Pss") / 1024)
    row("modules mapped (.dll, .drv, .exe, .so) at the first paint", "%d",
        lambda who: med(who, "shared_objects", True))
    row("modules mapped %.0f s after the map" % d["shown_after_s"], "%d",
        lambda who: med(who, "shared_objects"))
    lines.append("| 1-minute load average at the runs' start, median (highest) | %s | %.2f (%.2f) | — |"
                 % (" | ".join("%.2f (%.2f)" % (median(loads(who)), max(loads(who))) for who in readers),
                    median(loads("floor")), max(loads("floor"))))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scanner")
    parser.add_argument("--desktop")
    parser.add_argument("--feeds")
    parser.add_argument("--windows", help="desktop_bench.py --windows's results")
    args = parser.parse_args()
    if args.scanner:
        scanner, note = scanner_table(args.scanner)
        print("### Scan and presentation (scanner_bench)\n")
        print("\n".join(scanner))
        print("\n%s\n" % note)
    if args.desktop:
        print("### Desktop (Xvfb, against floor_window and the nominal animation)\n")
        print("\n".join(desktop_table(args.desktop)))
    if args.feeds:
        print("\n### Feed sizes (Xvfb, loopback feed server)\n")
        print("\n".join(feeds_table(args.feeds)))
    if args.windows:
        print("\n### Windows under Wine: start-up (Xvfb, against floor_window_win32)\n")
        print("\n".join(windows_table(args.windows)))
        print("\n### Windows under Wine: feed sizes (Xvfb, loopback feed server)\n")
        print("\n".join(feeds_table(args.windows)))


if __name__ == "__main__":
    main()
