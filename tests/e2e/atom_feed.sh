#!/usr/bin/env bash
# An edition whose site publishes Atom: the feed server sends the Atom sample
# (tools/feeds/wendry_atom.xml) for the Wendry Works address, and the main
# window shows the feed's title and its entries as it shows an RSS feed's; a
# press on the second title opens its link resolved through xml:base.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

a11y_up || skip "$a11y_reason"

heading="Wendry Works: the workshop's news"
caption="Wendry Works - $heading"
titles=(
    "Spring open days: 26 and 27 April"
    "New course: natural dyes from the hedgerow"
    "Café in the mill yard opens on Sundays"
    "The water wheel turns again"
    "Throw & glaze: evening pottery, term 3"
)
third_description="From 6 April the café serves soup, bread from the bakehouse and cake, 10 till 4."
second_link="http://www.wendryworks.example/courses/dye.php?term=summer"

# The other editions' feeds as they are; Wendry Works' is the Atom sample.
served="$E2E_CHECK_DIR/feeds"
mkdir -p "$served"
cp "$feeds_dir/ostrel.xml" "$feeds_dir/kelvane_moor.xml" "$served/"
cp "$feeds_dir/wendry_atom.xml" "$served/wendry.xml"

start_server "$served"
fake_browser
launch wendryworks
main="$(wait_main 30 "$app_pid" "$caption")" || fail "$(cat "$app_log")"
import -window "$main" "$E2E_CHECK_DIR/main.png" 2>/dev/null
cmp -s "$(local_copy wendryworks)" "$feeds_dir/wendry_atom.xml" ||
    fail "the Atom feed was not kept as the local copy"
window="^$(exactly "$caption")\$"

text="$(read_window wendryworks "$window")" ||
    fail "a screen reader does not find the main window of wendryworks"
printf '%s\n' "$text" >"$E2E_CHECK_DIR/read.txt"
tree="$(read_tree wendryworks "$window")" || fail "a screen reader does not find the main window"
printf '%s\n' "$tree" >"$E2E_CHECK_DIR/tree.txt"
missing=()
for label in "$heading" "${titles[@]}" "$third_description"; do
    found=no
    while IFS= read -r line; do
        tree_fields "$line"
        [[ "$t_name" == "$label" ]] && { found=yes; break; }
    done < <(tail -n +2 <<<"$tree")
    [[ $found == yes ]] || missing+=("$label")
done
((${#missing[@]} == 0)) || {
    echo "a screen reader reads:"
    tail -n +2 <<<"$tree" | sed 's/^/    | /'
    fail "it does not read: $(printf "'%s' " "${missing[@]}")"
}
note "the heading, the five entries' titles and an xhtml content are shown"

action="$(press wendryworks "$window" "${titles[1]}")" || fail "could not press the second title"
wait_opened 10 "$second_link" ||
    fail "pressing the second title ('$action') opened '$(cat "$opened")', not $second_link"
note "pressing the second title opens $second_link"

close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after its main window was closed"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
exit 0
