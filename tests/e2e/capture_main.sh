#!/usr/bin/env bash
# Takes a picture of the Wendry Works main window filled from the sample feed,
# cropped to the window, once it is fully painted; used by tools/screenshot.sh.
#
#   capture_main.sh OUTPUT.png
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

output=$1
caption="Wendry Works - News from the Wendry Works workshop"

start_server
launch wendryworks
main="$(wait_main 30 "$app_pid" "$caption")" || fail "$(cat "$app_log")"
read -r w h < <(geometry "$main" | tr x ' ')
# Painted when its heading line and its footer line are drawn (see
# minimum_size.sh), and settled when a second picture shows the same.
first="$E2E_CHECK_DIR/first.png" second="$E2E_CHECK_DIR/second.png"
capture_until 10 "$main" "$first" "40 $((h - 57))" || fail "the window was not painted: rows '$last_rows'"
deadline=$(($(now_ms) + 10000))
while :; do
    import -window "$main" "$second" 2>/dev/null && same_region "$first" "$second" "${w}x${h}+0+0" >/dev/null && break
    (($(now_ms) > deadline)) && fail "the window's picture does not settle"
    cp "$second" "$first"
    sleep 0.1
done
cp "$second" "$output"
echo "saved '$caption' (${w}x${h}) to $output"
close_window "$main"
wait_exit 10 "$app_pid" || fail "the program did not end after its window was closed"
exit 0
