#!/usr/bin/env bash
# Tests the family's Windows installer under Wine, in a Wine prefix of its own: a silent install
# of two chosen plug-ins puts exactly those bundles into the standard VST3 folder; an install of
# all of them over that one, marked as an older version, replaces the bundles in place under the
# same uninstall entry; the host test loads the installed bundles from that folder; the silent
# uninstall, run as the entry says, removes the bundles and the entry and leaves the user's
# presets, appearance.xml and another maker's bundle as they were. A CTest test of the Windows
# build runs it (scripts/test-windows.sh).
# Usage: scripts/test-installer.sh <installer folder> <bundles folder> <ov_host_tests.exe> <work>
set -euo pipefail
usage="usage: $0 <installer folder> <bundles folder> <ov_host_tests.exe> <work folder>"
[ $# -eq 4 ] || { echo "$usage" >&2; exit 2; }
mapfile -t setups < <(find "$1" -maxdepth 1 -name '* Setup.exe' 2>/dev/null)
[ "${#setups[@]}" = 1 ] ||
    { echo "test-installer: no single Setup.exe in $1 (scripts/build-windows.sh makes it)" >&2; exit 1; }
SETUP="${setups[0]}"
BUNDLES="$2"
HOST_TESTS="$3"
WORK="$4"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
[ -f "$HOST_TESTS" ] || { echo "test-installer: $HOST_TESTS is missing" >&2; exit 1; }

WINE="${OV_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export OV_WINE="$WINE"
export WINEPREFIX="$WORK/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export HOME="$WORK/home"
rm -rf "$WORK"
mkdir -p "$HOME"
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT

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

VST3="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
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
    local count size uninstaller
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
    [[ "$uninstaller" =~ ^\"(C:\\Program\ Files\\[^\"]+\.exe)\"$ ]] || fail "UninstallString is '$uninstaller'"
    [ -f "$(unix_path "${BASH_REMATCH[1]:-none}")" ] || fail "the uninstaller $uninstaller does not exist"
    [ "$(value QuietUninstallString)" = "$uninstaller /S" ] ||
        fail "QuietUninstallString is '$(value QuietUninstallString)'"
}

# Nothing is written for a component that does not exist.
if "$WINE" "$SETUP" /S /COMPONENTS=EQ,Reverb; then fail "an unknown component was accepted"; fi
settle "install with an unknown component"
expect_installed
[ "$(entries)" = 0 ] || fail "an install that stopped left an uninstall entry"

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

"$WINE" "$SETUP" /S || fail "the install over version 0.9.0 exited with $?"
settle "install over an older version"
expect_installed "${plugins[@]%.vst3}"
expect_entry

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

# The uninstall as Windows runs it from the entry: the uninstaller copies itself and returns.
quiet="$(value QuietUninstallString)"
[[ "$quiet" =~ ^\"([^\"]+)\"\ /S$ ]] || stop "QuietUninstallString is '$quiet'"
uninstaller="${BASH_REMATCH[1]}"
"$WINE" "$uninstaller" /S || fail "the uninstaller exited with $?"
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
