#!/usr/bin/env bash
# A screen reader meets the ostrel splash window: named after the edition,
# its logo described in words, the progress bar as a progress bar named
# "Loading" with its value, and the maker's name as a link; then the main window's footer, also
# a link. The splash is up for about two seconds, so the reader waits on the
# accessibility bus before the program starts.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

a11y_up || skip "$a11y_reason"
start_server

splash_tree="$E2E_CHECK_DIR/splash-tree.txt"
read_tree ostrel '^ostrel$' >"$splash_tree" 2>"$E2E_CHECK_DIR/splash-tree.err" &
reader=$!
e2e_pids+=("$reader")
launch ostrel
wait_exit 30 "$reader" || fail "the screen reader did not finish reading the splash window"
((exit_status == 0)) ||
    fail "a screen reader does not find the splash window: $(cat "$E2E_CHECK_DIR/splash-tree.err")"
shown_tree() { sed 's/^/    | /' "$splash_tree"; }

# In reading order: the logo, the captions, the bar, the copyright, the maker.
# The stage caption is read as it is at that moment: "App" until the tenth
# tick (0.1 s after the window is shown), a stage's caption after it.
stage='(App|Checking Internet Connection|User interface)'
expected=(
    $'image\tostrel logo'
    $'label\tNow loading...'
    $'label\t'"$stage"
    $'progress bar\tLoading'
    $'label\tCopyright © 2026 Tavistel'
    $'link\tTavistel Software'
)
read_as=()
while IFS= read -r line; do
    tree_fields "$line"
    [[ "$t_depth" == 2 ]] && read_as+=("$t_role"$'\t'"$t_name")
    [[ "$t_role" == "progress bar" ]] && bar_value="$t_value"
    [[ "$t_role" == link ]] && link_actions="$t_actions" link_descriptions="$t_descriptions"
done < <(tail -n +2 "$splash_tree")
[[ "$(head -n 1 "$splash_tree")" == ostrel ]] ||
    { shown_tree; fail "the splash window is not named after the edition"; }
as_expected=$(( ${#read_as[@]} == ${#expected[@]} ))
for i in "${!expected[@]}"; do
    [[ "${read_as[$i]:-}" =~ ^${expected[$i]//./\.}$ ]] || as_expected=0
done
((as_expected)) ||
    { shown_tree; fail "the splash window does not read as logo, captions, bar, copyright, maker"; }
[[ "${bar_value:-}" =~ ^([0-9.e+-]+)/0/100$ ]] &&
    awk -v v="${BASH_REMATCH[1]}" 'BEGIN { exit !(v >= 0 && v <= 100) }' ||
    { shown_tree; fail "the progress bar's value is '${bar_value:-}', not 0 to 100 of 0/100"; }
[[ ",${link_actions,,}," =~ ,(press|click), ]] ||
    { shown_tree; fail "the maker's link cannot be pressed (actions: '${link_actions:-}')"; }
[[ "${link_descriptions:-}" == "Opens http://"*/ ]] ||
    { shown_tree; fail "the maker's link does not name its address: '${link_descriptions:-}'"; }
note "splash: $(printf '%s; ' "${read_as[@]//$'\t'/ }")bar at $bar_value"

caption="ostrel - ostrel: news of the town"
main="$(wait_main 30 "$app_pid" "$caption")" || fail "$(cat "$app_log")"
tree="$(read_tree ostrel "^$(exactly "$caption")\$")" || fail "a screen reader does not find the main window"
printf '%s\n' "$tree" >"$E2E_CHECK_DIR/main-tree.txt"
grep -qP '^1\tlink\tBuilt by Tavistel Software \t(?i:press|click)\t' <<<"$tree" ||
    { sed 's/^/    | /' <<<"$tree"; fail "the footer is not a link that can be pressed"; }
note "main window: the footer is a link"

close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after its main window was closed"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
exit 0
