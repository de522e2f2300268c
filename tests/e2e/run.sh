#!/usr/bin/env bash
# Runs the real executables on a virtual X display and drives them as a user
# would: splash, main window, closing, the error report, the offline message,
# a site that never answers, the minimum size and what a screen reader reads
# and does.
#
#   tests/e2e/run.sh            E2E_PORT (default 18765) is the feed port built in
#
# Each check runs under an X server of its own and prints PASS, FAIL or SKIP;
# the last line is "N passed, M failed". Logs and screenshots of every check
# are kept in build/e2e/artifacts/<check>/.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export E2E_PORT="${E2E_PORT:-18765}"
export E2E_BUILD="$root/build/e2e"
artifacts="$E2E_BUILD/artifacts"
screen="-screen 0 1280x1024x24"
check_limit=120

"$root/tools/install_deps.sh"

passed=0
failed=0
skipped=0
finish() {
    if ((skipped > 0)); then
        echo "$passed passed, $failed failed, $skipped skipped"
    else
        echo "$passed passed, $failed failed"
    fi
    ((failed == 0))
    exit
}

mkdir -p "$E2E_BUILD"
if ! "$here/build.sh" >"$E2E_BUILD/build-output.log" 2>&1; then
    cat "$E2E_BUILD/build-output.log"
    echo "FAIL build"
    failed=1
    finish
fi
rm -rf "$artifacts"
mkdir -p "$artifacts"

# The programs talk X11 here, whatever the calling test stage chose, and reach
# their loopback feed server directly.
export QT_QPA_PLATFORM=xcb
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export XDG_RUNTIME_DIR="$E2E_BUILD/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

netns=""
cleanup() {
    [[ -n "$netns" ]] && ip netns delete "$netns" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# check NAME [PREFIX...] -- SCRIPT ARGS...: runs one check under xvfb-run,
# PREFIX (e.g. "ip netns exec NS") around it, and counts the result.
check() {
    local name=$1
    shift
    local prefix=()
    while [[ $1 != -- ]]; do
        prefix+=("$1")
        shift
    done
    shift
    local dir="$artifacts/${name// /-}"
    mkdir -p "$dir"
    local start=$EPOCHREALTIME status
    E2E_CHECK_DIR="$dir" "${prefix[@]}" timeout -k 5 "$check_limit" \
        xvfb-run -a -e "$dir/xvfb.log" -s "$screen" "$@" >"$dir/output.log" 2>&1
    status=$?
    local took
    took="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
    case $status in
    0)
        echo "PASS $name (${took} s)"
        passed=$((passed + 1))
        ;;
    77)
        echo "SKIP $name: $(sed -n 's/^SKIP: //p' "$dir/output.log" | tail -n 1)"
        skipped=$((skipped + 1))
        ;;
    *)
        echo "FAIL $name (${took} s)"
        ((status == 124)) && echo "    timed out after $check_limit s"
        sed 's/^/    /' "$dir/output.log"
        echo "    (logs in $dir)"
        failed=$((failed + 1))
        ;;
    esac
}

# The channel titles are the first <title> of each sample feed in tools/feeds/.
check "splash then main ostrel" -- \
    bash "$here/splash_then_main.sh" ostrel "ostrel" ostrel.xml "ostrel: news of the town" 7380 4245
check "splash then main kelvanemoor" -- \
    bash "$here/splash_then_main.sh" kelvanemoor "Kelvane Moor" kelvane_moor.xml \
    "Kelvane Moor Walking Club" 7380 4245
check "splash then main wendryworks" -- \
    bash "$here/splash_then_main.sh" wendryworks "Wendry Works" wendry.xml \
    "News from the Wendry Works workshop" 7320 4290
check "unreachable feed report" -- dbus-run-session -- bash "$here/unreachable_report.sh"
check "unreachable feed shows local copy" -- bash "$here/local_copy.sh"
check "stalled site keeps the splash responsive" -- bash "$here/stalled_site.sh"

# Without a default route the program must refuse to start. A network
# namespace of our own has none (only a loopback device, down).
netns="e2e-rss-$$"
if ip netns add "$netns" 2>"$artifacts/netns.err"; then
    check "offline message" ip netns exec "$netns" -- \
        dbus-run-session -- bash "$here/offline_message.sh"
    ip netns delete "$netns" 2>/dev/null
else
    echo "SKIP offline message: cannot make a network namespace here: $(head -n 1 "$artifacts/netns.err")"
    skipped=$((skipped + 1))
fi
netns=""

check "minimum size wendryworks" -- bash "$here/minimum_size.sh"
check "hand cursor at twice the density" -- bash "$here/double_density.sh"
check "screen reader main window wendryworks" -- dbus-run-session -- bash "$here/screen_reader.sh"
check "screen reader splash ostrel" -- dbus-run-session -- bash "$here/screen_reader_splash.sh"
check "atom feed wendryworks" -- dbus-run-session -- bash "$here/atom_feed.sh"

finish
