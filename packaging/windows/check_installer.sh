#!/usr/bin/env bash
# CI check of one edition's installer under Wine: it is marked DPI-aware; a
# silent install (/S) puts the program, the Start-menu shortcut and the "Apps &
# features" entry (with the day of the install and the help address) in the
# current user's profile; an install through its pages ends on one whose
# default starts the edition; the installed program runs (its whole run is
# tests/e2e/wine_edition.sh); a silent uninstall removes all of that and keeps
# the downloaded copy of the feed.
#
#   check_installer.sh INSTALLER EDITION TITLE FEED_FILE SPLASH_W SPLASH_H ARTIFACTS
#
# Runs with DISPLAY, WINEPREFIX (a prefix with the 32-bit Wine, which NSIS
# installers need) and the demo feed server set up by tools/test_windows.sh.
set -uo pipefail

installer=$1 edition=$2 title=$3 feed_file=$4 splash_w=$5 splash_h=$6 artifacts=$7
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
profile="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}"
program="$profile/AppData/Local/Programs/$edition"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$title.lnk"
cache="$profile/AppData/Local/Tavistel/$edition/feed.xml"
key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$edition"

fail() {
    echo "FAIL $edition installer: $*"
    exit 1
}

# The manifest is stored as it is, not compressed with the rest.
grep -aqE "<dpiAware[^>]*>true</dpiAware>" "$installer" || fail "the installer is not marked DPI-aware"
today="$(date +%Y%m%d)"
wine "$installer" /S >"$artifacts/$edition-install.log" 2>&1 || fail "the installer ended with status $?"
[[ -f "$program/$edition.exe" ]] || fail "no $program/$edition.exe"
[[ -f "$program/fetch-feed.exe" ]] || fail "no download helper $program/fetch-feed.exe"
[[ -f "$program/uninstall.exe" ]] || fail "no uninstaller"
[[ -f "$shortcut" ]] || fail "no Start-menu shortcut $shortcut"
entry="$(wine reg query "$key" 2>/dev/null | tr -d '\r')"
# A run across midnight may see the next day.
grep -qE "InstallDate    REG_SZ    ($today|$(date +%Y%m%d))\$" <<<"$entry" ||
    fail "the Apps & features entry has no InstallDate of today ($today): $entry"
for expected in "DisplayName    REG_SZ    $title" "DisplayVersion    REG_SZ    1.00" \
    "Publisher    REG_SZ    Tavistel" "QuietUninstallString" "HelpLink    REG_SZ    http"; do
    grep -qF "$expected" <<<"$entry" || fail "the Apps & features entry lacks '$expected': $entry"
done
echo "  installed into $program"

"$here/../../tests/e2e/wine_edition.sh" "$program/$edition.exe" "$title" "$feed_file" \
    "$splash_w" "$splash_h" "$artifacts" || fail "the installed program did not run as it should"
[[ -f "$cache" ]] || fail "the run left no copy at $cache"

# Through its pages, over the installed program: Return on the first page
# installs, Return on the last takes its default, Finish with "Start $title"
# ticked, which must start the edition. Return is given until the edition's
# window appears, whatever page the installer is on by then.
wine "$installer" >"$artifacts/$edition-install-pages.log" 2>&1 &
setup_pid=$!
started=""
for _ in $(seq 60); do
    started="$(xdotool search --name "^$title(\$| - )" 2>/dev/null | head -1)"
    [[ -n "$started" ]] && break
    setup="$(xdotool search --name "^$title Setup" 2>/dev/null | head -1)"
    [[ -n "$setup" ]] && xdotool windowfocus "$setup" key Return 2>/dev/null
    sleep 1
done
[[ -n "$started" ]] || fail "the last page did not start the edition"
kill "$(xdotool getwindowpid "$started")" 2>/dev/null
wait "$setup_pid" 2>/dev/null
echo "  the last page started the edition"

# The uninstaller copies itself away and returns at once; wait for its work.
wine "$program/uninstall.exe" /S >"$artifacts/$edition-uninstall.log" 2>&1
for _ in $(seq 200); do
    [[ ! -e "$program/$edition.exe" ]] && ! wine reg query "$key" >/dev/null 2>&1 && break
    sleep 0.1
done
[[ ! -e "$program/$edition.exe" ]] || fail "the program is still there after uninstalling"
[[ ! -e "$program/fetch-feed.exe" ]] || fail "the download helper is still there after uninstalling"
wine reg query "$key" >/dev/null 2>&1 && fail "the Apps & features entry is still there"
[[ ! -e "$shortcut" ]] || fail "the shortcut is still there"
[[ -f "$cache" ]] || fail "a silent uninstall removed the copy of the feed"
echo "PASS $edition installer"
