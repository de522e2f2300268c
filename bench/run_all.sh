#!/usr/bin/env bash
# Builds and runs every benchmark of the reader and prints one markdown table.
#
#   bench/run_all.sh
#
# Settings (environment):
#   BENCH_BUILD_DIR   build folder (default build/bench), RelWithDebInfo
#   BENCH_PORT        loopback port of the demo feed server (default 8791); the
#                     editions are built with their site hosts at 127.0.0.1:PORT
#   BENCH_EDITION     the edition measured (default wendryworks)
#   BENCH_RUNS        interleaved start-up runs of each program (default 15)
#   BENCH_FULL_RUNS   memory and idle runs (default 3, about 13 s each)
#   BENCH_SCANNER_ARGS  arguments for scanner_bench (default: 5 repetitions in
#                     random order, medians only; about 1.5 minutes)
#   BENCH_FEED_ROUNDS rounds of the feed-size figures (default 10, about 40 s
#                     each with a baseline)
#   BENCH_BASELINE    a git revision to measure alongside in the feed-size
#                     figures (default none): checked out with git worktree in
#                     $BENCH_BUILD_DIR/baseline-src, built in .../baseline
#
# The scan runs first, on its own (Qt's offscreen platform); then the desktop
# figures under Xvfb (bench/desktop_bench.py), then the feed-size figures with
# the sample feeds and ones grown to 1 MB and 30 MB (bench/make_feeds.py, in
# $BENCH_BUILD_DIR/feeds/). Results, raw and as tables, stay in
# $BENCH_BUILD_DIR/results/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build/bench}"
port="${BENCH_PORT:-8791}"
edition="${BENCH_EDITION:-wendryworks}"
runs="${BENCH_RUNS:-15}"
full_runs="${BENCH_FULL_RUNS:-3}"
feed_rounds="${BENCH_FEED_ROUNDS:-10}"
baseline="${BENCH_BASELINE:-}"
host="127.0.0.1:$port"
results="$build/results"

"$root/tools/install_deps.sh"
if ! command -v python3 >/dev/null; then
    as_root=()
    [[ $(id -u) -ne 0 ]] && as_root=(sudo)
    "${as_root[@]}" apt-get install -y -q --no-install-recommends python3
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DOSTREL_SITE_HOST="$host" -DKELVANE_MOOR_SITE_HOST="$host" -DWENDRY_SITE_HOST="$host" >&2
cmake --build "$build" -j"$(nproc)" \
    --target scanner_bench floor_window map_watch demo_feed_server "$edition" >&2
baseline_reader=()
if [[ -n "$baseline" ]]; then
    baseline_src="$build/baseline-src"
    if [[ -d "$baseline_src" ]]; then
        git -C "$baseline_src" checkout -q --detach "$baseline"
    else
        git -C "$root" worktree add -q --detach "$baseline_src" "$baseline"
    fi
    cmake -S "$baseline_src" -B "$build/baseline" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF \
        -DOSTREL_SITE_HOST="$host" -DKELVANE_MOOR_SITE_HOST="$host" -DWENDRY_SITE_HOST="$host" >&2
    cmake --build "$build/baseline" -j"$(nproc)" --target "$edition" >&2
    baseline_reader=(--baseline "$build/baseline/src/editions/$edition")
fi
mkdir -p "$results"

# Qt wants a private runtime folder; without one it says so on every start.
own_runtime=""
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    own_runtime="$(mktemp -d)"
    export XDG_RUNTIME_DIR="$own_runtime"
fi

server_log="$results/demo_feed_server.log"
# shellcheck source=tools/demo_server.sh
source "$root/tools/demo_server.sh"
clean_up() {
    stop_demo_server
    [[ -n "$own_runtime" ]] && rm -rf "$own_runtime"
    return 0
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_demo_server "$build" "$port" "$server_log"
echo "demo feed server: $(cat "$server_log")" >&2

echo "== scan and presentation (scanner_bench)" >&2
# shellcheck disable=SC2086
QT_QPA_PLATFORM=offscreen "$build/bench/scanner_bench" \
    --benchmark_out="$results/scanner.json" --benchmark_out_format=json \
    ${BENCH_SCANNER_ARGS:---benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true} >&2

echo "== desktop: start-up, animation, memory, idle (Xvfb)" >&2
xvfb-run -a -s "-screen 0 1280x1024x24" \
    python3 "$root/bench/desktop_bench.py" \
    --reader "$build/src/editions/$edition" \
    --floor "$build/bench/floor_window" \
    --watch "$build/bench/map_watch" \
    --runs "$runs" --full-runs "$full_runs" \
    --out "$results/desktop.json" >&2

echo "== desktop: feed sizes (Xvfb)" >&2
# The feed-size runs start a server of their own for each size, on the same port.
stop_demo_server
feeds="$build/feeds"
for size in 1mb:1048576 30mb:31457280; do
    python3 "$root/bench/make_feeds.py" --size "${size#*:}" --out "$feeds/${size%%:*}"
done
xvfb-run -a -s "-screen 0 1280x1024x24" \
    python3 "$root/bench/desktop_bench.py" --feed-sizes \
    --reader "$build/src/editions/$edition" "${baseline_reader[@]}" \
    --floor "$build/bench/floor_window" \
    --watch "$build/bench/map_watch" \
    --server "$build/tools/demo_feed_server" --port "$port" \
    --feeds "5 KB=$root/tools/feeds" --feeds "1 MB=$feeds/1mb" --feeds "30 MB=$feeds/30mb" \
    --rounds "$feed_rounds" \
    --out "$results/feeds.json" >&2

{
    echo "Machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'),"\
        "$(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo
    python3 "$root/bench/bench_table.py" --scanner "$results/scanner.json" \
        --desktop "$results/desktop.json" --feeds "$results/feeds.json"
} | tee "$results/table.md"
