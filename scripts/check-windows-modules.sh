#!/usr/bin/env bash
# Checks Windows VST3 modules (the DLL inside each bundle): each exports only the VST3 entry
# points InitDll, ExitDll and GetPluginFactory, and imports only DLLs that are part of Windows,
# so a module loads on a machine with nothing else installed (no MinGW runtime, zlib or libpng
# DLL beside it), and that its exp, log, pow, sin and cos are musl's (libovmaths.a), not
# MinGW's x87 ones. A CTest test of the Windows build runs it on every module.
# Usage: scripts/check-windows-modules.sh <module.vst3>...
set -euo pipefail
OBJDUMP="${OV_OBJDUMP:-x86_64-w64-mingw32-objdump}"

# DLLs every Windows 10 and 11 installation has in System32 (lower case).
system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll
dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll
ntdll.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll secur32.dll setupapi.dll shell32.dll
shlwapi.dll user32.dll uuid.dll uxtheme.dll version.dll winhttp.dll wininet.dll winmm.dll
ws2_32.dll wsock32.dll "
system_dlls="${system_dlls//$'\n'/ }"
wanted_exports="ExitDll GetPluginFactory InitDll"

[ $# -gt 0 ] || { echo "usage: $0 <module.vst3>..." >&2; exit 2; }
status=0
for module in "$@"; do
    name="$(basename "$module")"
    dump="$("$OBJDUMP" -p "$module")" || { echo "$name: objdump cannot read it" >&2; status=1; continue; }

    # The export table's names: the rows after "[Ordinal/Name Pointer] Table" ("[   0] InitDll").
    exports="$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                    on && /^\t\[ *[0-9]+\]/ { print $NF; next }
                    on { on = 0 }' <<< "$dump" | sort | tr '\n' ' ')"
    exports="${exports% }"
    if [ "$exports" != "$wanted_exports" ]; then
        echo "$name exports \"$exports\", not \"$wanted_exports\"" >&2
        status=1
    fi

    imports="$(awk '/^\tDLL Name: / { print tolower($3) }' <<< "$dump" | sort -u)"
    [ -n "$imports" ] || { echo "$name: no imports found (objdump's output changed?)" >&2; status=1; }
    for dll in $imports; do
        if [[ "$system_dlls" != *" $dll "* ]]; then
            echo "$name imports $dll, which is not part of Windows" >&2
            status=1
        fi
    done
    # The symbol table names both of musl's variants of each; MinGW's own would be plain names.
    symbols="$("$OBJDUMP" -t "$module" | awk '{ print $NF }')"
    for f in exp log pow sin cos; do
        grep -qx "ovm_base_$f" <<< "$symbols" && grep -qx "ovm_fma_$f" <<< "$symbols" ||
            { echo "$name: its $f is not musl's (libovmaths.a not linked ahead of libmingwex?)" >&2; status=1; }
    done
    [ $status -ne 0 ] || echo "$name: exports $exports; imports $(echo $imports); maths musl's"
done
exit $status
