#!/usr/bin/env bash
# The presentation step before and after a change, measured side by side in
# one run: scanner_bench is built from BASELINE (a git revision) and from the
# working tree, and the two alternate, each repetition in turn.
#
#   bench/compare_presentation.sh [BASELINE [REPETITIONS]]
#
# BASELINE defaults to 65a823b, the last revision that turned descriptions
# into text with Qt's HTML reader. Prints a markdown table: time per run of the
# whole step over feeds of 10 KB to 64 MB of dense HTML descriptions, for both,
# and their ratio.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
baseline="${1:-65a823b}"
repetitions="${2:-5}"
build="${BENCH_BUILD_DIR:-$root/build/bench}"
before_src="$build/baseline-src"
before_build="$build/baseline"
results="$build/results"
mkdir -p "$results"

if [[ ! -d $before_src ]]; then
    git -C "$root" worktree add --detach "$before_src" "$baseline" >&2
fi
cmake -S "$before_src" -B "$before_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >&2
cmake --build "$before_build" -j"$(nproc)" --target scanner_bench >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >&2
cmake --build "$build" -j"$(nproc)" --target scanner_bench >&2

for ((round = 1; round <= repetitions; round++)); do
    for which in before after; do
        binary="$build/bench/scanner_bench"
        [[ $which == before ]] && binary="$before_build/bench/scanner_bench"
        QT_QPA_PLATFORM=offscreen "$binary" --benchmark_filter='^BM_Present/' \
            --benchmark_out="$results/present-$which-$round.json" --benchmark_out_format=json \
            >/dev/null
    done
done

python3 - "$results" "$repetitions" "$baseline" <<'PY'
import json, statistics, sys
results, repetitions, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = {}
for which in ("before", "after"):
    for round in range(1, repetitions + 1):
        with open(f"{results}/present-{which}-{round}.json") as f:
            for run in json.load(f)["benchmarks"]:
                size = int(run["name"].split("/")[1])
                unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[run["time_unit"]]
                times.setdefault((which, size), []).append(run["real_time"] * unit)
def label(size):
    return f"{size >> 20} MB" if size >= 1 << 20 else f"{size >> 10} KB"
print(f"Presentation of five items, {repetitions} alternating repetitions, medians "
      f"(before: {baseline})\n")
print("| feed | before | after | after / before | after, ms per MB |")
print("|---|---|---|---|---|")
for size in sorted({s for _, s in times}):
    before = statistics.median(times[("before", size)])
    after = statistics.median(times[("after", size)])
    print(f"| {label(size)} | {before:.2f} ms | {after:.2f} ms | {after / before:.3f} | "
          f"{after / (size / (1 << 20)):.2f} |")
PY
