#!/usr/bin/env bash
# CI check: CPack makes one Debian package per edition; each depends on the
# libraries it and its download helper link, installs with apt-get, has its
# download helper in /usr/libexec, starts from its installed path (its splash
# window maps under Xvfb) and is purged again.
# Needs root and a configured, built tree.
#   packaging/check_packages.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
editions=(ostrel kelvanemoor wendryworks)
out="$(mktemp -d)"
cleanup() {
    apt-get purge -y -q "${editions[@]}" >/dev/null 2>&1 || true
    rm -rf "$out"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)

status=0
for edition in "${editions[@]}"; do
    package=("$out"/"${edition}"_*.deb)
    if [[ ! -f ${package[0]} ]]; then
        echo "FAIL $edition: no package made"
        status=1
        continue
    fi
    # dpkg-shlibdeps finds libcurl in the download helper, Qt in the edition.
    depends="$(dpkg-deb -f "${package[0]}" Depends)"
    if [[ ! $depends =~ (^|, )libcurl4\ \(\>=\ 7\.85\.0\) || ! $depends =~ libqt6core6 ]]; then
        echo "FAIL $edition: Depends lacks libcurl4 (>= 7.85.0) or the linked libraries: $depends"
        status=1
        continue
    fi
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${package[0]}" >"$out/$edition.log" 2>&1; then
        cat "$out/$edition.log"
        echo "FAIL $edition: does not install"
        status=1
        continue
    fi
    installed="$(command -v "$edition" || true)"
    if [[ $installed != /usr/bin/$edition ]]; then
        echo "FAIL $edition: not installed in /usr/bin"
        status=1
        continue
    fi
    # The download helper, where the edition looks for it, with every library
    # it links installed; run by hand it refuses and says what it is for.
    helper=/usr/libexec/$edition/fetch-feed
    helper_status=0
    "$helper" >/dev/null 2>&1 || helper_status=$?
    if [[ ! -x $helper ]] || ldd "$helper" | grep -q "not found" || [[ $helper_status -ne 2 ]]; then
        echo "FAIL $edition: no working download helper at $helper"
        status=1
        continue
    fi
    # Started from its installed path, the edition maps its splash window.
    if XDG_CACHE_HOME="$out/cache-$edition" QT_QPA_PLATFORM=xcb xvfb-run -a bash -c '
        "$1" & pid=$!
        for _ in $(seq 100); do
            if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
                kill "$pid"; exit 0
            fi
            sleep 0.1
        done
        kill "$pid"; exit 1' _ "$installed"; then
        echo "PASS $edition: installs and starts from $installed"
    else
        echo "FAIL $edition: no window within 10 s"
        status=1
    fi
    apt-get purge -y -q "$edition" >/dev/null
done
exit $status
