#!/usr/bin/env bash
# Regenerates docs/wendryworks.png, the picture of the Wendry Works main window
# in README.md, from the build that the real-window tests use (build/e2e),
# running against the sample feed on a virtual display.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export E2E_PORT="${E2E_PORT:-18765}"
export E2E_BUILD="$root/build/e2e"
export E2E_CHECK_DIR="$E2E_BUILD/screenshot"
output="$root/docs/wendryworks.png"

"$root/tools/install_deps.sh"
"$root/tests/e2e/build.sh" >/dev/null
rm -rf "$E2E_CHECK_DIR"
mkdir -p "$E2E_CHECK_DIR" "$root/docs"
export XDG_RUNTIME_DIR="$E2E_BUILD/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

timeout -k 5 120 xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$root/tests/e2e/capture_main.sh" "$output"
