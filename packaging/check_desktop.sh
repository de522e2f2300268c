#!/usr/bin/env bash
# CI check: every edition's desktop entry and AppStream metainfo pass their
# validators, each file alone and the two together (the metainfo's launchable
# must name an installed desktop entry). The files are generated the way the
# build generates them. Any complaint from desktop-file-validate (errors,
# warnings or hints) fails the check, and so does any warning or error from
# appstreamcli; its infos (an id under the reserved "example" domain) do not.
# Every address in a metainfo file is an https one.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

cmake -DOUT_DIR="$out/generated" -P "$here/generate_files.cmake"
tree="$out/tree"
mkdir -p "$tree/usr/share/applications" "$tree/usr/share/metainfo"

status=0
fail() {
    echo "FAIL $1"
    status=1
}

# Whether appstreamcli fails on warnings depends on its version; the W: and
# E: lines of its report decide here.
appstream_ok() {
    local report ok=true
    report="$(appstreamcli "$@" --no-net --no-color 2>&1)" || ok=false
    echo "$report"
    $ok && ! grep -qE '^ *[WE]:' <<<"$report"
}

desktop_count=0
for entry in "$out"/generated/*.desktop; do
    desktop_count=$((desktop_count + 1))
    cp "$entry" "$tree/usr/share/applications/"
    # desktop-file-validate exits 0 on warnings, so its output is the verdict.
    if ! report="$(desktop-file-validate "$entry" 2>&1)" || [[ -n "$report" ]]; then
        echo "$report"
        fail "$(basename "$entry")"
    else
        echo "ok   $(basename "$entry")"
    fi
done

metainfo_count=0
for metainfo in "$out"/generated/*.metainfo.xml; do
    metainfo_count=$((metainfo_count + 1))
    cp "$metainfo" "$tree/usr/share/metainfo/"
    if ! appstream_ok validate "$metainfo"; then
        fail "$(basename "$metainfo")"
    elif grep -n 'http://' "$metainfo"; then
        fail "$(basename "$metainfo"): an address that is not https"
    else
        echo "ok   $(basename "$metainfo")"
    fi
done

if appstream_ok validate-tree "$tree"; then
    echo "ok   installed together"
else
    fail "installed together"
fi

# Three editions; fewer files means the generator lost one.
if ((desktop_count != 3 || metainfo_count != 3)); then
    fail "expected 3 desktop entries and 3 metainfo files, found $desktop_count and $metainfo_count"
fi
exit "$status"
