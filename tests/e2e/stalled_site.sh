#!/usr/bin/env bash
# A site that takes the request and never answers. The animation plays to its
# last stage; there the splash waits for the feed before the main window may
# be shown, and stays on screen and responsive: it answers the window
# manager's _NET_WM_PING and paints again what a window laid over it had
# covered, and the animation stands still. Closing the splash then ends
# the program with status 0, the download abandoned and the copy of an
# earlier run untouched, with nothing left beside it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

port_in_use && fail "port $E2E_PORT is in use before the stalled site starts"
site_log="$E2E_CHECK_DIR/stalled-site.log"
: >"$site_log"
"$python" "$e2e_dir/stalled_site.py" "$E2E_PORT" >"$site_log" 2>&1 &
e2e_pids+=($!)
deadline=$(($(now_ms) + 10000))
until grep -q '^listening' "$site_log"; do
    (($(now_ms) > deadline)) && fail "the stalled site did not start: $(cat "$site_log")"
    sleep 0.02
done

cache="$(mktemp -d "$E2E_CHECK_DIR/cache.XXXX")"
copy_dir="$cache/Tavistel/wendryworks"
mkdir -p "$copy_dir"
cp "$feeds_dir/wendry.xml" "$copy_dir/feed.xml"

watch_windows
launch wendryworks "$cache"
splash="$(wait_first_map 20 "$app_pid")" || fail "no splash window: $(cat "$app_log")"
deadline=$(($(now_ms) + 10000))
until grep -q '^request' "$site_log"; do
    (($(now_ms) > deadline)) && fail "the program asked the site for nothing: $(cat "$app_log")"
    sleep 0.02
done
# Well past the animation's two seconds, whose end waits for the site.
sleep 3
viewable "$splash" || fail "the splash went away while the site stalled"

for round in 1 2 3; do
    took="$("$python" "$e2e_dir/xtool.py" ping "$splash" 2)" ||
        fail "the splash did not answer the window manager's _NET_WM_PING while the site stalled"
    note "_NET_WM_PING $round answered in $took ms"
    sleep 0.3
done

window_info "$splash" || fail "the splash window $splash is gone"
before="$E2E_CHECK_DIR/splash-before-cover.png"
after="$E2E_CHECK_DIR/splash-after-cover.png"
import -window "$splash" "$before" 2>/dev/null || fail "could not take a picture of the splash"
"$python" "$e2e_dir/xtool.py" cover "$win_x" "$win_y" "$win_w" "$win_h" 0.3 ||
    fail "could not lay a window over the splash"
sleep 0.5
import -window "$splash" "$after" 2>/dev/null || fail "could not take a picture of the splash"
differing="$(same_region "$before" "$after" "${win_w}x${win_h}+0+0")" ||
    fail "the splash did not paint again what was covered: $differing pixels differ (see $after)"
note "the covered splash was painted again"

# Only the splash was ever mapped: the main window waits with its feed.
maps="$(grep -c "^map [0-9]* pid=$app_pid " "$events")"
((maps == 1)) || fail "windows were mapped while the site stalled: $(cat "$events")"

close_window "$splash" || fail "could not ask the splash to close"
wait_exit 10 "$app_pid" ||
    fail "the program still runs 10 s after its splash was closed during the stall"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
cmp -s "$copy_dir/feed.xml" "$feeds_dir/wendry.xml" || fail "the abandoned download changed the copy"
left="$(ls -A "$copy_dir")"
[[ "$left" == feed.xml ]] || fail "left beside the copy: $left"
grep -q '^hang-up' "$site_log" || fail "the program did not hang up on the site"
note "closed during the stall: status 0, the copy untouched"
exit 0
