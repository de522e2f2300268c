#!/usr/bin/env bash
# On a screen of two device pixels per pixel (QT_SCALE_FACTOR=2) the pointing
# hand over a title is the picture of twice the size, its hot spot still on
# the tip of the finger; at one device pixel per pixel, the single-size one.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

caption="Wendry Works - News from the Wendry Works workshop"
start_server
for scale in 1 2; do
    export QT_SCALE_FACTOR=$scale
    launch wendryworks
    main="$(wait_main 30 "$app_pid" "$caption")" || fail "$(cat "$app_log")"
    # Over the first title (720 twips down: 48 pixels), a little way in.
    xdotool mousemove --window "$main" $((60 * scale)) $((52 * scale))
    want="$((32 * scale))x$((32 * scale)) hot $((12 * scale)),$((1 * scale))"
    deadline=$(($(now_ms) + 5000))
    until [[ "$(xtool_cursor)" == "$want" ]]; do
        (($(now_ms) > deadline)) &&
            fail "at scale $scale the pointer over a title is '$(xtool_cursor)', not '$want'"
        sleep 0.05
    done
    note "scale $scale: the hand is $want"
    close_window "$main" || fail "could not ask the main window to close"
    wait_exit 10 "$app_pid" || fail "the program still runs 10 s after its main window was closed"
    ((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
done
exit 0
