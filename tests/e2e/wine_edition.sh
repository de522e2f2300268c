#!/usr/bin/env bash
# One whole run of a Windows edition under Wine against the demo feed server:
# the splash window comes first, frameless at its designed size and centred,
# then the main window with the feed's channel title in its caption; a click
# on each of the five titles hands that item's link to the link opener, and
# closing the main window ends the program with status 0.
#
#   wine_edition.sh EXE TITLE FEED_FILE SPLASH_WIDTH SPLASH_HEIGHT ARTIFACTS
#
# The splash size is its client area in twips. tools/test_windows.sh runs it
# with DISPLAY, WINEPREFIX and the demo server set up, and with Wine's browser
# list naming a logger that appends each opened address to $RSS_LINK_LOG: the
# link opener's ShellExecuteW reaches it through Wine's winebrowser, as it
# reaches the browser on Windows.
set -uo pipefail

exe=$1 title=$2 feed_file=$3 artifacts=$6
splash_w=$((($4 + 7) / 15))
splash_h=$((($5 + 7) / 15))
name="$(basename "$exe")"
mkdir -p "$artifacts"
log="$artifacts/$name.log"

fail() {
    echo "FAIL $name: $*"
    [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null
    exit 1
}
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# The channel title and the five items' links, as the feed holds them.
mapfile -t feed < <(/usr/bin/python3 - "$feed_file" <<'PY'
import sys, xml.etree.ElementTree as tree
channel = tree.parse(sys.argv[1]).getroot().find("channel")
print(channel.findtext("title").strip())
for item in channel.findall("item")[:5]:
    print(item.findtext("link").strip())
PY
)
caption="$title - ${feed[0]}"
expected_links=("${feed[@]:1}")

: >"$RSS_LINK_LOG"
wine "$exe" >"$log" 2>&1 &
app_pid=$!

# The first window of the program to be shown is the splash.
deadline=$(($(now_ms) + 30000))
splash=""
until [[ -n "$splash" ]]; do
    (($(now_ms) > deadline)) && fail "no window shown: $(cat "$log")"
    kill -0 "$app_pid" 2>/dev/null || fail "ended before showing a window: $(cat "$log")"
    splash="$(xdotool search --onlyvisible --classname "$name" 2>/dev/null | head -n 1)"
    sleep 0.05
done
info="$(xwininfo -id "$splash")"
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
w=$(field Width) h=$(field Height) x=$(field "Absolute upper-left X") y=$(field "Absolute upper-left Y")
[[ "${w}x${h}" == "${splash_w}x${splash_h}" ]] ||
    fail "the first window is ${w}x${h}, the splash is ${splash_w}x${splash_h}"
dx=$((2 * x + w - screen_w)) dy=$((2 * y + h - screen_h))
((dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1)) ||
    fail "the splash at $x,$y (${w}x${h}) is not centred on the ${screen_w}x${screen_h} screen"
echo "  splash ${w}x${h} at $x,$y"

# The main window is shown for a moment while the splash checks the
# connection; the program has moved on when it is shown and the splash is not.
visible() { xdotool search --onlyvisible --classname "$name" 2>/dev/null | grep -qx "$1"; }
deadline=$(($(now_ms) + 30000))
main=""
until [[ -n "$main" ]] && ! visible "$splash"; do
    (($(now_ms) > deadline)) && fail "no main window named '$caption' after the splash: $(cat "$log")"
    kill -0 "$app_pid" 2>/dev/null || fail "ended before its main window: $(cat "$log")"
    main="$(xdotool search --onlyvisible --name "^${caption//./\\.}\$" 2>/dev/null | head -n 1)"
    sleep 0.1
done
echo "  main window '$(xdotool getwindowname "$main")'"
sleep 0.5
visible "$main" || fail "the main window went away when the splash was closed"
import -window "$main" "$artifacts/$name-main.png" 2>/dev/null

copy="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Local/Tavistel/${name%.exe}/feed.xml"
cmp -s "$copy" "$feed_file" || fail "the local copy $copy is not the served feed"

# Wine draws the frame of an unmanaged window inside its X window: the client
# area starts below the caption. The window still has its designed client
# height, 8355 twips, so what is left over is the frame: a border of Wine's
# standard 4 pixels at the bottom and the border and caption at the top.
info="$(xwininfo -id "$main")"
top=$(($(field Height) - (8355 + 7) / 15 - 4))
# lblTitle(i) is 255 twips high at 720 + 1080 i twips; click in its middle.
for i in 0 1 2 3 4; do
    xdotool mousemove --window "$main" 60 $((top + (720 + 1080 * i + 127) / 15)) click 1
    sleep 0.2
done
deadline=$(($(now_ms) + 20000))
until (($(wc -l <"$RSS_LINK_LOG") >= 5)); do
    (($(now_ms) > deadline)) && fail "the opener got $(wc -l <"$RSS_LINK_LOG") of 5 links: $(cat "$RSS_LINK_LOG")"
    sleep 0.1
done
sleep 1
mapfile -t opened <"$RSS_LINK_LOG"
# Each click starts a browser process of its own, so they may log in any order.
[[ "$(printf '%s\n' "${opened[@]}" | sort)" == "$(printf '%s\n' "${expected_links[@]}" | sort)" ]] ||
    fail "opened $(printf '[%s] ' "${opened[@]}"), the items link to $(printf '[%s] ' "${expected_links[@]}")"
echo "  the five titles opened their links"

/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xtool.py" close "$main" || fail "could not ask the main window to close"
deadline=$(($(now_ms) + 10000))
while kill -0 "$app_pid" 2>/dev/null; do
    (($(now_ms) > deadline)) && fail "still running 10 s after its main window was closed"
    sleep 0.1
done
wait "$app_pid"
status=$?
((status == 0)) || fail "ended with status $status: $(cat "$log")"
echo "PASS $name"
