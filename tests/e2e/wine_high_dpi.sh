#!/usr/bin/env bash
# An edition in a 192 DPI session under Wine: the splash's logo drawn pixel
# for pixel from the doubled picture (GDI's trace of StretchBlt: source and
# destination both W x H) rather than the picture of 96 DPI stretched, and
# the main window's minimum at 192 DPI.
#
#   wine_high_dpi.sh READER EXE TITLE FEED_FILE LOGO_WxH MINIMUM_WxH ARTIFACTS
#
# LOGO_WxH is the doubled logo's pixels, MINIMUM_WxH the main window's least
# outer size at 192 DPI. Run by tools/test_windows.sh once the Wine session is
# at 192 DPI.
set -uo pipefail

reader=$1 exe=$2 title=$3 feed_file=$4 logo=$5 minimum=$6 artifacts=$7
name="$(basename "$exe" .exe)"
log="$artifacts/$name-192dpi.log"

fail() {
    echo "FAIL $name at 192 DPI: $*"
    [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null
    exit 1
}

channel="$(/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as t
print(t.parse(sys.argv[1]).getroot().find("channel").findtext("title").strip())' "$feed_file")"
caption="$title - $channel"

WINEDEBUG=-all,trace+bitblt wine "$exe" >"$log" 2>&1 &
app_pid=$!
shrunk="$(wine "$reader" shrink "$caption" | tr -d '\r')"
[[ "$shrunk" == "$minimum" ]] || fail "asked for 100x100, the main window is $shrunk, its minimum $minimum"

wine "$reader" close "$caption" || fail "could not ask the main window to close"
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "still running 10 s after its main window was closed"
wait "$app_pid" || fail "ended with status $?"

grep -q "NtGdiStretchBlt src .* log=0,0 $logo .* dst .* log=[0-9]*,[0-9]* $logo " "$log" ||
    fail "the logo was not drawn from its $logo picture at its own size: $(grep -c StretchBlt "$log") StretchBlt calls in $log"
echo "PASS $name at 192 DPI: logo drawn $logo from $logo, minimum $shrunk"
