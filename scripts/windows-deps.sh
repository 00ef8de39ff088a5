#!/usr/bin/env bash
# Builds libpng 1.6 and libjpeg-turbo for 64-bit Windows (MinGW-w64) from Debian's own source
# packages into a prefix inside the Windows build tree, once: Debian's JUCE uses the system zlib,
# libpng and libjpeg on every platform, and Debian ships only zlib for MinGW. JUCE also includes
# jpegint.h (it defines JPEG_INTERNALS), so that header is installed beside the others.
# Beside them, libovmaths.a: exp, log, pow, sin, cos and their kin from Debian's musl source,
# which every Windows program and module of ours links ahead of MinGW's own (x87) versions (see
# cmake/mingw-maths.c and the root CMakeLists.txt).
# apt-get reads a deb-src list of this script's own and keeps its state and cache in the work
# folder: nothing under /etc/apt changes and nothing comes from anywhere but Debian.
# Usage: scripts/windows-deps.sh [prefix]   (default build-windows/deps; runs as any user)
set -euo pipefail
source "$(dirname "$0")/env.sh"
PREFIX="${1:-$OV_ROOT/build-windows/deps}"
# Absolute: apt-get takes its folders relative to its own.
mkdir -p "$PREFIX"
PREFIX="$(cd "$PREFIX" && pwd)"
STAMP="$PREFIX/built-from-debian.txt"
MATHS_STAMP="$PREFIX/maths-from-debian.txt"
# The maths library is rebuilt when its dispatcher changes.
MATHS_SOURCE="$OV_ROOT/cmake/mingw-maths.c"
maths_id="musl 1.2.3, $(sha256sum "$MATHS_SOURCE" | cut -c1-16)"
if [ -f "$STAMP" ] && [ -f "$MATHS_STAMP" ] && [ "$(head -n 1 "$MATHS_STAMP")" = "$maths_id" ]; then
    exit 0
fi

WORK="$PREFIX-work"
rm -rf "$WORK"
[ -f "$STAMP" ] || rm -rf "$PREFIX"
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

packages=()
[ -f "$STAMP" ] || packages+=(libpng1.6 libjpeg-turbo)
packages+=(musl)
apt-get "${apt_private[@]}" update -qq
# Checks each file against the signed Sources index and unpacks with Debian's patches applied.
(cd "$WORK/src" && apt-get "${apt_private[@]}" source -qq "${packages[@]}")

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

if [ ! -f "$STAMP" ]; then
    png="$(find "$WORK/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)"
    jpeg="$(find "$WORK/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
    [ -n "$png" ] && [ -n "$jpeg" ] ||
        { echo "apt-get source unpacked no libpng or libjpeg-turbo" >&2; exit 1; }

    # zlib is MinGW's (libz-mingw-w64-dev); static libraries only, so the plug-ins stay
    # self-contained.
    build "$png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    build "$jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    cp "$jpeg/jpegint.h" "$PREFIX/include/"

    {
        echo "Built for x86_64-w64-mingw32 from Debian's source packages:"
        basename "$png"
        basename "$jpeg"
    } > "$STAMP"
fi

# musl's maths, compiled as musl compiles itself (C99, freestanding, excess precision as the
# standard says, rounding modes respected): the functions once for any x86-64 and once for FMA
# with AVX2 (as glibc's variants are), each copy's names given a prefix of its own so the two live
# side by side, and their tables once, shared. The dispatcher defines the public names.
musl="$(find "$WORK/src" -maxdepth 1 -type d -name 'musl-1.2.3' | head -n 1)"
musl_dsc="$(find "$WORK/src" -maxdepth 1 -name 'musl_*.dsc' | head -n 1)"
[ -n "$musl" ] && [ -n "$musl_dsc" ] || { echo "apt-get source unpacked no musl 1.2.3" >&2; exit 1; }
maths_code=(exp exp2 log log2 pow expf exp2f logf log2f powf
            sin cos sincos __sin __cos __rem_pio2 __rem_pio2_large
            sinf cosf sincosf __sindf __cosdf __rem_pio2f
            __math_oflow __math_uflow __math_xflow __math_invalid __math_divzero
            __math_oflowf __math_uflowf __math_xflowf __math_invalidf __math_divzerof)
maths_data=(exp_data log_data log2_data pow_data exp2f_data logf_data log2f_data powf_data)
cc=x86_64-w64-mingw32-gcc-posix
shim="$WORK/maths-shim"
mkdir -p "$shim"
# musl's internal headers want <endian.h> and the `hidden` of its own <features.h>; a static
# archive for PE has no visibility to give.
printf '#define __LITTLE_ENDIAN 1234\n#define __BIG_ENDIAN 4321\n#define __BYTE_ORDER __LITTLE_ENDIAN\n' \
    > "$shim/endian.h"
printf '#define hidden\n' > "$shim/features.h"
maths_flags=(-std=c99 -ffreestanding -fexcess-precision=standard -frounding-math -O2
             -fno-stack-protector -D_XOPEN_SOURCE=700 -include "$shim/features.h" -I"$shim"
             -I"$musl/src/internal" -I"$musl/arch/generic")
compile_maths()
{
    local dir="$1"
    shift
    mkdir -p "$dir"
    # Named by variant too: an archive keeps one member of each name.
    for f in "${files[@]}"; do
        "$cc" "${maths_flags[@]}" "$@" -c "$musl/src/math/$f.c" -o "$dir/$(basename "$dir")-$f.o" ||
            { echo "compiling musl's $f.c for MinGW failed" >&2; exit 1; }
        objects+=("$dir/$(basename "$dir")-$f.o")
    done
}
objects=()
files=("${maths_data[@]}")
compile_maths "$WORK/maths-data"
for variant in base fma; do
    flags=()
    # glibc builds its FMA variants this way (contraction on, as with its gnu11).
    [ "$variant" = fma ] && flags=(-mfma -mavx2 -ffp-contract=fast)
    dir="$WORK/maths-$variant"
    files=("${maths_code[@]}")
    compile_maths "$dir" "${flags[@]}"
    # Only the names these files define get the prefix: the tables (and the compiler's .refptr
    # pointers to them) stay shared, and floor and scalbn (for the reduction of huge arguments)
    # stay MinGW's.
    x86_64-w64-mingw32-nm --defined-only "$dir"/*.o |
        awk 'NF == 3 && $2 ~ /^[TDRB]$/ && $3 !~ /^[.]/ { print $3 }' |
        sort -u | awk -v p="ovm_${variant}_" '{ print $1, p $1 }' > "$dir/names"
    for object in "$dir"/*.o; do
        x86_64-w64-mingw32-objcopy --redefine-syms="$dir/names" "$object"
    done
done
"$cc" -std=c99 -O2 -fno-builtin -Wall -Wextra -Werror -c "$MATHS_SOURCE" -o "$WORK/mingw-maths.o"
mkdir -p "$PREFIX/lib" "$PREFIX/share/doc/musl"
rm -f "$PREFIX/lib/libovmaths.a"
x86_64-w64-mingw32-ar rcs "$PREFIX/lib/libovmaths.a" "$WORK/mingw-maths.o" "${objects[@]}"
cp "$musl/COPYRIGHT" "$PREFIX/share/doc/musl/"
{
    echo "$maths_id"
    echo "libovmaths.a for x86_64-w64-mingw32: src/math of Debian's $(basename "$musl_dsc" .dsc)," \
         "with cmake/mingw-maths.c"
} > "$MATHS_STAMP"

rm -rf "$WORK"
echo "Windows libraries in $PREFIX"
