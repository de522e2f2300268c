#!/usr/bin/env bash
# What hostile feed texts cost the main window: for each feed below, shown as
# the local copy (the site cannot be reached from a test build), the window
# process's resident memory 3 s after the main window appears, the CPU time
# (user + system) of 40 resizes of that window, and the time from the close
# request to the process's end.
#
#   bench/label_bound.sh [BUILD]     BUILD: a build folder (default build/test)
#
# Runs on the X display in $DISPLAY (for example under
# `xvfb-run -a -s "-screen 0 1920x1200x24"`), no window manager needed; uses
# xdotool and Debian's python3-xlib. The feeds, made in a scratch folder:
#   sample    tools/feeds/wendry.xml, 4 KB
#   1mb       five items, each a title and a description of 200 000 characters
#   30mb      five items, each a description of 6 000 000 characters
#   marks     five items whose title and description are "z" and 80 000 U+0301
#   cgj       as marks, with a U+034F after every 29 marks
#   runs      five items of 120 000 direction runs (a Hebrew and a Latin letter)
#   stacks    five items of 20 000 "z" with 15 U+0301 each: the most that a label
#             keeps of marks
# Prints one markdown row per feed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/test}" && pwd)"
program="$build/src/editions/wendryworks"
[[ -x "$program" ]] || { echo "no $program: build it first" >&2; exit 1; }
[[ -n "${DISPLAY:-}" ]] || { echo "no DISPLAY: run under xvfb-run" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "needs xdotool" >&2; exit 1; }

scratch="$(mktemp -d)"
app=""
cleanup() {
    [[ -n "$app" ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

python3 - "$root/tools/feeds/wendry.xml" "$scratch" <<'PY'
import sys
sample, out = sys.argv[1], sys.argv[2]
head = open(sample, encoding="utf-8").read()
head = head[: head.index("<item>")]

def feed(name, title, description):
    items = "".join(
        "<item><title>%s</title><link>http://www.wendryworks.example/%d</link>"
        "<description>%s</description></item>\n" % (title, i, description)
        for i in range(5))
    with open("%s/%s.xml" % (out, name), "w", encoding="utf-8") as f:
        f.write(head + items + "</channel>\n</rss>\n")

words = "workshop open day course pottery loom lathe timber glaze kiln ".split()
def plain(n):
    text = " ".join(words[i % len(words)] for i in range(n // 6 + 1))
    return text[:n]

open("%s/sample.xml" % out, "w", encoding="utf-8").write(open(sample, encoding="utf-8").read())
feed("1mb", plain(200_000), plain(200_000))
feed("30mb", plain(1_000), plain(6_000_000))
marks = "z" + "\u0301" * 80_000
feed("marks", marks, marks)
cgj = "z" + ("\u0301" * 29 + "\u034f") * (80_000 // 30)
feed("cgj", cgj, cgj)
runs = "\u05d0a" * 120_000
feed("runs", runs, runs)
stacks = ("z" + "\u0301" * 15) * 20_000
feed("stacks", stacks, stacks)
PY

ticks="$(getconf CLK_TCK)"
now_ms() { date +%s%3N; }
cpu_ms() {
    local stat fields
    stat="$(cat "/proc/$1/stat")"
    read -r -a fields <<<"${stat##*) }"
    echo $(((fields[11] + fields[12]) * 1000 / ticks))
}
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| feed | RSS 3 s after the main window (MiB) | CPU of 40 resizes (s) | close to exit (s) |"
echo "|---|---|---|---|"
for name in sample 1mb 30mb marks cgj runs stacks; do
    home="$scratch/home-$name"
    mkdir -p "$home/cache/Tavistel/wendryworks"
    cp "$scratch/$name.xml" "$home/cache/Tavistel/wendryworks/feed.xml"
    HOME="$home" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=xcb "$program" \
        >"$scratch/$name.log" 2>&1 &
    app=$!
    # Windows come and go while the search walks them, so it is asked again until it answers.
    window=""
    deadline=$(($(now_ms) + 60000))
    while [[ -z "$window" ]] && (($(now_ms) < deadline)); do
        window="$(xdotool search --onlyvisible --pid "$app" --name '^Wendry Works - ' 2>/dev/null |
            head -1)" || true
        [[ -n "$window" ]] || sleep 0.1
    done
    [[ -n "$window" ]] || { echo "| $name | no main window: $(tail -2 "$scratch/$name.log") | | |"; continue; }
    sleep 3
    # The window first found may have been one that the hand-over took down since.
    window="$(xdotool search --onlyvisible --pid "$app" --name '^Wendry Works - ' | tail -1)"
    rss=$(($(rss_kib "$app") * 10 / 1024))
    before=$(cpu_ms "$app")
    for i in $(seq 1 20); do
        xdotool windowsize --sync "$window" 900 700
        xdotool windowsize --sync "$window" 600 500
    done
    # The last layout may still be under way: wait until the CPU time stands still.
    last=-1
    while :; do
        used=$(cpu_ms "$app")
        ((used == last)) && break
        last=$used
        sleep 0.5
    done
    resize_ms=$((used - before))
    asked=$(now_ms)
    /usr/bin/python3 "$root/tests/e2e/xtool.py" close "$window"
    wait "$app" 2>/dev/null || true
    closed_ms=$(($(now_ms) - asked))
    app=""
    printf '| %s | %d.%d | %d.%02d | %d.%02d |\n' "$name" $((rss / 10)) $((rss % 10)) \
        $((resize_ms / 1000)) $((resize_ms % 1000 / 10)) $((closed_ms / 1000)) $((closed_ms % 1000 / 10))
done
