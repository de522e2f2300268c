#!/usr/bin/env bash
# A screen reader, over AT-SPI, finds the Wendry Works application and reads
# the texts of its labels: the channel title and the items of the sample feed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

a11y_up || skip "$a11y_reason"

caption="Wendry Works - News from the Wendry Works workshop"
# The channel title, the five item titles and the first description of
# tools/feeds/wendry.xml, entities decoded.
expected=(
    "News from the Wendry Works workshop"
    "Spring open days: 26 and 27 April"
    "New course: natural dyes from the hedgerow"
    "Café in the mill yard opens on Sundays"
    "The water wheel turns again"
    "Throw & glaze: evening pottery, term 3"
    "All four workshops open their doors from ten till four. Watch the big loom at work, try the pole lathe and take home a bowl you threw yourself."
)

start_server
launch wendryworks
main="$(wait_main 30 "$app_pid" "$caption")" || fail "$(cat "$app_log")"

text="$(read_window wendryworks "^$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$caption")\$")" ||
    fail "a screen reader does not find the main window of wendryworks"
printf '%s\n' "$text" >"$E2E_CHECK_DIR/read.txt"
[[ "$(head -n 1 <<<"$text")" == "$caption" ]] ||
    fail "the screen reader names the window '$(head -n 1 <<<"$text")'"
missing=()
for label in "${expected[@]}"; do
    grep -qxF -- "$label" <<<"$text" || missing+=("$label")
done
((${#missing[@]} == 0)) || {
    echo "a screen reader reads these labels:"
    tail -n +2 <<<"$text" | sed 's/^/    | /'
    fail "it does not read: $(printf "'%s' " "${missing[@]}")"
}
note "a screen reader reads the heading, the five titles and the descriptions"

close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after its main window was closed"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
exit 0
