#!/usr/bin/env bash
# CI check: every edition's desktop entry and AppStream metainfo pass their
# validators. The files are generated the way the build generates them; any
# complaint from desktop-file-validate (errors, warnings or hints) fails the
# check, and so does any warning or error from appstreamcli; its infos (an id
# under the reserved "example" domain, a plain-http home page) do not.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

cmake -DOUT_DIR="$out" -P "$here/generate_files.cmake"

status=0
count=0
for entry in "$out"/*.desktop; do
    count=$((count + 1))
    # desktop-file-validate exits 0 on warnings, so its output is the verdict.
    if ! report="$(desktop-file-validate "$entry" 2>&1)" || [[ -n "$report" ]]; then
        echo "FAIL $(basename "$entry")"
        echo "$report"
        status=1
    else
        echo "ok   $(basename "$entry")"
    fi
done
for metainfo in "$out"/*.metainfo.xml; do
    count=$((count + 1))
    # Whether appstreamcli fails on warnings depends on its version; the
    # W: and E: lines of its report decide here.
    ok=true
    report="$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1)" || ok=false
    echo "$report"
    if $ok && ! grep -qE '^[WE]:' <<<"$report"; then
        echo "ok   $(basename "$metainfo")"
    else
        echo "FAIL $(basename "$metainfo")"
        status=1
    fi
done

# Three editions, two files each; fewer means the generator lost one.
if ((count != 6)); then
    echo "FAIL expected 6 files, checked $count"
    status=1
fi
exit "$status"
