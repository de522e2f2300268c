#!/usr/bin/env bash
# CI check: the Debian packages of a configured, built tree pass lintian with
# no error and no warning; infos and pedantic tags are shown. Each override
# (packaging/lintian-overrides.in) says why it is there. Hardening tags fail
# at any level: an optimised build on Debian takes the flags of
# dpkg-buildflags (CMakeLists.txt), and a binary without them has lost them.
# Each package's AppStream release is its upstream version, and its synopsis
# names the site it reads (the desktop entry's Name), so that a package search
# tells the editions apart.
#   packaging/check_lintian.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
editions=(ostrel kelvanemoor wendryworks)
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || {
    cat "$out/cpack.log"
    echo "FAIL cpack"
    exit 1
}

as_root=()
[[ $(id -u) -eq 0 ]] && as_root=(--allow-root)

status=0
for edition in "${editions[@]}"; do
    package=("$out"/"${edition}"_*.deb)
    if [[ ! -f ${package[0]} ]]; then
        echo "FAIL $edition: no package made"
        status=1
        continue
    fi
    ok=true
    report="$(lintian "${as_root[@]}" --fail-on error,warning --display-info --pedantic \
        "${package[0]}" 2>&1)" || ok=false
    [[ -n $report ]] && sed 's/^/    /' <<<"$report"
    if grep -qE '^[A-Z]: [^ ]+: hardening-' <<<"$report"; then
        echo "    the binary lacks hardening that dpkg-buildflags asks for"
        ok=false
    fi

    version="$(dpkg-deb -f "${package[0]}" Version)"
    metainfo="$(dpkg-deb --fsys-tarfile "${package[0]}" |
        tar -xO --wildcards "./usr/share/metainfo/*.metainfo.xml")"
    release="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' <<<"$metainfo")"
    if [[ $release != "${version%-*}" ]]; then
        echo "    the metainfo's release is '$release', the package's version $version"
        ok=false
    fi

    synopsis="$(dpkg-deb -f "${package[0]}" Description | head -n 1)"
    title="$(dpkg-deb --fsys-tarfile "${package[0]}" |
        tar -xO --wildcards "./usr/share/applications/*.desktop" | sed -n 's/^Name=//p')"
    if [[ -z $title || $synopsis != *"$title"* ]]; then
        echo "    the synopsis '$synopsis' does not name the site '$title'"
        ok=false
    fi

    if $ok; then
        echo "PASS $edition: $(basename "${package[0]}") is lintian clean"
    else
        echo "FAIL $edition"
        status=1
    fi
done
exit $status
