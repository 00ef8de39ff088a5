#!/usr/bin/env python3
"""Writes resources/help/notices.md: the open-source software a Linux build of the plug-ins
contains or loads, with the licence texts from the Debian packages' copyright files.

Run on the build machine after the packages change:  python3 shared/help/tools/make_notices.py
Check what a module links with `ldd` on a built plug-in before adding or removing an entry."""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
OUT = ROOT / "resources" / "help" / "notices.md"


def version(package):
    v = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout
    v = re.sub(r"^\d+:", "", v)            # epoch
    v = re.sub(r"[+~-].*$", "", v)         # Debian revision and repack suffixes
    return v.replace(".dfsg", "")


def stanzas(text):
    """Splits a copyright file into stanzas (lists of lines) at blank lines."""
    out, cur = [], []
    for line in text.splitlines():
        if line.strip() == "":
            if cur:
                out.append(cur)
            cur = []
        else:
            cur.append(line.rstrip())
    if cur:
        out.append(cur)
    return out


def paragraphs_of_stanza(stanza, keep_files=False):
    """Drops machine fields, un-indents continuation lines and splits at ' .' lines."""
    paras, cur = [], []
    skip_field = False
    for line in stanza:
        field = re.match(r"^([A-Za-z-]+):\s?(.*)$", line)
        if field and not line.startswith(" "):
            name, value = field.group(1), field.group(2)
            skip_field = name in ("Format", "Files-Excluded", "Source", "Upstream-Contact", "Disclaimer") or (name == "Files" and not keep_files)
            if skip_field:
                continue
            if cur:
                paras.append(cur)
            cur = [name + ": " + value] if value else [name + ":"]
            continue
        if skip_field and line.startswith(" "):
            continue
        skip_field = False
        body = line[1:] if line.startswith(" ") else line
        if body.strip() == ".":
            if cur:
                paras.append(cur)
            cur = []
        else:
            cur.append(body.strip())
    if cur:
        paras.append(cur)
    return [" ".join(p) for p in paras]


def is_dep5(text):
    return text.startswith("Format:")


def safe(par):
    """One paragraph per line, so no line of a licence can start a list, a table or a heading."""
    par = re.sub(r"\*{2,}", "*", par)
    par = par.replace("[", "(").replace("]", ")")
    if par.startswith(("#", ">", "|", "```", "- ", "* ")):
        par = "\u2014 " + par
    if re.match(r"^\d{1,2}\. ", par):
        par = "(" + par.split(". ", 1)[0] + ") " + par.split(". ", 1)[1]
    return par


def licence_paragraphs(package, keep=None, seen=None, keep_files=False):
    text = Path("/usr/share/doc", package, "copyright").read_text(encoding="utf-8", errors="replace")
    out = []
    for st in stanzas(text):
        files = next((l for l in st if l.startswith("Files:")), None)
        if files is not None and "debian/" in files:
            continue
        if keep is not None and not keep(st):
            continue
        pars = paragraphs_of_stanza(st, keep_files) if is_dep5(text) else [" ".join(l.strip() for l in st)]
        for p in pars:
            if p.startswith("This package was") or "Debian" in p and len(p) < 200 and "License" not in p:
                continue
            if seen is not None:
                if p in seen:
                    continue
                seen.add(p)
            out.append(safe(p))
    return out


def juce_keep(st):
    head = " ".join(st[:4])
    wanted_files = ("Files: *", "modules/juce_core/*", "VST3_SDK/*", "VST3_SDK/base/*", "pslextensions/*")
    if head.startswith("Format:"):
        return False
    if st[0].startswith("Files:") or st[0].startswith("Files: "):
        return any(w in head for w in wanted_files) and "box2d" not in head and "gradle" not in head
    if st[0].startswith("License:"):
        return st[0].split(":", 1)[1].strip() in ("GPL-3", "ISC", "BSD-3-clause")
    return False


def main():
    juce_v = version("juce-modules-source")
    vst = (Path("/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/vsttypes.h")
           .read_text())
    vst_v = re.search(r'kVstVersionString\s+"VST ([0-9.]+)"', vst).group(1)
    vst_licence = Path("/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK/LICENSE.txt").read_text()

    linked = [
        ("libpng", "libpng16-16", "Glenn Randers-Pehrson, Cosmin Truta and the PNG Reference Library authors", "PNG Reference Library License version 2"),
        ("libjpeg-turbo", "libjpeg62-turbo", "the libjpeg-turbo project and the Independent JPEG Group", "IJG License, BSD 3-clause and zlib licences"),
        ("zlib", "zlib1g", "Jean-loup Gailly and Mark Adler", "zlib licence"),
        ("FreeType", "libfreetype6", "The FreeType Project (David Turner, Robert Wilhelm, Werner Lemberg)", "FreeType License"),
        ("Brotli decoder", "libbrotli1", "the Brotli authors (loaded with FreeType)", "MIT licence"),
        ("ALSA library", "libasound2", "Jaroslav Kysela, Abramo Bagnara, Takashi Iwai and others (used by the standalone application)", "GNU LGPL 2.1 or later"),
    ]
    # The X libraries JUCE opens by name at run time (`strings` on a built plug-in lists them);
    # libXrender is not among them in this build.
    xlibs = [("libX11", "libx11-6"), ("libXext", "libxext6"), ("libXcursor", "libxcursor1"), ("libXinerama", "libxinerama1"),
             ("libXrandr", "libxrandr2"), ("libXss", "libxss1")]

    md = []
    md.append(f"This product is built with the JUCE framework {juce_v} by Raw Material Software Ltd, used under the GNU General "
              "Public License version 3; its juce_core, juce_events, juce_audio_basics and juce_audio_devices modules are under "
              "the ISC licence. On Linux it uses the copy of JUCE packaged by Debian (juce-modules-source).")
    md.append("")
    md.append("This product also includes the following software:")
    md.append("")
    md.append(f"- VST 3 SDK {vst_v}, the copy inside JUCE {juce_v}, Steinberg Media Technologies GmbH: Steinberg VST3 License "
              "or GNU GPL version 3; its base library under the BSD 3-clause licence")
    md.append("- PreSonus Plug-In Extensions, inside JUCE, PreSonus Software Ltd: public domain")
    for name, pkg, holder, lic in linked:
        md.append(f"- {name} {version(pkg)}, {holder}: {lic}")
    md.append("- X Window System client libraries, loaded at run time from the system: "
              + ", ".join(f"{n} {version(p)}" for n, p in xlibs) + ", the X.Org Foundation and others: MIT and X11 licences")
    md.append("")
    md.append("The licence texts follow, as the Debian packages of this build give them.")
    md.append("")

    md.append(f"### JUCE {juce_v}")
    md += [p + "\n" for p in licence_paragraphs("juce-modules-source", keep=juce_keep, keep_files=True)]
    md.append(f"### VST 3 SDK {vst_v}")
    body = [l for l in vst_licence.splitlines() if not l.startswith("//")]
    for p in re.split(r"\n\s*\n", "\n".join(body)):
        p = " ".join(x.strip() for x in p.splitlines() if x.strip())
        if p:
            md.append(safe(p) + "\n")
    for name, pkg, _, _ in linked:
        md.append(f"### {name} {version(pkg)}")
        md += [p + "\n" for p in licence_paragraphs(pkg)]
    md.append("### X Window System client libraries")
    seen = set()
    for name, pkg in xlibs:
        md += [p + "\n" for p in licence_paragraphs(pkg, seen=seen)]

    OUT.write_text("\n".join(md).rstrip() + "\n", encoding="utf-8")
    print(OUT, OUT.stat().st_size, "bytes")


if __name__ == "__main__":
    sys.exit(main())
