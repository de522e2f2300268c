#!/usr/bin/env bash
# The feed server is down and there is no local copy yet: the program reports
# in a box, in plain words, that the site could not be reached, shows no main
# window, and ends with a failure status once the box is dismissed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

port_in_use && fail "something listens on port $E2E_PORT, so the feed is not unreachable"
readable=yes
a11y_up || { readable=no; note "the box's text is not read: $a11y_reason"; }
watch_windows
launch wendryworks

box="$(wait_window_of_type 30 "$app_pid" _NET_WM_WINDOW_TYPE_DIALOG)" ||
    fail "no report box: $(cat "$app_log")"
note "report box $box: '$(xdotool getwindowname "$box")'"
import -window "$box" "$E2E_CHECK_DIR/report.png" 2>/dev/null

for id in $(visible_windows "$app_pid"); do
    [[ "$id" == "$box" ]] && continue
    fail "besides the report, window $id '$(xdotool getwindowname "$id")' is shown"
done

if [[ $readable == yes ]]; then
    text="$(read_window wendryworks "^$(xdotool getwindowname "$box")\$")" ||
        fail "a screen reader cannot find the report box"
    address="http://127.0.0.1:$E2E_PORT/feed.php?id=4"
    grep -qF "$address" <<<"$text" || fail "the report does not name the feed's address $address: $text"
    grep -qF "Could not reach 127.0.0.1: the connection was refused." <<<"$text" ||
        fail "the report does not say in plain words that the site refused: $text"
    ! grep -qF "The program ends here" <<<"$text" || fail "the report names the error kind: $text"
    note "the report reads: $(sed -n 2p <<<"$text")"
fi

focus_and_press "$box" Return
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after the report was dismissed"
((exit_status != 0)) || fail "the program ended with status 0 after failing to get its feed"
note "ended with status $exit_status"

# The download fails inside the main window's load, so the main window is
# never shown: the program maps its splash and then only the report.
splash="$(wait_first_map 1 "$app_pid")" || fail "the program mapped no splash"
[[ "$splash" != "$box" ]] || fail "the report came up without a splash window before it"
others="$(grep "^map " "$events" | grep -v -e "^map $splash " -e "^map $box ")"
[[ -z "$others" ]] || fail "other windows were shown: $others"
[[ ! -e "$(local_copy wendryworks)" ]] || fail "a failed download left a local copy"
exit 0
