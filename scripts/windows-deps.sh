#!/usr/bin/env bash
# Builds libpng 1.6 and libjpeg-turbo for 64-bit Windows (MinGW-w64) from Debian's own source
# packages into a prefix inside the Windows build tree, once: Debian's JUCE uses the system zlib,
# libpng and libjpeg on every platform, and Debian ships only zlib for MinGW. JUCE also includes
# jpegint.h (it defines JPEG_INTERNALS), so that header is installed beside the others.
# apt-get reads a deb-src list of this script's own and keeps its state and cache in the work
# folder: nothing under /etc/apt changes and nothing comes from anywhere but Debian.
# Usage: scripts/windows-deps.sh [prefix]   (default build-windows/deps; runs as any user)
set -euo pipefail
source "$(dirname "$0")/env.sh"
PREFIX="${1:-$OV_ROOT/build-windows/deps}"
STAMP="$PREFIX/built-from-debian.txt"
if [ -f "$STAMP" ]; then
    exit 0
fi

WORK="$PREFIX-work"
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK/etc/sources.list.d" "$WORK/state/lists/partial" "$WORK/cache/archives/partial" \
         "$WORK/src"
cat > "$WORK/etc/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
EOF
apt_private=(-o "Dir::Etc::SourceList=$WORK/etc/sources.list"
             -o "Dir::Etc::SourceParts=$WORK/etc/sources.list.d"
             -o "Dir::State=$WORK/state" -o "Dir::State::status=/var/lib/dpkg/status"
             -o "Dir::Cache=$WORK/cache")
# As root, apt would download as its sandbox user, who cannot write into this folder.
if [ "$(id -u)" -eq 0 ]; then apt_private+=(-o "APT::Sandbox::User=root"); fi

apt-get "${apt_private[@]}" update -qq
# Checks each file against the signed Sources index and unpacks with Debian's patches applied.
(cd "$WORK/src" && apt-get "${apt_private[@]}" source -qq libpng1.6 libjpeg-turbo)

TOOLCHAIN="$OV_ROOT/cmake/mingw-w64-x86_64.cmake"
build()
{
    local source="$1"
    shift
    cmake -S "$source" -B "$source/build-mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" > "$source.log" 2>&1 &&
        cmake --build "$source/build-mingw" -j "$OV_JOBS" >> "$source.log" 2>&1 &&
        cmake --install "$source/build-mingw" >> "$source.log" 2>&1 ||
        { tail -n 40 "$source.log" >&2; echo "building $(basename "$source") failed: $source.log" >&2; exit 1; }
}

png="$(find "$WORK/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)"
jpeg="$(find "$WORK/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
[ -n "$png" ] && [ -n "$jpeg" ] || { echo "apt-get source unpacked no libpng or libjpeg-turbo" >&2; exit 1; }

# zlib is MinGW's (libz-mingw-w64-dev); static libraries only, so the plug-ins stay self-contained.
build "$png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
build "$jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
cp "$jpeg/jpegint.h" "$PREFIX/include/"

{
    echo "Built for x86_64-w64-mingw32 from Debian's source packages:"
    basename "$png"
    basename "$jpeg"
} > "$STAMP"
rm -rf "$WORK"
echo "Windows libraries in $PREFIX"
