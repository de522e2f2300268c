#!/usr/bin/env bash
# What a screen reader on Windows gets from an edition, read over MSAA from a
# process of its own (tests/platform/win32/msaa_reader.exe) under Wine: the splash
# named after the edition, its logo, its stage captions and a progress bar
# whose value rises; then the main window with the channel title first and
# each item's title, a link, before its description; the footer shown or
# hidden as the edition has it. Following a title's link opens the item, as a
# click does, and a window manager cannot make the main window smaller than
# its designed minimum (365 x 385 pixels at 96 DPI).
#
#   wine_screen_reader.sh READER EXE TITLE FEED_FILE FOOTER_SHOWN ARTIFACTS
#
# Run by tools/test_windows.sh with DISPLAY, WINEPREFIX, the demo server and
# the link logger ($RSS_LINK_LOG) set up as for wine_edition.sh.
set -uo pipefail

reader=$1 exe=$2 title=$3 feed_file=$4 footer_shown=$5 artifacts=$6
name="$(basename "$exe" .exe)"
log="$artifacts/$name-reader.log"

fail() {
    echo "FAIL $name (screen reader): $*"
    [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null
    exit 1
}

# The channel title, then each of the five items' title, description and link.
mapfile -t feed < <(/usr/bin/python3 - "$feed_file" <<'PY'
import sys, xml.etree.ElementTree as tree
channel = tree.parse(sys.argv[1]).getroot().find("channel")
print(channel.findtext("title").strip())
for item in channel.findall("item")[:5]:
    print(item.findtext("title").strip())
    print(item.findtext("link").strip())
PY
)
caption="$title - ${feed[0]}"
# Wine's console ends the reader's lines with CR LF.
read_msaa() {
    wine "$reader" "$@" | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

: >"$RSS_LINK_LOG"
wine "$exe" >"$log" 2>&1 &
app_pid=$!
# The splash is the shown window without a caption.
watched="$(read_msaa watch "")" || fail "no splash to read: $(cat "$log")"
printf '%s\n' "$watched" >"$artifacts/$name-splash-read.txt"
grep -qxF "window $title" <<<"$watched" || fail "the splash is not named '$title': $watched"
grep -qxF "graphic $title logo" <<<"$watched" || fail "the logo is not read as '$title logo': $watched"
grep -qxF "text Now loading..." <<<"$watched" || fail "'Now loading...' is not read: $watched"
mapfile -t values < <(sed -n 's/^value \([0-9]*\)%$/\1/p' <<<"$watched")
((${#values[@]} >= 3)) || fail "the progress bar was read ${#values[@]} times: $watched"
for ((i = 1; i < ${#values[@]}; i++)); do
    ((values[i] > values[i - 1])) || fail "the progress bar went from ${values[i - 1]}% to ${values[i]}%"
done
echo "  the splash reads as '$title', its logo, its stages and the bar at ${values[*]}%"

read_out="$(read_msaa read "$caption")" || fail "the main window '$caption' cannot be read: $(cat "$log")"
printf '%s\n' "$read_out" >"$artifacts/$name-main-read.txt"
mapfile -t rows < <(tail -n +2 <<<"$read_out")
shown_rows() { printf '    | %s\n' "${rows[@]}"; }
[[ "$(head -n 1 <<<"$read_out")" == "window	$caption" ]] || fail "the main window is named: $(head -n 1 <<<"$read_out")"
field() { cut -f "$2" <<<"${rows[$1]}"; }
[[ "$(field 0 2)|$(field 0 3)" == "text|${feed[0]}" ]] || { shown_rows; fail "the heading is not read first"; }
for slot in 0 1 2 3 4; do
    row=$((1 + 2 * slot))
    [[ "$(field $row 2)|$(field $row 3)|$(field $row 5)" == "link|${feed[1 + 2 * slot]}|shown" ]] ||
        { shown_rows; fail "item $slot's title is not read as a link at $row"; }
    [[ "$(field $((row + 1)) 2)|$(field $((row + 1)) 5)" == "text|shown" && -n "$(field $((row + 1)) 3)" ]] ||
        { shown_rows; fail "item $slot's description does not follow its title"; }
done
footer_state="invisible"
[[ "$footer_shown" == true ]] && footer_state="shown"
[[ "$(field 11 2)|$(field 11 5)" == "link|$footer_state" && ${#rows[@]} -eq 12 ]] ||
    { shown_rows; fail "the footer is not the last element, a link, $footer_state"; }
echo "  the main window reads the heading, five titles as links each before its description, the footer $footer_state"

[[ "$(read_msaa follow "$caption" 4)" == 0x00000000 ]] || fail "the second title's link cannot be followed"
for _ in $(seq 100); do
    [[ -s "$RSS_LINK_LOG" ]] && break
    sleep 0.1
done
[[ "$(cat "$RSS_LINK_LOG")" == "${feed[4]}" ]] ||
    fail "following the second title opened '$(cat "$RSS_LINK_LOG")', it links to ${feed[4]}"
echo "  following the second title's link opened it"

size="$(read_msaa shrink "$caption")"
[[ "$size" == 365x385 ]] || fail "asked for 100x100, the main window is $size, its minimum 365x385"
echo "  the main window keeps its minimum of $size"

read_msaa close "$caption" || fail "could not ask the main window to close"
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "still running 10 s after its main window was closed"
wait "$app_pid" || fail "ended with status $?: $(cat "$log")"
echo "PASS $name (screen reader)"
