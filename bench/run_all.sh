#!/usr/bin/env bash
# Builds and runs every benchmark of the reader and prints one markdown table.
#
#   bench/run_all.sh             the Linux build
#   bench/run_all.sh --windows   the Windows build under Wine (see below)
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
#                     (with --windows: .../baseline-win64, and measured in the
#                     start-up figures too)
#   BENCH_JOBS        parallel build jobs (default: the number of CPUs)
#   BENCH_DISPLAY     the X display number of the virtual screen (default: the
#                     first free one from 99, as xvfb-run -a chooses)
#
# With --windows, the editions, bench/floor_window_win32.cpp and
# bench/desktop_holder_win32.cpp (which keeps Wine's desktop up) are
# cross-built with MinGW-w64 in $BENCH_BUILD_DIR/win64 (map_watch and the feed
# server stay Linux programs, in $BENCH_BUILD_DIR), and run under Wine with
# the prefix $BENCH_BUILD_DIR/wine: the start-up figures (BENCH_RUNS
# interleaved runs of the floor, the edition and any baseline) and the
# feed-size figures, in one Xvfb session (bench/desktop_bench.py --windows).
# Results in $BENCH_BUILD_DIR/results/windows.json and windows.md.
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
jobs="${BENCH_JOBS:-$(nproc)}"
on_display=(xvfb-run -a -s "-screen 0 1280x1024x24")
[[ -n "${BENCH_DISPLAY:-}" ]] && on_display=(xvfb-run -n "$BENCH_DISPLAY" -s "-screen 0 1280x1024x24")
host="127.0.0.1:$port"
results="$build/results"
sites=(-DOSTREL_SITE_HOST="$host" -DKELVANE_MOOR_SITE_HOST="$host" -DWENDRY_SITE_HOST="$host")

# Checks out the revision $1 beside the working tree, once.
baseline_source() {
    local at="$build/baseline-src"
    if [[ -d "$at" ]]; then
        git -C "$at" checkout -q --detach "$1"
    else
        git -C "$root" worktree add -q --detach "$at" "$1"
    fi
    echo "$at"
}

if [[ "${1:-}" == --windows ]]; then
    "$root/tools/install_deps.sh" --windows
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        "${sites[@]}" >&2
    cmake --build "$build" -j"$jobs" --target map_watch demo_feed_server >&2
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
           -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "${sites[@]}")
    cmake -S "$root" -B "$build/win64" "${cross[@]}" >&2
    cmake --build "$build/win64" -j"$jobs" --target floor_window_win32 desktop_holder_win32 \
        "$edition" >&2
    baseline_exe=()
    if [[ -n "$baseline" ]]; then
        source_dir="$(baseline_source "$baseline")"
        cmake -S "$source_dir" -B "$build/baseline-win64" "${cross[@]}" >&2
        cmake --build "$build/baseline-win64" -j"$jobs" --target "$edition" >&2
        baseline_exe=(--baseline "$build/baseline-win64/src/editions/$edition.exe")
    fi
    feeds="$build/feeds"
    for size in 1mb:1048576 30mb:31457280; do
        python3 "$root/bench/make_feeds.py" --size "${size#*:}" --out "$feeds/${size%%:*}"
    done
    mkdir -p "$results"
    # Wine reaches the loopback server directly.
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
    echo "== Windows under Wine: start-up, memory, feed sizes (Xvfb)" >&2
    WINEPREFIX="$build/wine" "${on_display[@]}" \
        python3 "$root/bench/desktop_bench.py" --windows \
        --reader "$build/win64/src/editions/$edition.exe" "${baseline_exe[@]}" \
        --floor "$build/win64/bench/floor_window_win32.exe" \
        --holder "$build/win64/bench/desktop_holder_win32.exe" \
        --watch "$build/bench/map_watch" \
        --server "$build/tools/demo_feed_server" --port "$port" \
        --feeds "5 KB=$root/tools/feeds" --feeds "1 MB=$feeds/1mb" --feeds "30 MB=$feeds/30mb" \
        --runs "$runs" --rounds "$feed_rounds" \
        --out "$results/windows.json" >&2
    {
        echo "Machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'),"\
            "$(uname -sr), $(wine --version); $(date -u '+%Y-%m-%d %H:%M UTC')"
        echo
        python3 "$root/bench/bench_table.py" --windows "$results/windows.json"
    } | tee "$results/windows.md"
    exit 0
fi

"$root/tools/install_deps.sh"
if ! command -v python3 >/dev/null; then
    as_root=()
    [[ $(id -u) -ne 0 ]] && as_root=(sudo)
    "${as_root[@]}" apt-get install -y -q --no-install-recommends python3
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    "${sites[@]}" >&2
cmake --build "$build" -j"$jobs" \
    --target scanner_bench floor_window map_watch demo_feed_server "$edition" >&2
baseline_reader=()
if [[ -n "$baseline" ]]; then
    baseline_src="$(baseline_source "$baseline")"
    cmake -S "$baseline_src" -B "$build/baseline" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF "${sites[@]}" >&2
    cmake --build "$build/baseline" -j"$jobs" --target "$edition" >&2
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
"${on_display[@]}" \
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
"${on_display[@]}" \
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
