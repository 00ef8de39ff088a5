#!/usr/bin/env bash
# Tests the family's Windows installer under Wine, in a Wine prefix of its own: a silent install
# of two chosen plug-ins puts exactly those bundles into the standard VST3 folder; an install of
# all of them over that one, marked as an older version, replaces the bundles in place under the
# same uninstall entry; the host test loads the installed bundles from that folder; the silent
# uninstall, run as the entry says, removes the bundles and the entry and leaves the user's
# presets, appearance.xml and another maker's bundle as they were. Its failures are failures:
# a VST3 folder that cannot be written, and an update while a host holds a module open, end a
# silent install with exit code 3 and change nothing; an uninstall while a host holds a bundle
# leaves that bundle whole and recorded and exits with 1, and a second run finishes. The quiet
# uninstall runs as the entry's QuietUninstallString says, through CreateProcess, so its exit
# code is the uninstaller's. A CTest test of the Windows build runs it (scripts/test-windows.sh).
# Usage: scripts/test-installer.sh <installer folder> <bundles folder> <ov_host_tests.exe> <work>
#                                  <ov_installer_helper.exe>
set -euo pipefail
usage="usage: $0 <installer folder> <bundles folder> <ov_host_tests.exe> <work folder> <ov_installer_helper.exe>"
[ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
mapfile -t setups < <(find "$1" -maxdepth 1 -name '* Setup.exe' 2>/dev/null)
[ "${#setups[@]}" = 1 ] ||
    { echo "test-installer: no single Setup.exe in $1 (scripts/build-windows.sh makes it)" >&2; exit 1; }
SETUP="${setups[0]}"
BUNDLES="$2"
HOST_TESTS="$3"
WORK="$4"
HELPER="$5"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
[ -f "$HOST_TESTS" ] || { echo "test-installer: $HOST_TESTS is missing" >&2; exit 1; }
[ -f "$HELPER" ] || { echo "test-installer: $HELPER is missing" >&2; exit 1; }

WINE="${OV_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export OV_WINE="$WINE"
export WINEPREFIX="$WORK/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export HOME="$WORK/home"
VST3="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
# An immutable folder must never outlive the test (rm -rf could not clear it).
[ ! -d "$VST3" ] || chattr -i "$VST3" 2>/dev/null || true
rm -rf "$WORK"
mkdir -p "$HOME"
holder_pid=""
cleanup()
{
    chattr -i "$VST3" 2>/dev/null || true
    touch "$WORK/release" 2>/dev/null || true
    "$WINESERVER" -k 2>/dev/null || true
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
stop() { echo "FAILED: $*" >&2; exit 1; }

# Waits until every process of this prefix has ended and the wine server has saved the registry.
# An uninstaller started from its own folder copies itself and returns at once: this is what
# waits for the copy. Only a hang reaches the bound.
settle()
{
    timeout 300 "$WINESERVER" -w || stop "Wine processes still running after 300 s ($1)"
}

if ! WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot --init > "$WORK/wineboot.log" 2>&1; then
    cat "$WORK/wineboot.log" >&2
    stop "creating the Wine prefix failed"
fi
settle "wineboot"

VST3_WINDOWS='C:\Program Files\Common Files\VST3'
KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane Audio Plug-ins'
NAME='Orvane Audio Plug-ins'
mapfile -t plugins < <(cd "$BUNDLES" && ls -d -- *.vst3)
[ "${#plugins[@]}" -eq 6 ] || stop "expected the six bundles in $BUNDLES, found ${#plugins[@]}"

# A value of KEY in the prefix's HKLM as the wine server saved it, unescaped ("" when missing).
value()
{
    KEYLINE="[${KEY//\\/\\\\}]" NAME="\"$1\"=" awk '
        BEGIN { key = ENVIRON["KEYLINE"]; name = ENVIRON["NAME"] }
        /^\[/ {
            rest = substr($0, length(key) + 1)
            inside = substr($0, 1, length(key)) == key && (rest == "" || substr(rest, 1, 1) == " ")
        }
        inside && substr($0, 1, length(name)) == name {
            v = substr($0, length(name) + 1)
            if (v !~ /^".*"$/) { print v; next }
            out = ""
            for (i = 2; i < length(v); i++) {
                c = substr(v, i, 1)
                if (c == "\\") { i++; c = substr(v, i, 1) }
                out = out c
            }
            print out
        }
    ' "$WINEPREFIX/system.reg"
}
# How many uninstall entries, in either registry view, carry the family's name.
entries()
{
    awk -v name="\"DisplayName\"=\"$NAME\"" '
        /^\[/ { inside = ($0 ~ /^\[Software\\\\(Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\/) }
        inside && $0 == name { n++ }
        END { print n + 0 }
    ' "$WINEPREFIX/system.reg"
}
unix_path() { local p="${1//\\//}"; echo "$WINEPREFIX/drive_c/${p#C:/}"; }
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }

# The helper holds a file open as a running host holds its module, until release.
hold()
{
    rm -f "$WORK/ready" "$WORK/release"
    "$WINE" "$HELPER" hold "$1" "$(windows_path "$WORK/ready")" "$(windows_path "$WORK/release")" &
    holder_pid=$!
    local _
    for _ in $(seq 600); do
        [ ! -f "$WORK/ready" ] || return 0
        kill -0 "$holder_pid" 2>/dev/null || break
        sleep 0.1
    done
    stop "the helper could not hold $1"
}
release()
{
    touch "$WORK/release"
    wait "$holder_pid" || fail "the helper holding a module ended with $?"
    holder_pid=""
}
# Nothing of a replacement is left beside the bundles.
expect_nothing_beside()
{
    local left
    left="$(find "$VST3" -maxdepth 1 -name '*.ov-*' 2>/dev/null)"
    [ -z "$left" ] || fail "left beside the bundles: $left"
}

# Each installed bundle is the built one, byte for byte; each other one is absent.
expect_installed()
{
    local wanted=" $* " bundle
    for bundle in "${plugins[@]}"; do
        if [[ "$wanted" == *" ${bundle%.vst3} "* ]]; then
            diff -r "$BUNDLES/$bundle" "$VST3/$bundle" > /dev/null ||
                fail "$bundle is not installed as built in $VST3"
        elif [ -e "$VST3/$bundle" ]; then
            fail "$bundle is installed though it was not chosen"
        fi
    done
}

expect_entry()
{
    local count size uninstaller program
    count="$(entries)"
    [ "$count" = 1 ] || fail "$count uninstall entries named $NAME (one expected)"
    [ "$(value DisplayName)" = "$NAME" ] || fail "DisplayName is '$(value DisplayName)'"
    [ "$(value Publisher)" = "Orvane Audio" ] || fail "Publisher is '$(value Publisher)'"
    [ "$(value DisplayVersion)" = "1.0.0" ] || fail "DisplayVersion is '$(value DisplayVersion)'"
    [ "$(value InstallLocation)" = "$VST3_WINDOWS" ] || fail "InstallLocation is '$(value InstallLocation)'"
    size="$(value EstimatedSize)"
    if ! [[ "$size" =~ ^dword:[0-9a-f]{8}$ ]] || [ $((16#${size#dword:})) -eq 0 ]; then
        fail "EstimatedSize is '$size'"
    fi
    uninstaller="$(value UninstallString)"
    program=none
    if [[ "$uninstaller" =~ ^\"(C:\\Program\ Files\\[^\"]+\.exe)\"$ ]]; then
        program="${BASH_REMATCH[1]}"
    else
        fail "UninstallString is '$uninstaller'"
    fi
    [ -f "$(unix_path "$program")" ] || fail "the uninstaller $uninstaller does not exist"
    # Run in place (_?= its own folder, the last argument), so the caller gets its exit code.
    [ "$(value QuietUninstallString)" = "$uninstaller /S _?=${program%\\*}" ] ||
        fail "QuietUninstallString is '$(value QuietUninstallString)'"
    [ "$(value DisplayIcon)" = "$program" ] || fail "DisplayIcon is '$(value DisplayIcon)'"
}

# Nothing is written for a component that does not exist.
if "$WINE" "$SETUP" /S /COMPONENTS=EQ,Reverb; then fail "an unknown component was accepted"; fi
settle "install with an unknown component"
expect_installed
[ "$(entries)" = 0 ] || fail "an install that stopped left an uninstall entry"

# A VST3 folder that cannot be written (even by root: immutable): the silent install fails, and
# writes no uninstaller and no entry.
mkdir -p "$VST3"
if chattr +i "$VST3" 2> "$WORK/chattr.log"; then
    status=0
    "$WINE" "$SETUP" /S /COMPONENTS=EQ || status=$?
    settle "install into a folder that cannot be written"
    chattr -i "$VST3"
    [ "$status" = 3 ] || fail "the install into a folder that cannot be written exited with $status, not 3"
    expect_installed
    [ "$(entries)" = 0 ] || fail "the install into a folder that cannot be written left an uninstall entry"
    [ ! -e "$WINEPREFIX/drive_c/Program Files/Orvane Audio" ] ||
        fail "the install into a folder that cannot be written left the uninstaller's folder"
else
    echo "test-installer: skipped the folder that cannot be written: chattr +i failed ($(cat "$WORK/chattr.log"))"
fi

# Another maker's bundle beside ours, and the user's own files: none of them is the installer's.
mkdir -p "$VST3/Other Maker.vst3/Contents/x86_64-win"
echo "not ours" > "$VST3/Other Maker.vst3/Contents/x86_64-win/Other Maker.vst3"

"$WINE" "$SETUP" /S /COMPONENTS=EQ,Compressor || fail "the install of EQ and Compressor exited with $?"
settle "install of two plug-ins"
expect_installed "Orvane EQ" "Orvane Compressor"
expect_entry

# An older version in place: a file the new bundle does not have, and an older version number.
echo "left by 0.9" > "$VST3/Orvane EQ.vst3/Contents/x86_64-win/old-resource.txt"
"$WINE" reg add "HKLM\\$KEY" /v DisplayVersion /d 0.9.0 /f > /dev/null ||
    stop "could not mark the install as 0.9.0"
settle "marking an older version"
[ "$(value DisplayVersion)" = 0.9.0 ] || stop "the entry does not read 0.9.0"

# The update while a host holds the EQ's module: it fails, and every bundle, the entry and the
# version stay as they were (no bundle half old and half new, none added).
cp -a "$VST3" "$WORK/vst3-before"
hold "$VST3_WINDOWS\Orvane EQ.vst3\Contents\x86_64-win\Orvane EQ.vst3"
status=0
"$WINE" "$SETUP" /S || status=$?
release
settle "install while a host holds a module"
[ "$status" = 3 ] || fail "the install while a host holds a module exited with $status, not 3"
diff -r "$WORK/vst3-before" "$VST3" > "$WORK/held-install.diff" ||
    { cat "$WORK/held-install.diff" >&2; fail "the install while a host holds a module changed the VST3 folder"; }
[ "$(value DisplayVersion)" = 0.9.0 ] || fail "the failed install recorded version '$(value DisplayVersion)'"
for key in EQ Saturator DrumGate Distortion TransientShaper Compressor; do
    case "$key" in EQ | Compressor) want="set" ;; *) want="" ;; esac
    [ "$([ -n "$(value "Plugin.$key")" ] && echo set)" = "$want" ] ||
        fail "after the failed install Plugin.$key is '$(value "Plugin.$key")'"
done

"$WINE" "$SETUP" /S || fail "the install over version 0.9.0 exited with $?"
settle "install over an older version"
expect_installed "${plugins[@]%.vst3}"
expect_entry
expect_nothing_beside

# A host finds every installed bundle in the standard folder and loads it from there.
loads='HostPlugins.*:*/HostPlugin.ClassInfo/*:*/HostPlugin.ExportsOnlyTheEntryPoints/*'
loads+=':*/HostProcessing.BypassGivesBackTheInput/*'
if ! OV_HOST_BUNDLE_FOLDER="$VST3_WINDOWS" OV_TEST_TEMP_HOME=1 "$ROOT/scripts/wine-run.sh" "$HOST_TESTS" \
        "--gtest_filter=$loads" > "$WORK/host-installed.log" 2>&1; then
    cat "$WORK/host-installed.log" >&2
    fail "the host test failed on the installed bundles"
fi
settle "host test"

# The user's presets and appearance, where the plug-ins keep them.
mapfile -t roaming < <(find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 \
                             -path '*/AppData/Roaming' ! -path '*/Public/*')
[ "${#roaming[@]}" = 1 ] || stop "expected one user's AppData/Roaming in the prefix, found ${#roaming[@]}"
user_data="${roaming[0]}/Orvane Audio"
mkdir -p "$user_data/OVComp/Presets" "$user_data/OVEQ/Presets"
echo "<preset name='Mine'/>" > "$user_data/OVComp/Presets/Mine.ovcpreset"
echo "<preset name='Vocal'/>" > "$user_data/OVEQ/Presets/Vocal.oveqpreset"
echo "<appearance neon='0'/>" > "$user_data/appearance.xml"
cp -a "$user_data" "$WORK/user-data-before"
cp -a "$VST3/Other Maker.vst3" "$WORK/other-before"

# The uninstall as Windows runs it from the entry. First while a host holds the compressor: that
# bundle stays whole and recorded, the others go, and the exit code says so.
quiet="$(value QuietUninstallString)"
[[ "$quiet" =~ ^\"([^\"]+)\"\ /S\ _\?= ]] || stop "QuietUninstallString is '$quiet'"
uninstaller="${BASH_REMATCH[1]}"
hold "$VST3_WINDOWS\Orvane Compressor.vst3\Contents\x86_64-win\Orvane Compressor.vst3"
status=0
"$WINE" "$HELPER" run "$quiet" || status=$?
release
settle "uninstall while a host holds a bundle"
[ "$status" = 1 ] || fail "the uninstall while a host holds a bundle exited with $status, not 1"
expect_installed "Orvane Compressor"
expect_nothing_beside
[ -n "$(value Plugin.Compressor)" ] || fail "the bundle left behind is no longer recorded"
[ -z "$(value Plugin.EQ)" ] || fail "a removed bundle is still recorded"
[ -f "$(unix_path "$uninstaller")" ] || fail "the uninstaller went though a bundle is left"

# Once the host has let go, the uninstaller finishes.
"$WINE" "$HELPER" run "$quiet" || fail "the second uninstall exited with $?"
settle "uninstall"
for bundle in "${plugins[@]}"; do
    [ ! -e "$VST3/$bundle" ] || fail "$bundle is still installed after the uninstall"
done
[ "$(entries)" = 0 ] || fail "the uninstall entry is still there"
[ ! -e "$(unix_path "$uninstaller")" ] || fail "the uninstaller $uninstaller is still there"
[ ! -e "$(dirname "$(unix_path "$uninstaller")")" ] || fail "the uninstaller's folder is still there"
[ -d "$VST3" ] || fail "the VST3 folder itself was removed"
diff -r "$WORK/other-before" "$VST3/Other Maker.vst3" || fail "another maker's bundle changed"
diff -r "$WORK/user-data-before" "$user_data" || fail "the user's presets or appearance.xml changed"

# With the bundles gone a host finds nothing there: the run above did load the installed ones.
if OV_HOST_BUNDLE_FOLDER="$VST3_WINDOWS" OV_TEST_TEMP_HOME=1 "$ROOT/scripts/wine-run.sh" "$HOST_TESTS" \
    --gtest_filter=HostPlugins.EveryBuiltBundleIsPresent > "$WORK/host-uninstalled.log" 2>&1; then
    fail "the host test found bundles in the VST3 folder after the uninstall"
elif ! grep -qF "$VST3_WINDOWS\\Orvane EQ.vst3\\Contents\\x86_64-win\\Orvane EQ.vst3" \
        "$WORK/host-uninstalled.log"; then
    cat "$WORK/host-uninstalled.log" >&2
    fail "the host test did not look for the bundles in the VST3 folder"
fi
settle "host test after the uninstall"

if [ "$failures" -ne 0 ]; then
    echo "test-installer: $failures check(s) failed" >&2
    exit 1
fi
echo "test-installer: install, choice of plug-ins, update in place, host load and uninstall all as expected"
