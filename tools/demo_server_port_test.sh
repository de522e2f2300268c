#!/bin/bash
# A second demo feed server on a port that the first one holds must refuse to
# start and say why, rather than share the port and answer part of the requests.
#   demo_server_port_test.sh DEMO_FEED_SERVER
set -euo pipefail
server="$1"
work="$(mktemp -d)"
first_pid=""
cleanup() {
    [[ -n "$first_pid" ]] && kill "$first_pid" 2>/dev/null && wait "$first_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$server" --port 0 >"$work/first.log" 2>&1 &
first_pid=$!
port=""
for _ in $(seq 100); do
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/first.log")"
    [[ -n "$port" ]] && break
    kill -0 "$first_pid" 2>/dev/null || { cat "$work/first.log" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$port" ]] || { echo "the first server did not report its port" >&2; exit 1; }

# The limit only keeps a server that wrongly starts from holding the test up.
status=0
timeout 10 "$server" --port "$port" >"$work/second.log" 2>&1 || status=$?
if [[ "$status" -eq 0 || "$status" -eq 124 ]]; then
    echo "a second server on the taken port $port started (status $status):" >&2
    cat "$work/second.log" >&2
    exit 1
fi
grep -q "^cannot listen on 127\.0\.0\.1:$port\$" "$work/second.log" || {
    echo "the second server failed without saying why:" >&2
    cat "$work/second.log" >&2
    exit 1
}
kill -0 "$first_pid" || { echo "the first server ended" >&2; exit 1; }
echo "a second server on port $port refused to start (status $status)"
