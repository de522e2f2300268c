#!/usr/bin/env bash
# The Windows stage of CI, on Debian: cross-builds the three editions and the
# tests with MinGW-w64, runs the tests under Wine on a virtual X display
# (the downloader's against a behaviour server that runs as a Linux program
# beside them), runs each edition's .exe against the demo feed server, reads
# each one as a screen reader does, runs each at 192 DPI, and builds and
# checks the installers.
#
#   tools/test_windows.sh        WINE_E2E_PORT (default 18766) is the feed port built in,
#                                WINE_X_DISPLAY (default 90) the first X display tried
#
# Everything lives in build/win64 (the Wine prefix in build/win64/wine) and
# build/wine-host (the Linux-side servers).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

tools/install_deps.sh --windows

port="${WINE_E2E_PORT:-18766}"
build="$root/build/win64"
host="$root/build/wine-host"
artifacts="$build/artifacts"
jobs=8

echo "== Linux-side servers"
cmake --preset test -B "$host" >/dev/null
cmake --build "$host" -j "$jobs" --target win32_behaviour_server demo_feed_server

echo "== cross-build with MinGW-w64"
cmake --preset windows \
    -DOSTREL_SITE_HOST="127.0.0.1:$port" -DKELVANE_MOOR_SITE_HOST="127.0.0.1:$port" \
    -DWENDRY_SITE_HOST="127.0.0.1:$port" >/dev/null
cmake --build "$build" -j "$jobs"

# Wine reaches the loopback servers directly, draws on an X server of its own
# and asks for neither Mono nor Gecko.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$artifacts"
mkdir -p "$artifacts"

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

display="${WINE_X_DISPLAY:-90}"
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$artifacts/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# The server stays up between the programs of this stage.
mkdir -p "$WINEPREFIX"
wineserver -p 60
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "== making the Wine prefix"
    wineboot -i >"$artifacts/wineboot.log" 2>&1
fi
wine_settings() {
    wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d rss-link-log /f >/dev/null 2>&1
    # There is no window manager on this X server. Wine waits up to a second
    # for one at each hide of a managed window; unmanaged windows draw their
    # own frames and need none.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

# Wine's own services start with the first program and keep its output open;
# started here, they do not hold the pipes of the tests that CTest reads.
wine cmd /c exit </dev/null >/dev/null 2>&1
wine_settings

# The TLS tests' certificates: a CA of their own, which the prefix's users
# trust, and server certificates for 127.0.0.1 from it (valid, expired, for
# another host) or self-signed.
make_test_certificates() {
    local at="$1" key="-newkey rsa:2048 -nodes"
    rm -rf "$at"
    mkdir -p "$at"
    (
        cd "$at"
        # Wine matches a host only with the DNS names of subjectAltName.
        printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nextendedKeyUsage=serverAuth\n' \
            >loopback.ext
        printf 'subjectAltName=DNS:www.wendryworks.example\nextendedKeyUsage=serverAuth\n' \
            >other_host.ext
        openssl req -x509 $key -keyout ca.key -out ca.pem -days 2 -subj '/CN=prjRss test CA' \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
        openssl req -new $key -keyout server.key -out server.csr -subj '/CN=127.0.0.1'
        local sign="openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        $sign -days 2 -extfile loopback.ext -out trusted.pem
        # Valid from now until a day ago: expired from the start.
        $sign -days -1 -extfile loopback.ext -out expired.pem
        $sign -days 2 -extfile other_host.ext -out other_host.pem
        openssl req -x509 $key -keyout self.key -out self.pem -days 2 -subj '/CN=127.0.0.1' \
            -addext subjectAltName=IP:127.0.0.1,DNS:127.0.0.1
    ) >"$artifacts/certificates.log" 2>&1
}

# Puts the CA in the current user's root store, where Windows keeps each
# certificate as a property list: the certificate's own property (32), then
# its DER bytes, under the name of its SHA-1 digest.
trust_test_ca() {
    local der="$1/ca.der" digest length blob
    openssl x509 -in "$1/ca.pem" -outform der -out "$der"
    digest="$(sha1sum "$der" | cut -d' ' -f1 | tr a-f A-F)"
    length="$(stat -c %s "$der")"
    blob="$(printf '20000000''01000000''%02x%02x%02x%02x' $((length & 255)) \
        $(((length >> 8) & 255)) $(((length >> 16) & 255)) $((length >> 24)))$(od -An -tx1 -v "$der" | tr -d ' \n')"
    wine reg add "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$digest" \
        /v Blob /t REG_BINARY /d "$blob" /f >/dev/null 2>&1
}

echo "== tests under Wine"
certificates="$build/tls"
make_test_certificates "$certificates"
trust_test_ca "$certificates"
"$host/tests/win32_behaviour_server" "$certificates" >"$artifacts/behaviour_server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -q '^http ' "$artifacts/behaviour_server.log" && break
    sleep 0.1
done
read -r _ http_port _ raw_port _ closed_port <"$artifacts/behaviour_server.log"
tls_ports="$(sed -n 's/^https //p' "$artifacts/behaviour_server.log")"
status=0
RSS_TEST_SERVER="$http_port $raw_port $closed_port" RSS_TEST_TLS_SERVER="$tls_ports" \
    ctest --preset windows || status=1
grep -h "200 ticks" "$build"/Testing/Temporary/LastTest.log || true

echo "== WinHTTP only in the download helper"
# The windows' process starts fetch-feed.exe for each download: WinHTTP's name
# is not in it, neither as an import nor as a delay-loaded one (whose table
# objdump does not show) nor for LoadLibrary.
for exe in "$build"/src/editions/{ostrel,kelvanemoor,wendryworks}.exe; do
    if strings -a "$exe" | grep -i 'winhttp\.dll' >/dev/null; then
        echo "FAIL $(basename "$exe") imports WinHTTP"
        status=1
    else
        echo "PASS $(basename "$exe") imports no WinHTTP"
    fi
done
x86_64-w64-mingw32-objdump -p "$build/src/editions/fetch-feed.exe" | grep -i 'DLL Name: winhttp\.dll' >/dev/null ||
    { echo "FAIL fetch-feed.exe does not import WinHTTP"; status=1; }

echo "== the command line under Wine"
# The Windows text, on the streams the program was started with (in text
# mode, so with CR LF line ends); an unknown argument is named on the error
# stream with the status 2.
command_line() {
    local exe="$1" edition="$2" title="$3" out err code fails=0
    out="$artifacts/$edition-cli.out" err="$artifacts/$edition-cli.err"
    expect() {
        if [[ "$1" != "$2" ]]; then
            echo "FAIL $edition command line: $3: got '$1'"
            fails=1
        fi
    }
    wine "$exe" '/?' >"$out" 2>"$err" && code=0 || code=$?
    expect "$code" 0 "/? status"
    expect "$(head -1 "$out" | tr -d '\r')" "Usage: $edition [--help | /? | --version]" \
        "/? usage line"
    grep -qF "%LOCALAPPDATA%\\Tavistel\\$edition\\feed.xml" "$out" ||
        expect "$(grep -F feed.xml "$out")" "the copy's place under %LOCALAPPDATA%" "/? files"
    grep -q XDG_CACHE_HOME "$out" && expect "XDG_CACHE_HOME" "no Linux text" "/? text"
    cp "$out" "$out.slash"
    wine "$exe" --help >"$out" 2>"$err" && code=0 || code=$?
    expect "$code" 0 "--help status"
    cmp -s "$out" "$out.slash" || expect "a different text" "the text of /?" "--help"
    wine "$exe" --version >"$out" 2>"$err" && code=0 || code=$?
    expect "$code:$(tr -d '\r' <"$out")" "0:prjRss 1.00 ($title)" "--version"
    wine "$exe" /x >"$out" 2>"$err" && code=0 || code=$?
    expect "$code:$(head -1 "$err" | tr -d '\r')" "2:$edition: unknown option '/x'" "/x"
    expect "$(cat "$out")" "" "/x output"
    # Started as from the desktop, with no console and no streams: the same
    # text in a message box named after the edition (its text as Wine's
    # trace of drawn text shows it), dismissed here with Return.
    boxed() {
        local argument="$1" status="$2" text="$3" log="$artifacts/$edition-cli-box.log" box=""
        WINEDEBUG=trace+text wine "$build/tests/platform/win32/start_without_console.exe" \
            "$(winepath -w "$exe")" "$argument" >"$log" 2>&1 &
        local pid=$! seen=""
        # Return is given until the program ends: a key sent while the box is
        # still being mapped is lost.
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            box="$(xdotool search --name "^$title\$" 2>/dev/null | head -1)"
            if [[ -n "$box" ]]; then
                seen=yes
                xdotool windowfocus "$box" key Return 2>/dev/null
            fi
            sleep 0.2
        done
        kill "$pid" 2>/dev/null
        [[ -n "$seen" ]] || expect "no message box" "a message box" "$argument without a console"
        wait "$pid" && code=0 || code=$?
        expect "$code" "$status" "$argument without a console: status"
        grep -qF "$text" "$log" || expect "no '$text'" "'$text' in the box" "$argument without a console"
    }
    boxed '/?' 0 '%LOCALAPPDATA%'
    boxed /x 2 "unknown option '/x'"
    [[ $fails == 0 ]] && echo "PASS $edition command line"
    return "$fails"
}
command_line "$build/src/editions/wendryworks.exe" wendryworks "Wendry Works" || status=1
command_line "$build/src/editions/ostrel.exe" ostrel ostrel || status=1

echo "== each edition under Wine"
source tools/demo_server.sh
start_demo_server "$host" "$port" "$artifacts/demo_server.log"
pids+=("$demo_server_pid")
# Wine's winebrowser starts the first program of this list for an http
# address; here it logs the address instead of opening a browser.
mkdir -p "$build/wine-bin"
cat >"$build/wine-bin/rss-link-log" <<'SH'
#!/bin/sh
printf '%s\n' "$1" >>"$RSS_LINK_LOG"
SH
chmod +x "$build/wine-bin/rss-link-log"
export PATH="$build/wine-bin:$PATH" RSS_LINK_LOG="$artifacts/links.log"

# Each edition: executable, title, served feed, splash client size in twips,
# whether its footer is shown and its doubled logo's pixels.
editions=(
    "ostrel|ostrel|tools/feeds/ostrel.xml|7380|4245|true|866x122"
    "kelvanemoor|Kelvane Moor|tools/feeds/kelvane_moor.xml|7380|4245|false|402x294"
    "wendryworks|Wendry Works|tools/feeds/wendry.xml|7320|4290|false|850x250"
)
for row in "${editions[@]}"; do
    IFS='|' read -r edition title feed splash_w splash_h _ _ <<<"$row"
    tests/e2e/wine_edition.sh "$build/src/editions/$edition.exe" "$title" "$feed" \
        "$splash_w" "$splash_h" "$artifacts" || status=1
done

echo "== the hand-over from the splash, without and with a window manager"
for row in "${editions[@]}"; do
    IFS='|' read -r edition title _ <<<"$row"
    tests/e2e/wine_hand_over.sh "$build/src/editions/$edition.exe" "$title" "$artifacts" || status=1
done
# A headless weston's XWayland display has a window manager; Wine leaves the windows of
# these programs to it (the prefix's own setting says otherwise, for the runs above).
if command -v weston >/dev/null; then
    export XDG_RUNTIME_DIR="$build/xdg-runtime"
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    weston_log="$artifacts/weston.log"
    weston --backend=headless-backend.so --socket="wayland-wine-$$" --width=1280 --height=1024 \
        --idle-time=0 --use-pixman --xwayland >"$weston_log" 2>&1 &
    weston_pid=$!
    pids+=("$weston_pid")
    for _ in $(seq 100); do
        grep -q 'xserver listening on display' "$weston_log" && break
        sleep 0.1
    done
    managed_display="$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$weston_log" | head -n 1)"
    if [[ -n "$managed_display" ]]; then
        for row in "${editions[@]}"; do
            IFS='|' read -r edition title _ <<<"$row"
            key="HKCU\\Software\\Wine\\AppDefaults\\$edition.exe\\X11 Driver"
            wine reg add "$key" /v Managed /d Y /f >/dev/null 2>&1
            DISPLAY="$managed_display" tests/e2e/wine_hand_over.sh \
                "$build/src/editions/$edition.exe" "$title" "$artifacts" managed || status=1
            wine reg delete "$key" /f >/dev/null 2>&1
        done
    else
        echo "FAIL weston did not start XWayland: $(tail -n 5 "$weston_log")"
        status=1
    fi
    kill "$weston_pid" 2>/dev/null
    wait "$weston_pid" 2>/dev/null
else
    echo "SKIP the hand-over under a window manager: weston is not installed"
fi

echo "== what a screen reader reads, over MSAA from another process"
for row in "${editions[@]}"; do
    IFS='|' read -r edition title feed _ _ footer _ <<<"$row"
    tests/e2e/wine_screen_reader.sh "$build/tests/platform/win32/msaa_reader.exe" \
        "$build/src/editions/$edition.exe" "$title" "$feed" "$footer" "$artifacts" || status=1
done

echo "== at 192 DPI"
# A new session of the prefix at 192 DPI, and back to 96 afterwards.
session_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p 60
    wine cmd /c exit </dev/null >/dev/null 2>&1
}
session_dpi 192
for row in "${editions[@]}"; do
    IFS='|' read -r edition title feed _ _ _ logo <<<"$row"
    tests/e2e/wine_high_dpi.sh "$build/tests/platform/win32/msaa_reader.exe" \
        "$build/src/editions/$edition.exe" "$title" "$feed" "$logo" 729x770 "$artifacts" || status=1
done
session_dpi 96

echo "== installers and archive"
cmake --build "$build" --target windows_packages
listed="$(unzip -Z1 "$build/packages/prjRss-windows.zip" | sort | tr '\n' ' ')"
if [[ "$listed" == "fetch-feed.exe kelvanemoor.exe ostrel.exe wendryworks.exe " ]]; then
    echo "PASS archive"
else
    echo "FAIL archive holds: $listed"
    status=1
fi
# A prefix of their own, so that installing starts from a clean profile; the
# installers are 32-bit programs and need the 32-bit Wine in it.
wineserver -k 2>/dev/null || true
export WINEPREFIX="$build/wine-installer"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p 60
wineboot -i >"$artifacts/wineboot-installer.log" 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
wine_settings
for row in "${editions[@]}"; do
    IFS='|' read -r edition title feed splash_w splash_h _ _ <<<"$row"
    packaging/windows/check_installer.sh "$build/packages/$edition-setup.exe" "$edition" \
        "$title" "$feed" "$splash_w" "$splash_h" "$artifacts" || status=1
done
exit "$status"
