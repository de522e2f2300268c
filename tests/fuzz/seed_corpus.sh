#!/usr/bin/env bash
# Fills a fresh corpus folder with the feeds the tests and the demo server use and with
# the inputs of earlier findings, so that fuzzing starts from real feeds and every past
# fault is tried again first. Usage: seed_corpus.sh CORPUS_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 CORPUS_DIR" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="$1"
mkdir -p "$corpus"

count=0
while IFS= read -r -d '' seed; do
    # Fixtures in different folders share names (ordinary.xml); the path keeps them apart.
    relative="${seed#"$root"/}"
    cp -- "$seed" "$corpus/${relative//\//_}"
    count=$((count + 1))
done < <(find "$root/tests/fixtures" "$root/tools/feeds" -type f \
    \( -name '*.xml' -o -path "$root/tests/fixtures/fuzz/*" \) -print0)

if [[ $count -eq 0 ]]; then
    echo "$0: no seed feeds found under $root" >&2
    exit 1
fi
echo "seeded $corpus with $count inputs"
