#!/usr/bin/env bash
# Run inside a network namespace without a default route: the program says
# that there is no Internet connection in a box with the program's icon, never
# shows its splash window, and ends once the message is dismissed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

routes="$(ip route show default; ip -6 route show default)"
[[ -z "$routes" ]] || fail "this namespace has a default route, so it is not offline: $routes"

message="You have no current Internet connection, please check and re-start"
readable=yes
a11y_up || { readable=no; note "the message's text is not read: $a11y_reason"; }
watch_windows
launch wendryworks

box="$(wait_window_named 30 "$app_pid" "No Internet Connection")" ||
    fail "no 'No Internet Connection' message: $(cat "$app_log")"
note "message box $box"
import -window "$box" "$E2E_CHECK_DIR/message.png" 2>/dev/null
window_type "$box" | grep -qw _NET_WM_WINDOW_TYPE_DIALOG ||
    fail "the message is not a dialog box: $(window_type "$box")"
# The edition's own icon, though no window of it has shown one yet.
box_icons="$(icon_sizes "$box")"
[[ "$box_icons" == "16x16 32x32 48x48 256x256" ]] ||
    fail "the message box's icon comes in '$box_icons', not the program's 16, 32, 48 and 256 pixels"

if [[ $readable == yes ]]; then
    text="$(read_window wendryworks '^No Internet Connection$')" ||
        fail "a screen reader cannot find the message box"
    grep -qxF "$message" <<<"$text" || fail "the message does not read '$message': $text"
    note "the message reads: $message"
fi

focus_and_press "$box" Return
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after the message was dismissed"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
note "ended with status 0"

# The whole run is in the log now: the message is the only window it showed.
others="$(grep "^map " "$events" | grep -v "^map $box ")"
[[ -z "$others" ]] || fail "besides the message, the program showed: $others"
grep -q "^map .*_NET_WM_WINDOW_TYPE_SPLASH" "$events" &&
    fail "a splash window was shown: $(grep SPLASH "$events")"
[[ ! -e "$(local_copy wendryworks)" ]] || fail "the feed was fetched although the program was offline"
exit 0
