#!/usr/bin/env bash
# Installs every Debian 12 package Kavri needs to build, test and run.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git mold \
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins \
  qcoro-qt6-dev qtkeychain-qt6-dev \
  libicu-dev libssl-dev libcpp-httplib-dev libkissfft-dev libxml2-dev libxml2-utils libmpv-dev \
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  ffmpeg yt-dlp espeak-ng sox \
  fonts-dejavu-core ca-certificates locales clang-format \
  xvfb xauth desktop-file-utils xdg-utils xdotool gnome-keyring dbus curl imagemagick \
  nghttp2-server openssl

# A decimal-comma locale, for the tests that parse numbers under one.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
