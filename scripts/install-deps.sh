#!/usr/bin/env bash
# Installs the build and test dependencies from Debian 12's archive (run as root or with sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends \
    g++ cmake ninja-build pkg-config ccache \
    juce-modules-source libgtest-dev libbenchmark-dev \
    libpng-dev libjpeg-dev zlib1g-dev libasound2-dev libfreetype-dev libfontconfig1-dev \
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev \
    fonts-manrope xvfb xauth openbox xdg-utils locales

# A comma-decimal locale, for the tests that check number text does not follow LC_NUMERIC.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    $SUDO locale-gen >/dev/null
fi
