#!/usr/bin/env bash
# Installs the build and test dependencies from Debian 12's archive (run as root or with sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
# Another apt-get or dpkg (an unattended upgrade on a fresh machine) may hold the locks: wait for
# it, up to ten minutes, rather than fail at once.
apt_wait=(-o DPkg::Lock::Timeout=600)
# That option does not cover the package lists' lock, which apt-get update takes: retry while
# another apt-get holds it.
waited=0
while ! out=$($SUDO apt-get "${apt_wait[@]}" update -qq 2>&1); do
    if ! grep -qi 'lock' <<<"$out" || [ "$waited" -ge 600 ]; then
        printf '%s\n' "$out" >&2
        exit 1
    fi
    sleep 5
    waited=$((waited + 5))
done
[ -z "$out" ] || printf '%s\n' "$out"
$SUDO apt-get "${apt_wait[@]}" install -y --no-install-recommends \
    g++ cmake ninja-build pkg-config ccache \
    juce-modules-source libgtest-dev googletest libbenchmark-dev \
    libpng-dev libjpeg-dev zlib1g-dev libasound2-dev libfreetype-dev libfontconfig1-dev \
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxtst-dev \
    fonts-manrope xvfb xauth openbox xdg-utils locales \
    g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 nsis \
    dpkg-dev xz-utils debian-archive-keyring musl

# A comma-decimal locale, for the tests that check number text does not follow LC_NUMERIC.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    $SUDO locale-gen >/dev/null
fi

# The Windows build's libpng and libjpeg, from Debian's source packages (once; as the user who
# builds, not root).
if [ -n "$SUDO" ] || [ -z "${SUDO_USER:-}" ]; then
    bash "$(dirname "$0")/windows-deps.sh"
else
    sudo -u "$SUDO_USER" bash "$(dirname "$0")/windows-deps.sh"
fi
