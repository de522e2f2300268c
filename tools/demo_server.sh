# Sourced by the scripts that run the reader against the demo feed server.
#   start_demo_server BUILD_DIR PORT LOG [FEEDS_DIR]
# starts BUILD_DIR/tools/demo_feed_server on 127.0.0.1:PORT in the background
# (serving the feeds in FEEDS_DIR instead of tools/feeds when given),
# sets demo_server_pid, waits until it listens and returns non-zero (with its
# log on stderr) when it does not. stop_demo_server ends it again.

start_demo_server() {
    local build="$1" port="$2" log="$3" feeds=()
    [[ $# -ge 4 ]] && feeds=(--feeds "$4")
    "$build/tools/demo_feed_server" --port "$port" "${feeds[@]}" >"$log" 2>&1 &
    demo_server_pid=$!
    for _ in $(seq 100); do
        grep -q '^listening on ' "$log" && return 0
        if ! kill -0 "$demo_server_pid" 2>/dev/null; then
            echo "the demo feed server did not start (is port $port free?):" >&2
            cat "$log" >&2
            return 1
        fi
        sleep 0.1
    done
    echo "the demo feed server did not report that it listens" >&2
    return 1
}

stop_demo_server() {
    [[ -n "${demo_server_pid:-}" ]] || return 0
    kill "$demo_server_pid" 2>/dev/null || true
    wait "$demo_server_pid" 2>/dev/null || true
    # Stopped once: its id may belong to another process later.
    demo_server_pid=""
}
