#!/usr/bin/env bash
# Runs one edition of the reader against the demo feed server on this machine.
#
#   tools/run_demo.sh [EDITION]      EDITION: wendryworks (default), kelvanemoor, ostrel
#
# The build in build-demo/ points all three site hosts at 127.0.0.1:DEMO_PORT
# (default 8765). The server stops when the reader ends. Without a display the
# reader runs on a virtual one: once its main window is up, a screenshot is
# saved to docs/demo.png and the reader is closed.
set -euo pipefail

edition="${1:-wendryworks}"
port="${DEMO_PORT:-8765}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-demo"
host="127.0.0.1:$port"

# The main window's caption is "<edition title> - <channel title>"; the
# titles come from the edition table.
editions="$root/src/editions/editions.cmake"
title="$(sed -n "s/^set(RSS_EDITION_TITLE_${edition//[^a-z]/} \"\(.*\)\")\$/\1/p" "$editions")"
if [[ -z $title ]]; then
    known="$(sed -n 's/^set(RSS_EDITIONS \(.*\))$/\1/p' "$editions")"
    echo "unknown edition '$edition': choose one of $known" >&2
    exit 2
fi

"$root/tools/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DWENDRY_SITE_HOST="$host" -DOSTREL_SITE_HOST="$host" -DKELVANE_MOOR_SITE_HOST="$host"
cmake --build "$build" --target demo_feed_server "$edition" -j"$(nproc)"

server_log="$build/demo_feed_server.log"
# shellcheck source=tools/demo_server.sh
source "$root/tools/demo_server.sh"
trap stop_demo_server EXIT
# Without these, a Ctrl-C would end the script without running the EXIT trap.
trap 'exit 130' INT
trap 'exit 143' TERM
start_demo_server "$build" "$port" "$server_log"
echo "demo feed server: $(cat "$server_log")"

reader="$build/src/editions/$edition"
if [[ -n "${DISPLAY:-}" ]]; then
    "$reader"
    exit 0
fi

# Runs on the virtual display that xvfb-run sets up.
capture_screenshot() {
    set -euo pipefail
    "$reader" &
    local reader_pid=$!
    local window=""
    for _ in $(seq 300); do
        # The main window is loaded, and captioned, while still hidden behind
        # the splash, and flashes up during the hand-over; only one that stays
        # visible counts.
        window="$(xdotool search --onlyvisible --name "^$title - " 2>/dev/null | head -n 1)" || true
        if [[ -n "$window" ]]; then
            sleep 0.5
            xdotool search --onlyvisible --name "^$title - " >/dev/null 2>&1 && break
            window=""
        fi
        if ! kill -0 "$reader_pid" 2>/dev/null; then
            echo "the reader ended before its main window appeared" >&2
            wait "$reader_pid" || true
            return 1
        fi
        sleep 0.1
    done
    if [[ -z "$window" ]]; then
        echo "the reader's main window did not appear within 30 seconds" >&2
        kill "$reader_pid" 2>/dev/null || true
        return 1
    fi
    # Mapped is not yet painted.
    sleep 1
    import -window root "$shot"
    echo "screenshot of '$(xdotool getwindowname "$window")' saved to $shot"
    kill "$reader_pid"
    wait "$reader_pid" || true
}

export reader title
export shot="$root/docs/demo.png"
mkdir -p "$root/docs"
# The function goes as text on the command line: xvfb-run is a POSIX sh script,
# and sh drops exported bash functions from the environment.
xvfb-run -a --server-args="-screen 0 1280x800x24" \
    bash -c "$(declare -f capture_screenshot); capture_screenshot"
