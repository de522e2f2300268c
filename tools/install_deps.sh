#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need.
#
#   tools/install_deps.sh             the Linux build, its tests and packages
#   tools/install_deps.sh --windows   also the Windows cross-build, Wine and NSIS
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libcurl4-openssl-dev libssl-dev openssl
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    fonts-urw-base35 fonts-dejavu-core
    xvfb xauth xdotool x11-utils imagemagick
    clang libclang-rt-14-dev
    iproute2 desktop-file-utils appstream binutils-mingw-w64-x86-64 dpkg-dev file lintian
    python3-xlib python3-pyatspi at-spi2-core dbus-daemon dbus-bin
    weston xwayland qt6-wayland libxcb1-dev
    zlib1g-dev
)

# The Windows stage (tools/test_windows.sh): MinGW-w64 with the posix thread
# model, GoogleTest's sources to build with it, Wine to run the programs and
# NSIS for the installers. NSIS installers are 32-bit programs, which need the
# 32-bit Wine (see install_wine32). WenQuanYi Micro Hei (1.6 MB) is the CJK
# font that the Windows tests draw Chinese, Japanese and Korean text with
# where the label's font has none of it.
windows_packages=(
    g++-mingw-w64-x86-64-posix googletest wine64 wine nsis zip unzip fonts-wqy-microhei
)
windows=false
if [[ "${1:-}" == "--windows" ]]; then
    windows=true
    packages+=("${windows_packages[@]}")
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    as_root=(sudo)
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

install() {
    echo "installing: $*"
    "${as_root[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "$@"
}

# The 32-bit Wine, from the i386 architecture, which is added once.
install_wine32() {
    installed wine32:i386 && return 0
    dpkg --print-foreign-architectures | grep -qx i386 ||
        "${as_root[@]}" dpkg --add-architecture i386
    install wine32:i386
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    install "${missing[@]}"
fi
if [[ "$windows" == true ]]; then
    install_wine32
fi
