#!/usr/bin/env bash
# The hand-over from the splash to the main window of a Windows edition under
# Wine, seen from outside: the X events of the program's windows and the text
# that Wine's trace shows it drawing, in one log in the order they came. The
# splash is drawn with each of its stage captions, in order; the main window,
# which the splash shows and hides again on several ticks while it checks the
# connection, is mapped once: after the last stage was drawn and the splash
# was unmapped, and not unmapped again until it is closed.
#
#   wine_hand_over.sh EXE TITLE ARTIFACTS [LABEL]
#
# LABEL tells the runs apart in the output and the artifacts. tools/test_windows.sh
# runs it with WINEPREFIX and the demo server set up, once on its own X server,
# which has no window manager, and once ("managed") on the XWayland display of a
# headless weston, whose window manager Wine then leaves the windows to.
set -uo pipefail

exe=$1 title=$2 artifacts=$3 label=${4:-}
name="$(basename "$exe")"
run="$name${label:+ ($label)}"
stem="$artifacts/${name%.exe}${label:+-$label}-hand-over"
events="$stem.log" trace="$stem.trace"
mkdir -p "$artifacts"
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

pids=()
stop() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    pids=()
}
fail() {
    echo "FAIL $run hand-over: $*"
    stop
    exit 1
}

: >"$events"
: >"$trace"
: >"$stem.watch"
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xtool.py" watch "$events" "$trace" \
    >"$stem.watch" 2>&1 &
pids+=($!)
deadline=$(($(now_ms) + 10000))
until grep -q '^ready' "$stem.watch"; do
    (($(now_ms) > deadline)) && fail "the X watch did not start: $(cat "$stem.watch")"
    sleep 0.05
done

# Wine's trace of the text channel names every string that DrawText is given.
WINEDEBUG=trace+text wine "$exe" >/dev/null 2>>"$trace" &
app_pid=$!
pids+=("$app_pid")
started=$(now_ms)

# A window of the program is one with a process id (a window manager's frame has none).
window_of() { sed -n "s/^map \([0-9]*\) pid=[0-9][0-9]* $1.*/\1/p" "$events" | head -n 1; }
# The splash is the first window mapped; the run goes on once it is destroyed, and a
# moment longer for what the hand-over would still do to the main window.
deadline=$(($(now_ms) + 40000))
splash=""
until [[ -n "$splash" ]] && grep -q "^destroy $splash\$" "$events"; do
    (($(now_ms) > deadline)) && fail "the splash was not mapped and destroyed within 40 s: $(grep -v '^trace' "$events")"
    kill -0 "$app_pid" 2>/dev/null || fail "ended during the splash: $(grep -v ':text:' "$trace" | tail -n 5)"
    [[ -n "$splash" ]] || splash="$(window_of '')"
    sleep 0.05
done
handed_over=$(($(now_ms) - started))
sleep 0.5
main="$(window_of ".* name=${title} - ")"
[[ -n "$main" ]] || fail "no main window captioned '$title - ...' was mapped: $(grep -v '^trace' "$events")"

/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xtool.py" close "$main" ||
    fail "could not ask the main window to close"
deadline=$(($(now_ms) + 10000))
while kill -0 "$app_pid" 2>/dev/null; do
    (($(now_ms) > deadline)) && fail "still running 10 s after its main window was closed"
    sleep 0.1
done
sleep 0.2
stop

# The order of what was drawn and mapped, up to the main window's destruction.
verdict="$(/usr/bin/python3 - "$events" "$splash" "$main" <<'PY'
import re, sys
events, splash, main = sys.argv[1], sys.argv[2], sys.argv[3]
stages = ["Checking Internet Connection", "User interface", "Application's RSS feed",
          "Sorting RSS feed"]
DT_CALCRECT = 0x400
drawn = {}
maps, unmaps, splash_unmap = [], [], None
with open(events, errors="replace") as log:
    for at, line in enumerate(log):
        line = line.rstrip("\n")
        text = re.match(r'trace .*:text:DrawTextExW L"(.*)", \d+, \[.*\] ([0-9a-f]+)$', line)
        if text:
            # A string only measured is not drawn.
            if not int(text.group(2), 16) & DT_CALCRECT:
                drawn.setdefault(text.group(1), at)
            continue
        word, _, rest = line.partition(" ")
        window = rest.split(" ")[0]
        if line == "destroy " + main:
            break
        if word == "map" and window == main:
            maps.append(at)
        elif word == "unmap" and window == main:
            unmaps.append(at)
        elif word == "unmap" and window == splash and splash_unmap is None:
            splash_unmap = at
faults = []
missing = [stage for stage in stages if stage not in drawn]
if missing:
    faults.append("the splash never drew %s" % ", ".join("'%s'" % s for s in missing))
else:
    order = sorted(stages, key=drawn.get)
    if order != stages:
        faults.append("the stages were drawn in the order %s" % order)
if len(maps) != 1:
    faults.append("the main window was mapped %d times" % len(maps))
# Its one unmapping comes with the close, after its mapping.
if [u for u in unmaps if not maps or u < maps[-1]] or len(unmaps) > 1:
    faults.append("the main window was unmapped %d times before it was closed" % len(unmaps))
if maps and not missing and maps[0] < drawn[stages[-1]]:
    faults.append("the main window was mapped before the splash drew '%s'" % stages[-1])
if maps and (splash_unmap is None or maps[0] < splash_unmap):
    faults.append("the main window was mapped before the splash was unmapped")
print("; ".join(faults) if faults else "ok")
PY
)"
[[ "$verdict" == ok ]] || fail "$verdict (log: $events)"
echo "PASS $run hand-over: the four stages drawn, the main window mapped once after them" \
    "(the splash gone $handed_over ms after the start)"
