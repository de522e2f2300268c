#!/usr/bin/env bash
# One whole run of an edition against the feed server: the splash window comes
# first, frameless and centred, then the main window with the feed's channel
# title in its caption, and closing the main window ends the program cleanly.
#
#   splash_then_main.sh EXECUTABLE TITLE FEED_FILE CHANNEL_TITLE SPLASH_WIDTH SPLASH_HEIGHT
#
# The splash size is its client area in twips.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

executable=$1 title=$2 feed_file=$3 channel=$4
splash_w=$((($5 + twips_per_pixel / 2) / twips_per_pixel))
splash_h=$((($6 + twips_per_pixel / 2) / twips_per_pixel))
caption="$title - $channel"

start_server
watch_windows
launch "$executable"

splash="$(wait_first_map 20 "$app_pid")" || fail "no splash window: $(cat "$app_log")"
# Measured once the window manager, if any, has put it where it goes: weston's
# maps its frame at the screen's origin and moves it there only after that.
wait_placed 10 "$splash" || note "the window manager did not move the splash window's frame within 10 s"
window_info "$splash" || fail "the first window $splash is gone before it could be measured"
[[ "$win_viewable" == yes ]] || fail "the splash window is not viewable"
[[ "${win_w}x${win_h}" == "${splash_w}x${splash_h}" ]] ||
    fail "the first window shown is ${win_w}x${win_h}, the splash is ${splash_w}x${splash_h}"
note "splash window $splash: ${win_w}x${win_h} at $win_x,$win_y"
import -window "$splash" "$E2E_CHECK_DIR/splash.png" 2>/dev/null

# The program's icon is read only with the main window: the splash, which has
# no title bar to show it, comes up without one.
grep -q "^map $splash .* icons=- name=" "$events" ||
    fail "the splash window came up with an icon: $(grep "^map $splash " "$events")"

# No decorations: a window manager draws no frame on a splash window, nor on
# one whose Motif hints ask for no decorations.
type="$(window_type "$splash")"
motif="$(xprop -id "$splash" _MOTIF_WM_HINTS 2>/dev/null)"
if ! grep -qw _NET_WM_WINDOW_TYPE_SPLASH <<<"$type"; then
    # flags, functions, decorations, ...: decorations count when flag 2 is set.
    read -r flags decorations < <(sed -n 's/.*= *\([0-9a-fx]*\), *[0-9a-fx]*, *\([0-9a-fx]*\).*/\1 \2/p' <<<"$motif")
    [[ -n "${flags:-}" ]] && ((flags & 2)) && ((decorations == 0)) ||
        fail "the splash window asks for decorations: $type; $motif"
fi
# Nor has it any: a window manager's frame round it (weston's keeps a margin
# for its shadow) reaches as far on every side; a title bar makes one wider.
if frame="$(frame_of "$splash")" && [[ -n "$frame" ]]; then
    read -r frame_w frame_h < <(xwininfo -id "$frame" | sed -n 's/^ *\(Width\|Height\): *//p' | paste -sd ' ')
    margins="$win_rel_x $((frame_w - win_rel_x - win_w)) $win_rel_y $((frame_h - win_rel_y - win_h))"
    [[ "$margins" == "$win_rel_x $win_rel_x $win_rel_x $win_rel_x" ]] ||
        fail "the window manager framed the splash window: its frame reaches $margins pixels beyond it (left, right, top, bottom)"
fi

read -r screen_w screen_h < <(screen_size)
dx=$((2 * win_x + win_w - screen_w))
dy=$((2 * win_y + win_h - screen_h))
((dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1)) ||
    fail "the splash window at $win_x,$win_y (${win_w}x${win_h}) is not centred on the ${screen_w}x${screen_h} screen"

main="$(wait_main 30 "$app_pid" "$caption" "$splash")" || fail "$(cat "$app_log")"
note "main window $main: '$(xdotool getwindowname "$main")'"
import -window "$main" "$E2E_CHECK_DIR/main.png" 2>/dev/null

# The order of events: the splash is mapped first and unmapped before the main
# window's last mapping, and it is destroyed while the main window stays.
deadline=$(($(now_ms) + 10000))
until grep -q "^destroy $splash\$" "$events"; do
    (($(now_ms) > deadline)) && fail "the splash window still exists after the main window was shown"
    sleep 0.02
done
viewable "$main" || fail "the main window went away when the splash was closed"
splash_unmapped="$(grep -n "^unmap $splash\$" "$events" | head -n 1 | cut -d: -f1)"
main_mapped="$(grep -n "^map $main " "$events" | tail -n 1 | cut -d: -f1)"
[[ -n "$splash_unmapped" && -n "$main_mapped" ]] && ((main_mapped > splash_unmapped)) ||
    fail "the main window was not shown after the splash was hidden: $(cat "$events")"
# During the hand-over the main window is shown and hidden again on five
# ticks; none of that may reach the screen: it is mapped once, at the finish.
main_maps="$(grep -c "^map $main " "$events")"
main_unmaps="$(grep -c "^unmap $main\$" "$events")"
((main_maps == 1 && main_unmaps == 0)) ||
    fail "the main window was mapped $main_maps times and unmapped $main_unmaps times: $(cat "$events")"

# The desktop finds the running program's entry by the class of its window:
# the entry's StartupWMClass, or else the entry's file name.
entries="$E2E_CHECK_DIR/desktop-entries"
cmake -DOUT_DIR="$entries" -P "$e2e_root/packaging/generate_files.cmake" >/dev/null ||
    fail "could not generate the desktop entries"
entry="$(grep -lx "Exec=$executable" "$entries"/*.desktop)" ||
    fail "no desktop entry runs $executable"
wanted_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
[[ -n "$wanted_class" ]] || wanted_class="$(basename "$entry" .desktop)"
wm_class="$(xprop -id "$main" WM_CLASS 2>/dev/null)"
[[ "$wm_class" =~ \"([^\"]*)\",\ \"([^\"]*)\" ]] || fail "the main window has no WM_CLASS: $wm_class"
[[ "${BASH_REMATCH[2]}" == "$wanted_class" ]] ||
    fail "the main window's class is '${BASH_REMATCH[2]}', its desktop entry $(basename "$entry") expects '$wanted_class'"
note "WM_CLASS ${BASH_REMATCH[1]}, ${BASH_REMATCH[2]} matches $(basename "$entry")"

# The icon in every size that the package installs.
main_icons="$(icon_sizes "$main")"
[[ "$main_icons" == "16x16 32x32 48x48 256x256" ]] ||
    fail "the main window's icon comes in '$main_icons', not 16, 32, 48 and 256 pixels"

copy="$(local_copy "$executable")"
cmp -s "$copy" "$feeds_dir/$feed_file" || fail "the local copy $copy is not the served $feed_file"

close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after its main window was closed"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
note "closed, status 0"
exit 0
