#!/usr/bin/env bash
# The Wendry Works edition in a Wayland session, under a headless weston.
#
#   wayland.sh xwayland   weston with XWayland: the program opens its windows on
#                         the X server (DISPLAY) although the session is Wayland,
#                         and the whole run of splash_then_main.sh holds there:
#                         the splash frameless and centred, then the main window
#                         and a clean close
#   wayland.sh wayland    weston alone, no X server: the program runs on Wayland
#                         and shows its main window with the feed, as a screen
#                         reader finds it (run under dbus-run-session)
#
# Neither asks for a platform (QT_QPA_PLATFORM is unset): the program chooses.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode=${1:?xwayland or wayland}
command -v weston >/dev/null || skip "weston is not installed (tools/install_deps.sh)"

# start_weston [--xwayland]: a headless weston on a socket of its own; sets
# weston_socket and, with XWayland, weston_x_display (":N").
weston_socket=""
weston_x_display=""
start_weston() {
    weston_socket="wayland-e2e-$$"
    local log="$E2E_CHECK_DIR/weston.log" socket="$XDG_RUNTIME_DIR/wayland-e2e-$$"
    # --use-pixman --debug: a renderer that draws, and the screenshot protocol.
    weston --backend=headless-backend.so --socket="$weston_socket" --width=1280 --height=1024 \
        --idle-time=0 --use-pixman --debug "$@" >"$log" 2>&1 &
    e2e_pids+=($!)
    local deadline=$(($(now_ms) + 10000))
    until [[ -S "$socket" ]] && { [[ "$*" != *--xwayland* ]] || grep -q 'xserver listening on display' "$log"; }; do
        (($(now_ms) > deadline)) && fail "weston did not come up: $(tail -n 5 "$log")"
        sleep 0.05
    done
    weston_x_display="$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" | head -n 1)"
}

# screenshot PNG: the whole weston output, for the check's logs.
screenshot() {
    (cd "$E2E_CHECK_DIR" && WAYLAND_DISPLAY=$weston_socket timeout 10 weston-screenshooter >/dev/null 2>&1) &&
        mv "$E2E_CHECK_DIR"/wayland-screenshot-*.png "$1" 2>/dev/null
}

# uses_plugin PID NAME: the process has Qt's platform plugin NAME (libqNAME) loaded.
uses_plugin() {
    grep -q "/platforms/libq$2[^/]*\.so" "/proc/$1/maps"
}

mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
export XDG_SESSION_TYPE=wayland

case $mode in
xwayland)
    start_weston --xwayland
    [[ -n "$weston_x_display" ]] || fail "weston names no XWayland display: $(tail -n 5 "$E2E_CHECK_DIR/weston.log")"
    note "weston on $weston_socket, XWayland on $weston_x_display"
    export DISPLAY=$weston_x_display WAYLAND_DISPLAY=$weston_socket
    # A window on the X display is one that Qt opened there: the splash
    # checks fail on the first window when the program chose Wayland.
    bash "$e2e_dir/splash_then_main.sh" wendryworks "Wendry Works" wendry.xml \
        "News from the Wendry Works workshop" 7320 4290 || exit 1
    ;;
wayland)
    a11y_up || skip "$a11y_reason"
    start_weston
    note "weston on $weston_socket, no X server"
    unset DISPLAY
    export WAYLAND_DISPLAY=$weston_socket
    caption="Wendry Works - News from the Wendry Works workshop"
    start_server
    launch wendryworks
    text="$(read_window wendryworks "^$(exactly "$caption")\$")" ||
        fail "no main window captioned '$caption' on the accessibility bus: $(cat "$app_log")"
    grep -qxF "News from the Wendry Works workshop" <<<"$text" ||
        fail "the main window does not show the channel title; it reads: $text"
    alive "$app_pid" || fail "the program ended with its main window: $(cat "$app_log")"
    uses_plugin "$app_pid" wayland || fail "the program does not run on Qt's Wayland platform"
    uses_plugin "$app_pid" xcb && fail "the program loaded the X11 platform with no X server"
    screenshot "$E2E_CHECK_DIR/main.png" || note "(no screenshot: weston-screenshooter failed)"
    cmp -s "$(local_copy wendryworks)" "$feeds_dir/wendry.xml" ||
        fail "the local copy is not the served wendry.xml"
    [[ -z "$(grep -v '^QStandardPaths' "$app_log")" ]] ||
        fail "the program wrote on standard error: $(cat "$app_log")"
    note "the main window is up on Wayland, read by a screen reader: $(head -n 1 <<<"$text")"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
