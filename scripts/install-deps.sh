#!/usr/bin/env bash
# Installs every Debian 12 package Kavri needs to build, test and run. When
# all of them are installed already it asks apt nothing, so scripts/run.sh
# can call it on every start.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git mold
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev
  libicu-dev libssl-dev libcpp-httplib-dev zlib1g-dev libkissfft-dev libxml2-dev libxml2-utils libmpv-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ffmpeg yt-dlp espeak-ng sox
  fonts-dejavu-core ca-certificates locales clang-format
  xvfb xauth util-linux desktop-file-utils xdg-utils xdotool x11-utils gnome-keyring dbus curl imagemagick
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  nghttp2-server openssl
)

# The packages of the arguments that dpkg does not list as installed, one a
# line.
missing_packages() {
  local package
  for package in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
      echo "$package"
    fi
  done
}

main() {
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive

  local missing
  mapfile -t missing < <(missing_packages "${PACKAGES[@]}")
  if [ "${#missing[@]}" -gt 0 ]; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi

  # A decimal-comma locale, for the tests that parse numbers under one.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen
  fi
}

# Sourced (by the script tests), it only defines the above.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
