#!/usr/bin/env bash
# A run with the feed server up leaves a local copy; the next run, with the
# server down, shows that copy in its main window instead of failing, and its
# caption says that this is the saved copy, of the day it was downloaded.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

caption="Wendry Works - News from the Wendry Works workshop"
# The date in the long format of Qt's C locale, the one these runs choose.
export LC_ALL=C.UTF-8

start_server
launch wendryworks
cache="$app_cache"
main="$(wait_main 30 "$app_pid" "$caption")" || fail "first run: $(cat "$app_log")"
close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the first run still runs after its main window was closed"
((exit_status == 0)) || fail "the first run ended with status $exit_status"
copy="$(local_copy wendryworks)"
cmp -s "$copy" "$feeds_dir/wendry.xml" || fail "the first run left no copy of the served feed in $copy"

stop_server
saved="$caption (saved copy of $(date -r "$copy" '+%A, %-d %B %Y'))"
launch wendryworks "$cache"
main="$(wait_main 30 "$app_pid" "$saved")" ||
    fail "second run, server down: $(cat "$app_log")"
note "server down, main window '$(xdotool getwindowname "$main")' from the local copy"
import -window "$main" "$E2E_CHECK_DIR/from-copy.png" 2>/dev/null
cmp -s "$copy" "$feeds_dir/wendry.xml" || fail "the failed download changed the local copy"
close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the second run still runs after its main window was closed"
((exit_status == 0)) || fail "the second run ended with status $exit_status: $(cat "$app_log")"
exit 0
