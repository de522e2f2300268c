#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what is missing, builds and
# tests twice (as built, and under AddressSanitizer and
# UndefinedBehaviorSanitizer), fuzzes for a minute, checks the desktop files
# and packages (lintian among them), and ends with the real executables in
# real windows.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The builds are CMakePresets.json's: test, sanitize and (tools/test_windows.sh) windows.
echo "== build and test"
cmake --preset test
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== fuzzing the path from the local copy to the window (60 s)"
tools/fuzz.sh 60

echo "== desktop files, Windows version resource and Debian packages"
packaging/check_desktop.sh
packaging/check_windres.sh
packaging/check_lintian.sh build/test
if [[ $(id -u) -eq 0 ]]; then
    packaging/check_packages.sh build/test
else
    echo "SKIP package install check: needs root"
fi

echo "== real-window runs (Xvfb)"
tests/e2e/run.sh

echo "== the Windows editions: cross-built, tested and packaged under Wine"
tools/test_windows.sh
