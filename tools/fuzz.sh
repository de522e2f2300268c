#!/usr/bin/env bash
# Fuzzes the feed presentation and the link check for a while, as CI runs it.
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
cmake --build "$build" --target feed_fuzzer -j "$(nproc)"

corpus="$(mktemp -d "${TMPDIR:-/tmp}/feed_corpus.XXXXXX")"
trap 'rm -rf "$corpus"' EXIT
tests/fuzz/seed_corpus.sh "$corpus"

# Findings of this run only, so that what is listed below is what this run found.
findings="$(cd "$build" && pwd)/findings/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$findings"

status=0
ASAN_OPTIONS=abort_on_error=1 \
    LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/feed_fuzzer" "$corpus" \
    -dict=tests/fuzz/feed.dict \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -timeout=10 \
    -rss_limit_mb=4096 \
    -print_final_stats=1 \
    -artifact_prefix="$findings/" \
    "$@" || status=$?

if [[ $status -ne 0 ]] || [[ -n "$(ls -A "$findings")" ]]; then
    echo "== the fuzzer found something (exit status $status); inputs:" >&2
    find "$findings" -type f -printf '  %p (%s bytes)\n' >&2
    echo "replay one with: $build/tests/fuzz/feed_fuzzer FILE" >&2
    exit $((status != 0 ? status : 1))
fi
rmdir "$findings"
echo "== no findings in $seconds s"
