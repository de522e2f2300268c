#!/usr/bin/env bash
# Fuzzes the feed presentation, the link check and the HTML-to-text step for a
# while each, as CI runs it.
# Usage: tools/fuzz.sh [SECONDS [LIBFUZZER_OPTION...]]   (default 60 s)
# FUZZ_BUILD_DIR chooses another build folder than build/fuzz.
# Exits non-zero when the fuzzer finds anything and prints where the input is;
# such an input belongs under tests/fixtures/fuzz/ once it is understood.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-60}"
if ! [[ $seconds =~ ^[0-9]+$ ]] || [[ $seconds -eq 0 ]]; then
    echo "usage: $0 [SECONDS [LIBFUZZER_OPTION...]]" >&2
    exit 2
fi
shift $(($# > 0 ? 1 : 0))

build="${FUZZ_BUILD_DIR:-build/fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRSS_SANITIZE=ON -DRSS_FUZZ=ON -DBUILD_TESTING=ON
cmake --build "$build" --target feed_fuzzer html_fuzzer -j "$(nproc)"

work="$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Findings of this run only, so that what is listed below is what this run found.
findings="$(cd "$build" && pwd)/findings/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$findings"

# fuzz NAME MAX_LEN [OPTION...]: runs one fuzzer for the given time on a
# corpus of its own, seeded with the feeds, and notes its exit status.
status=0
fuzz() {
    local name="$1" max_len="$2"
    shift 2
    local corpus="$work/$name"
    tests/fuzz/seed_corpus.sh "$corpus"
    echo "== $name for $seconds s"
    ASAN_OPTIONS=abort_on_error=1 \
        LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/tests/fuzz/$name" "$corpus" \
        -dict=tests/fuzz/feed.dict \
        -max_total_time="$seconds" \
        -max_len="$max_len" \
        -timeout=10 \
        -rss_limit_mb=4096 \
        -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" \
        "$@" || status=$?
}

# The whole feed, and a description on its own up to a little past the label's
# cut at 256 KiB, so that the cut itself is crossed.
fuzz feed_fuzzer 65536 "$@"
fuzz html_fuzzer $((256 * 1024 + 4096)) "$@"

if [[ $status -ne 0 ]] || [[ -n "$(ls -A "$findings")" ]]; then
    echo "== a fuzzer found something (exit status $status); inputs:" >&2
    find "$findings" -type f -printf '  %p (%s bytes)\n' >&2
    echo "replay one with: $build/tests/fuzz/<the fuzzer named in its file name> FILE" >&2
    exit $((status != 0 ? status : 1))
fi
rmdir "$findings"
echo "== no findings in $seconds s per fuzzer"
