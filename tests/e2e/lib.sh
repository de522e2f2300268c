# shellcheck shell=bash
# Helpers shared by the real-window checks; each check sources this file.
#
# A check runs under an X server of its own (run.sh starts it through
# xvfb-run) and gets from run.sh:
#   E2E_BUILD      the build folder with the three editions and the feed server
#   E2E_PORT       the port that the editions were built to read their feeds from
#   E2E_CHECK_DIR  an empty folder for this check's logs, screenshots and caches
# A check exits 0 when it passed, 77 when it could not run here (skipped) and
# anything else when it failed; it says why on its output.

set -uo pipefail

e2e_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e_root="$(cd "$e2e_dir/../.." && pwd)"
# Debian's interpreter: the X11 and AT-SPI bindings are its packages.
python=/usr/bin/python3
feeds_dir="$e2e_root/tools/feeds"

# The screen that run.sh asks xvfb-run for, and the pixel size of a twip on it.
readonly twips_per_pixel=15

# Processes started by this check, stopped when it ends however it ends.
e2e_pids=()

# Only a process that is still this shell's child is stopped: an ended one's
# id may have been given to another process since.
ours() {
    local stat fields
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    read -r -a fields <<<"${stat##*) }"
    [[ "${fields[1]}" == "$$" ]]
}

e2e_cleanup() {
    local pid
    for pid in "${e2e_pids[@]}"; do
        ours "$pid" && kill "$pid" 2>/dev/null
    done
    for pid in "${e2e_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
}
trap e2e_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "FAIL: $*"
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

note() {
    echo "  $*"
}

now_ms() {
    local t=${EPOCHREALTIME/./}
    echo $((10#$t / 1000))
}

# True while PID runs (a process that has ended but is not yet reaped counts
# as ended).
alive() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    stat="${stat##*) }"
    [[ -n "$stat" && "${stat:0:1}" != Z ]]
}

# wait_exit SECONDS PID: waits for PID, a child of this shell, to end and sets
# exit_status to its status. Fails when it still runs after SECONDS.
exit_status=""
wait_exit() {
    local deadline=$(($(now_ms) + $1 * 1000)) pid=$2
    while alive "$pid"; do
        (($(now_ms) > deadline)) && return 1
        sleep 0.05
    done
    wait "$pid"
    exit_status=$?
    return 0
}

# --- the feed server -------------------------------------------------------

server_pid=""
port_in_use() {
    [[ -n "$(ss -Hltn "sport = :$E2E_PORT" 2>/dev/null)" ]]
}

# shellcheck source=tools/demo_server.sh
source "$e2e_root/tools/demo_server.sh"

# start_server [FEEDS_DIR]: the feed server, serving the sample feeds or those in FEEDS_DIR.
start_server() {
    port_in_use && fail "port $E2E_PORT is in use before the feed server starts: $(ss -Hltnp "sport = :$E2E_PORT")"
    local log="$E2E_CHECK_DIR/feed-server.log"
    start_demo_server "$E2E_BUILD" "$E2E_PORT" "$log" "$@" || fail "the feed server did not start: $(cat "$log")"
    server_pid=$demo_server_pid
    e2e_pids+=("$server_pid")
}

stop_server() {
    [[ -n "$server_pid" ]] || return 0
    ours "$server_pid" && kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
    local deadline=$(($(now_ms) + 5000))
    while port_in_use; do
        (($(now_ms) > deadline)) && fail "port $E2E_PORT still listens after the feed server stopped"
        sleep 0.02
    done
}

# --- the X side ------------------------------------------------------------

# watch_windows: logs every top-level window mapped, moved, unmapped or
# destroyed from now on to $events (see xtool.py), so that a check can tell
# what appeared even for a moment.
events=""
watch_windows() {
    events="$E2E_CHECK_DIR/x-events.log"
    : >"$events"
    local ready="$E2E_CHECK_DIR/x-events.ready"
    : >"$ready"
    "$python" "$e2e_dir/xtool.py" watch "$events" >"$ready" 2>"$E2E_CHECK_DIR/x-events.err" &
    e2e_pids+=($!)
    local deadline=$(($(now_ms) + 10000))
    until grep -q '^ready' "$ready"; do
        (($(now_ms) > deadline)) && fail "the window watcher did not start: $(cat "$E2E_CHECK_DIR/x-events.err")"
        sleep 0.02
    done
}

# close_window ID: the close a user asks for with the title bar's button.
close_window() {
    "$python" "$e2e_dir/xtool.py" close "$1"
}

screen_size() {
    xdotool getdisplaygeometry
}

# window_info ID: sets win_x, win_y (on the screen), win_rel_x, win_rel_y (in
# the parent: a window manager's frame, if any), win_w, win_h and win_viewable
# from xwininfo.
window_info() {
    local info
    info="$(xwininfo -id "$1" 2>/dev/null)" || return 1
    win_x="$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")"
    win_y="$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
    win_rel_x="$(sed -n 's/^ *Relative upper-left X: *//p' <<<"$info")"
    win_rel_y="$(sed -n 's/^ *Relative upper-left Y: *//p' <<<"$info")"
    win_w="$(sed -n 's/^ *Width: *//p' <<<"$info")"
    win_h="$(sed -n 's/^ *Height: *//p' <<<"$info")"
    win_viewable=no
    grep -q 'Map State: IsViewable' <<<"$info" && win_viewable=yes
    return 0
}

# frame_of ID: the id of the frame that a window manager put round the
# top-level window ID; nothing when the window is a child of the root itself.
frame_of() {
    local info root parent
    info="$(xwininfo -children -id "$1" 2>/dev/null)" || return 1
    root="$(sed -n 's/^ *Root window id: *\(0x[0-9a-f]*\).*/\1/p' <<<"$info")"
    parent="$(sed -n 's/^ *Parent window id: *\(0x[0-9a-f]*\).*/\1/p' <<<"$info")"
    [[ -n "$root" && -n "$parent" ]] || return 1
    ((parent == root)) || echo $((parent))
}

# wait_placed SECONDS ID: returns once the window manager has put the
# top-level window ID where it goes. A reparenting one (weston's, for
# XWayland) maps its frame at a place of its own first and moves it after
# that; a window without a frame is where it goes from its map on. Fails when
# the frame has not moved within SECONDS.
wait_placed() {
    local deadline=$(($(now_ms) + $1 * 1000)) frame
    frame="$(frame_of "$2")" || return 1
    [[ -n "$frame" ]] || return 0
    until grep -q "^move $frame " "$events"; do
        (($(now_ms) > deadline)) && return 1
        sleep 0.02
    done
}

viewable() {
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

window_type() {
    xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null
}

geometry() {
    local info
    info="$(xdotool getwindowgeometry "$1" 2>/dev/null)" || return 1
    sed -n 's/^ *Geometry: *//p' <<<"$info"
}

# visible_windows PID: the program's mapped top-level windows.
visible_windows() {
    xdotool search --onlyvisible --pid "$1" 2>/dev/null
}

# wait_first_map SECONDS PID: prints the id of the first window that PID maps.
wait_first_map() {
    local deadline=$(($(now_ms) + $1 * 1000)) pid=$2 line
    while :; do
        line="$(grep -m1 "^map [0-9]* pid=$pid " "$events")"
        if [[ -n "$line" ]]; then
            line="${line#map }"
            echo "${line%% *}"
            return 0
        fi
        alive "$pid" || { echo "the program ended before it mapped a window" >&2; return 1; }
        (($(now_ms) > deadline)) && { echo "the program mapped no window within $1 s" >&2; return 1; }
        sleep 0.02
    done
}

# wait_main SECONDS PID CAPTION [SPLASH_ID]: prints the id of the program's
# main window once it is mapped with exactly CAPTION and the splash window (if
# given) is no longer viewable.
wait_main() {
    local deadline=$(($(now_ms) + $1 * 1000)) pid=$2 caption=$3 splash=${4:-} id seen=""
    while :; do
        for id in $(visible_windows "$pid"); do
            local name
            name="$(xdotool getwindowname "$id" 2>/dev/null)" || continue
            seen="$name"
            if [[ "$name" == "$caption" ]] && { [[ -z "$splash" ]] || ! viewable "$splash"; }; then
                echo "$id"
                return 0
            fi
        done
        alive "$pid" || { echo "the program ended before its main window was shown" >&2; return 1; }
        (($(now_ms) > deadline)) && {
            echo "no window captioned '$caption' shown within $1 s (last seen: '${seen}')" >&2
            return 1
        }
        sleep 0.05
    done
}

# wait_window_named SECONDS PID NAME: prints the id of a mapped window of PID
# whose title is exactly NAME.
wait_window_named() {
    local deadline=$(($(now_ms) + $1 * 1000)) pid=$2 wanted=$3 id
    while :; do
        for id in $(visible_windows "$pid"); do
            [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$wanted" ]] && { echo "$id"; return 0; }
        done
        alive "$pid" || { echo "the program ended before a window titled '$wanted' appeared" >&2; return 1; }
        (($(now_ms) > deadline)) && { echo "no window titled '$wanted' within $1 s" >&2; return 1; }
        sleep 0.05
    done
}

# wait_window_of_type SECONDS PID TYPE: prints the id of a mapped window of
# PID whose _NET_WM_WINDOW_TYPE lists TYPE (e.g. _NET_WM_WINDOW_TYPE_DIALOG).
wait_window_of_type() {
    local deadline=$(($(now_ms) + $1 * 1000)) pid=$2 wanted=$3 id
    while :; do
        for id in $(visible_windows "$pid"); do
            window_type "$id" | grep -qw -- "$wanted" && { echo "$id"; return 0; }
        done
        alive "$pid" || { echo "the program ended before a window of type $wanted appeared" >&2; return 1; }
        (($(now_ms) > deadline)) && { echo "no window of type $wanted within $1 s" >&2; return 1; }
        sleep 0.05
    done
}

# wait_geometry SECONDS ID WxH: waits until the window has that size.
last_geometry=""
wait_geometry() {
    local deadline=$(($(now_ms) + $1 * 1000))
    while :; do
        last_geometry="$(geometry "$2")"
        [[ "$last_geometry" == "$3" ]] && return 0
        (($(now_ms) > deadline)) && return 1
        sleep 0.05
    done
}

# focus_and_press ID KEY: gives the window the keyboard focus, as a click on
# it would, and presses KEY there.
focus_and_press() {
    timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1 ||
        echo "could not give window $1 the focus" >&2
    xdotool key "$2"
}

# dark_rows PNG: the rows of the picture that are dark from edge to edge,
# which in the main window are its full-width black lines.
dark_rows() {
    local h
    h="$(identify -format %h "$1")" || return 1
    convert "$1" -colorspace gray -scale "1x${h}!" -depth 8 txt:- |
        sed -n 's/^0,\([0-9]*\): *(\([0-9]*\).*/\1 \2/p' |
        awk '$2 < 64 { printf "%s%s", sep, $1; sep = " " } END { print "" }'
}

# capture_until SECONDS ID PNG ROWS: screenshots the window into PNG until its
# full-width dark rows are exactly ROWS (that is, the window has been painted
# with its layout for its current size). On a timeout the last rows seen are
# in last_rows.
last_rows=""
capture_until() {
    local deadline=$(($(now_ms) + $1 * 1000))
    while :; do
        if import -window "$2" "$3" 2>/dev/null; then
            last_rows="$(dark_rows "$3")"
            [[ "$last_rows" == "$4" ]] && return 0
        fi
        (($(now_ms) > deadline)) && return 1
        sleep 0.1
    done
}

# same_region A.PNG B.PNG GEOMETRY: true when both pictures agree pixel for
# pixel inside GEOMETRY (WxH+X+Y); prints the count of differing pixels.
same_region() {
    local differing
    differing="$(compare -metric AE "$1[$3]" "$2[$3]" null: 2>&1)"
    echo "$differing"
    [[ "$differing" == 0 ]]
}

# xtool_cursor: the pointer's picture on the screen, "WxH hot X,Y".
xtool_cursor() {
    "$python" "$e2e_dir/xtool.py" cursor
}

# icon_sizes ID: the sizes of the window's _NET_WM_ICON, as "16x16 32x32 ...";
# empty when it has none.
icon_sizes() {
    "$python" "$e2e_dir/xtool.py" icons "$1" | paste -sd ' '
}

# --- the program -----------------------------------------------------------

# fake_browser: puts first on PATH an xdg-open that only writes down each
# address it is given, one a line, in $opened: what a click opened.
opened=""
fake_browser() {
    local bin="$E2E_CHECK_DIR/bin"
    opened="$E2E_CHECK_DIR/opened.log"
    mkdir -p "$bin"
    : >"$opened"
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$opened" >"$bin/xdg-open"
    chmod +x "$bin/xdg-open"
    export PATH="$bin:$PATH"
}

# wait_opened SECONDS TEXT: waits until an opened address contains TEXT.
wait_opened() {
    local deadline=$(($(now_ms) + $1 * 1000))
    until grep -qF -- "$2" "$opened"; do
        (($(now_ms) > deadline)) && return 1
        sleep 0.05
    done
}

# launch EXECUTABLE [CACHE_DIR]: starts an edition with a cache folder of its
# own and sets app_pid, app_cache and app_log.
app_pid=""
app_cache=""
app_log=""
launch() {
    local executable=$1
    app_cache="${2:-$(mktemp -d "$E2E_CHECK_DIR/cache.XXXX")}"
    app_log="$E2E_CHECK_DIR/$executable.$(date +%s%N).log"
    XDG_CACHE_HOME="$app_cache" "$E2E_BUILD/src/editions/$executable" >"$app_log" 2>&1 &
    app_pid=$!
    e2e_pids+=("$app_pid")
}

local_copy() {
    echo "$app_cache/Tavistel/$1/feed.xml"
}

# --- the accessibility bus -------------------------------------------------

# a11y_up: starts an AT-SPI bus on the session bus of dbus-run-session (run.sh
# runs the checks that read texts under one). Returns non-zero, with the
# reason in a11y_reason, when there is none.
a11y_reason=""
a11y_up() {
    if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
        a11y_reason="no session bus (dbus-run-session is missing?)"
        return 1
    fi
    local launcher=/usr/libexec/at-spi-bus-launcher
    if [[ ! -x "$launcher" ]]; then
        a11y_reason="$launcher is not installed (package at-spi2-core)"
        return 1
    fi
    "$launcher" --launch-immediately >"$E2E_CHECK_DIR/at-spi-bus.log" 2>&1 &
    e2e_pids+=($!)
    local deadline=$(($(now_ms) + 10000))
    # Asked without starting it: a call to the bus itself would have the
    # session bus start a second launcher while this one is coming up.
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; do
        if (($(now_ms) > deadline)); then
            a11y_reason="the AT-SPI bus did not come up: $(tail -n 3 "$E2E_CHECK_DIR/at-spi-bus.log")"
            return 1
        fi
        sleep 0.05
    done
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    return 0
}

# read_window APP WINDOW_REGEX: the labels of the window as a screen reader
# gets them (see a11y.py).
read_window() {
    "$python" "$e2e_dir/a11y.py" "$1" "$2" 20
}

# read_tree APP WINDOW_REGEX: every showing object of the window, with its
# role, name, actions and value, in the order a screen reader meets them
# (see a11y.py --tree).
read_tree() {
    "$python" "$e2e_dir/a11y.py" --tree "$1" "$2" 20
}

# tree_fields LINE: sets t_depth, t_role, t_name, t_actions, t_value and
# t_descriptions from a line of read_tree (empty fields kept, as read with IFS
# would not).
tree_fields() {
    local parts
    mapfile -d $'\t' -t parts < <(printf '%s' "$1")
    t_depth=${parts[0]-} t_role=${parts[1]-} t_name=${parts[2]-}
    t_actions=${parts[3]-} t_value=${parts[4]-} t_descriptions=${parts[5]-}
}

# press APP WINDOW_REGEX NAME: performs the action of the object named NAME,
# as a screen reader's user does; prints the action's name.
press() {
    "$python" "$e2e_dir/a11y.py" --press "$1" "$2" "$3" 20 | tail -n 1
}

# exactly TEXT: TEXT as an extended regular expression that matches only itself.
exactly() {
    sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$1"
}
