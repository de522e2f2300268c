#!/usr/bin/env bash
# The Wendry Works main window, made smaller than its minimum, snaps back to
# it; the line above the footer follows the bottom edge while the heading and
# the items stay where they are, and the lines stretch to the window's width.
# (This edition hides the footer's text; its line stays.)
#
# Without a window manager the window has no frame, so its outer size is its
# client size. At 15 twips a pixel: minimum 5470 x 5775 twips = 365 x 385;
# the footer's top, and so its line, lies 855 twips = 57 px above the bottom
# edge; Line1 under the heading is at 600 twips = 40 px.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

min_w=365 min_h=385 lift=57 heading_line=40
caption="Wendry Works - News from the Wendry Works workshop"

start_server
launch wendryworks
main="$(wait_main 30 "$app_pid" "$caption")" || fail "$(cat "$app_log")"

# The window manager is told the minimum too (without one, nothing enforces
# it but the program itself, which the resizes below check).
hints="$(xprop -id "$main" WM_NORMAL_HINTS 2>/dev/null)"
grep -q "program specified minimum size: $min_w by $min_h\$" <<<"$hints" ||
    fail "WM_NORMAL_HINTS asks for no minimum of ${min_w} x ${min_h}: $hints"

# It opens at the minimum width with the height of its design (8355 twips).
start_h=557
wait_geometry 5 "$main" "${min_w}x${start_h}" ||
    fail "the main window opened at $last_geometry, not ${min_w}x${start_h}"
shot() { echo "$E2E_CHECK_DIR/$1.png"; }
capture_until 10 "$main" "$(shot opened)" "$heading_line $((start_h - lift))" ||
    fail "at ${min_w}x${start_h} the full-width lines are at rows '$last_rows', not $heading_line and $((start_h - lift))"

# resize W H EXPECTED_W EXPECTED_H NAME: asks for W x H as a user dragging the
# border would, then checks the size the window settles at and its lines.
resize() {
    local w=$1 h=$2 want_w=$3 want_h=$4 name=$5
    xdotool windowsize "$main" "$w" "$h"
    wait_geometry 10 "$main" "${want_w}x${want_h}" ||
        fail "asked for ${w}x${h}, the window settled at $last_geometry, not ${want_w}x${want_h}"
    capture_until 10 "$main" "$(shot "$name")" "$heading_line $((want_h - lift))" ||
        fail "at ${want_w}x${want_h} the full-width lines are at rows '$last_rows', not $heading_line and $((want_h - lift))"
    # The size holds: no later pass moves it again.
    [[ "$(geometry "$main")" == "${want_w}x${want_h}" ]] ||
        fail "after settling at ${want_w}x${want_h} the window became $(geometry "$main")"
    note "asked for ${w}x${h}: ${want_w}x${want_h}, footer line at $((want_h - lift))"
}

# Both dimensions far below the minimum.
resize 200 200 "$min_w" "$min_h" smallest
# Above the footer line of the smaller window nothing moved.
same_region "$(shot opened)" "$(shot smallest)" "${min_w}x$((min_h - lift))+0+0" >/dev/null ||
    fail "shrinking the window moved something above its footer line (see $(shot opened), $(shot smallest))"

# Too narrow but tall: only the width snaps back; the line follows the new bottom.
resize 150 700 "$min_w" 700 narrow-tall
same_region "$(shot opened)" "$(shot narrow-tall)" "${min_w}x$((start_h - lift))+0+0" >/dev/null ||
    fail "making the window taller moved something above the footer line"

# Wider than the minimum: the size is kept and both lines reach the right edge
# (a line that stopped short would not make its row dark from edge to edge).
resize 600 450 600 450 wide

# One pixel below the minimum in both directions.
resize $((min_w - 1)) $((min_h - 1)) "$min_w" "$min_h" just-below

# Exactly the minimum is left alone.
resize "$min_w" "$min_h" "$min_w" "$min_h" exact-minimum

close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after its main window was closed"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
exit 0
