#!/usr/bin/env bash
# Builds what the real-window runs need in build/e2e: the three editions, each
# reading its feed from 127.0.0.1:E2E_PORT (default 18765), and the feed server.
# Also used by tools/screenshot.sh, so that the picture shows the tested build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
port="${E2E_PORT:-18765}"
build="$root/build/e2e"
host="127.0.0.1:$port"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DOSTREL_SITE_HOST="$host" -DKELVANE_MOOR_SITE_HOST="$host" -DWENDRY_SITE_HOST="$host"
cmake --build "$build" --target ostrel kelvanemoor wendryworks demo_feed_server -j"$(nproc)"
