#!/usr/bin/env bash
# CI check: each edition's Windows version resource compiles with the MinGW
# resource compiler, and the compiled record names the edition's executable.
# The .rc files are generated the way the Windows build generates them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
windres="${WINDRES:-x86_64-w64-mingw32-windres}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

cmake -DOUT_DIR="$out" -P "$here/generate_files.cmake"

# windres runs a C preprocessor over its input and defaults to the MinGW
# compiler. The scripts include no headers, so where that compiler is not
# installed the host's preprocessor does the same job.
preprocessor=()
if ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
    preprocessor=(--preprocessor=cpp --preprocessor-arg=-DRC_INVOKED)
fi

status=0
for edition in ostrel kelvanemoor wendryworks; do
    rc="$out/$edition.rc"
    if ! "$windres" "${preprocessor[@]}" -O res -o "$out/$edition.res" "$rc" ||
        ! "$windres" -i "$out/$edition.res" -O coff -o "$out/$edition.o"; then
        echo "FAIL $edition.rc does not compile"
        status=1
        continue
    fi
    # Read the record back from the compiled resource, not from the script; the
    # icon group must hold all three images (32 mono, 32 and 16 in colour).
    decoded="$("$windres" -i "$out/$edition.res" -O rc)"
    missing=()
    for expected in \
        'FILEVERSION 1, 0, 0, 0' 'PRODUCTVERSION 1, 0, 0, 0' \
        '"FileVersion", "1.00"' '"ProductVersion", "1.00"' \
        '"ProductName", "prjRss"' '"CompanyName", "Tavistel"' \
        "\"InternalName\", \"$edition\"" "\"OriginalFilename\", \"$edition.exe\"" \
        'RT_GROUP_ICON' 'Has 3 elements'; do
        grep -qF -- "$expected" <<<"$decoded" || missing+=("$expected")
    done
    if ((${#missing[@]} > 0)); then
        echo "FAIL $edition.res lacks: ${missing[*]}"
        status=1
    else
        echo "ok   $edition.rc"
    fi
done
exit "$status"
