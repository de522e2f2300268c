#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need.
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
)

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    as_root=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
