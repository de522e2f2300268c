#!/usr/bin/env bash
# A screen reader, over AT-SPI, finds the Wendry Works application and reads
# the texts of its labels: the channel title, as a heading, and the items of
# the sample feed.
# The five titles are links, each read before its own description; a link's
# press names the address it opens, and pressing one opens the item as a
# click does.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

a11y_up || skip "$a11y_reason"

caption="Wendry Works - News from the Wendry Works workshop"
# The channel title, the five item titles and the first description of
# tools/feeds/wendry.xml, entities decoded.
heading="News from the Wendry Works workshop"
titles=(
    "Spring open days: 26 and 27 April"
    "New course: natural dyes from the hedgerow"
    "Café in the mill yard opens on Sundays"
    "The water wheel turns again"
    "Throw & glaze: evening pottery, term 3"
)
first_description="All four workshops open their doors from ten till four. Watch the big loom at work, try the pole lathe and take home a bowl you threw yourself."
# The first item's link, as the feed has it (&amp; decoded).
first_link="http://www.wendryworks.example/news.php?id=118&from=rss"

start_server
fake_browser
launch wendryworks
main="$(wait_main 30 "$app_pid" "$caption")" || fail "$(cat "$app_log")"
window="^$(exactly "$caption")\$"

text="$(read_window wendryworks "$window")" ||
    fail "a screen reader does not find the main window of wendryworks"
printf '%s\n' "$text" >"$E2E_CHECK_DIR/read.txt"
[[ "$(head -n 1 <<<"$text")" == "$caption" ]] ||
    fail "the screen reader names the window '$(head -n 1 <<<"$text")'"
missing=()
for label in "$heading" "$first_description"; do
    grep -qxF -- "$label" <<<"$text" || missing+=("$label")
done
((${#missing[@]} == 0)) || {
    echo "a screen reader reads these labels:"
    tail -n +2 <<<"$text" | sed 's/^/    | /'
    fail "it does not read: $(printf "'%s' " "${missing[@]}")"
}
note "a screen reader reads the heading and the descriptions"

# DEPTH ROLE NAME ACTIONS VALUE, one object a line, in reading order.
tree="$(read_tree wendryworks "$window")" || fail "a screen reader does not find the main window"
printf '%s\n' "$tree" >"$E2E_CHECK_DIR/tree.txt"
mapfile -t objects < <(tail -n +2 <<<"$tree")
shown_tree() { printf '    | %s\n' "${objects[@]}"; }
tree_fields "${objects[0]}"
[[ "$t_role" == heading && "$t_name" == "$heading" ]] ||
    { shown_tree; fail "the heading is not read first, as a heading"; }
for slot in 0 1 2 3 4; do
    title="${titles[$slot]}"
    at=-1
    for i in "${!objects[@]}"; do
        tree_fields "${objects[$i]}"
        [[ "$t_name" == "$title" ]] && { at=$i; break; }
    done
    ((at >= 0)) || { shown_tree; fail "the title of slot $slot, '$title', is not read"; }
    tree_fields "${objects[$at]}"
    [[ "$t_role" == link ]] || { shown_tree; fail "the title '$title' is a $t_role, not a link"; }
    [[ ",${t_actions,,}," =~ ,(press|click), ]] ||
        { shown_tree; fail "the link '$title' cannot be pressed (actions: '$t_actions')"; }
    if ((slot == 0)) && [[ "$t_descriptions" != "Opens $first_link" ]]; then
        shown_tree
        fail "the first title's press is described as '$t_descriptions', not 'Opens $first_link'"
    fi
    # Then its description, a label and no link.
    tree_fields "${objects[$((at + 1))]:-}"
    [[ "$t_role" == label ]] ||
        { shown_tree; fail "slot $slot: its title is not followed by its description"; }
    if ((slot == 0)) && [[ "$t_name" != "$first_description" ]]; then
        shown_tree
        fail "slot 0: the title is followed by '$t_name', not its description"
    fi
done
note "each title is a link that can be pressed, read before its description; the first opens $first_link"

action="$(press wendryworks "$window" "${titles[0]}")" || fail "could not press the first title"
wait_opened 10 "$first_link" ||
    fail "pressing the first title ('$action') opened '$(cat "$opened")', not $first_link"
note "pressing the first title ('$action') opens $first_link"

close_window "$main" || fail "could not ask the main window to close"
wait_exit 10 "$app_pid" || fail "the program still runs 10 s after its main window was closed"
((exit_status == 0)) || fail "the program ended with status $exit_status: $(cat "$app_log")"
exit 0
