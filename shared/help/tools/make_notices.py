#!/usr/bin/env python3
"""Writes resources/help/notices/<system>.md (Linux and Windows): the open-source software a build
of the plug-ins for that system contains or loads, with the copyright notices and licence texts
from the Debian packages' copyright files, as Markdown the help viewer lays out (a heading per
component, licence names, paragraphs and lists as the licence texts lay them out, links as
links). Each build compiles in its own system's file as notices.md.

Run on the build machine after the packages change:  python3 shared/help/tools/make_notices.py
  --check   only compare with the committed files (exit status 1 when one is out of date)
Check what a module links before adding or removing an entry: `ldd` on a Linux plug-in; for
Windows, the libraries the MinGW link names (`-static`: they are inside each module).
The output depends only on the installed packages: the same machine gives the same files."""

import fnmatch
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
OUT_DIR = ROOT / "resources" / "help" / "notices"
SYSTEMS = ("Linux", "Windows")
DOC = Path("/usr/share/doc")
JUCE_MODULES = Path("/usr/share/juce/modules")
VST3_SDK = JUCE_MODULES / "juce_audio_processors" / "format_types" / "VST3_SDK"

# Readable names for the short licence names of the copyright files; others are shown as given.
LICENCE_TITLES = {
    "gpl-3": "GNU General Public License, version 3",
    "gpl-3+": "GNU General Public License, version 3 or later",
    "gpl-2+": "GNU General Public License, version 2 or later",
    "lgpl-2.1+": "GNU Lesser General Public License, version 2.1 or later",
    "lpgl-2.1+": "GNU Lesser General Public License, version 2.1 or later",  # alsa-lib's spelling
    "isc": "ISC licence",
    "bsd-3-clause": "BSD 3-clause licence",
    "mit": "MIT licence",
    "expat": "MIT (Expat) licence",
    "zlib": "zlib licence",
    "zlib/libpng": "zlib/libpng licence",
    "apache-2.0": "Apache License 2.0",
    "public-domain": "Public domain",
    "libpng": "libpng licence",
    "ftl": "FreeType License",
    "bsd-by-lc-ne": "Independent JPEG Group licence",
    "ntp": "NTP licence",
    "fsfap": "FSF All-Permissive licence",
    "bsl-1.0": "Boost Software License 1.0",
    "zpl-2.1": "Zope Public License 2.1",
    "lucent": "Lucent Technologies licence",
    "david-gay": "David M. Gay's licence",
    "permissive-sun": "Sun Microsystems permissive licence",
    "keith-marshall": "Keith Marshall's licence",
    "bsd-2-clause-netbsd": "BSD 2-clause licence (NetBSD)",
    "bsd-3-clause-lockless": "BSD 3-clause licence (Lockless Inc.)",
}


def version(package):
    v = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout
    v = re.sub(r"^\d+:", "", v)            # epoch
    v = re.sub(r"[+~-].*$", "", v)         # Debian revision and repack suffixes
    return v.replace(".dfsg", "")


# ---------------------------------------------------------------------------------------------
# Inline text: one line of Markdown that the viewer shows as the licence text says it.

LINK = re.compile(r"<(?P<angle>(?:https?://|mailto:)[^<>\s]+|[^<>\s@]+@[^<>\s@]+\.[A-Za-z]{2,})>"
                  r"|(?P<bare>\bhttps?://[^\s<>\"']+|\bwww\.[A-Za-z0-9.-]+\.[A-Za-z]{2,}(?:/[^\s<>\"']*)?)")


def linked(text):
    """Turns <address>, bare http(s) addresses and www. addresses into Markdown links."""
    def one(m):
        if m.group("angle"):
            target = label = m.group("angle")
            if "://" not in target and not target.startswith("mailto:"):
                target = "mailto:" + target
            label = label.removeprefix("mailto:")
            return f"[{label}]({target})"
        url = m.group("bare")
        tail = ""
        while url and url[-1] in ".,;:!?'\"" or (url.endswith(")") and "(" not in url):
            tail = url[-1] + tail
            url = url[:-1]
        target = url if "://" in url else "https://" + url
        return f"[{url}]({target})" + tail
    return LINK.sub(one, text)


def inline(text):
    """Collapses white space and keeps the text from opening Markdown it does not mean."""
    text = " ".join(text.split())
    text = re.sub(r"\*{2,}", "*", text)
    text = text.replace("[", "(").replace("]", ")")
    return linked(text)


def safe_start(line):
    """A paragraph must not start what the viewer would read as a heading, table, quote or list."""
    if line.startswith(("#", ">", "|", "```", "- ", "* ")) or re.match(r"^\d{1,2}\. ", line):
        return "\u2014 " + line
    return line


def bold(text):
    return "**" + text.replace("*", "") + "**"


# ---------------------------------------------------------------------------------------------
# Licence text layout: paragraphs, lists and sub-headings from the plain text's lines.

MARKER = re.compile(r"^(?P<m>[-*o\u2022]|\(?\d{1,2}[.)]|\(\d{1,2}\)|[a-z][.)]|\([a-z]\)|\((?:i|ii|iii|iv|v|vi)\))\s+(?P<t>\S.*)$")
RULE = re.compile(r"^([-=_*~])\1{2,}$")
COPYRIGHT = re.compile(r"^(?:Portions )?(?:Copyright\b|\([cC]\)|\u00a9)")


def looks_like_title(text):
    """A short line in title case and without closing punctuation: "a) Proprietary VST3 License"."""
    if len(text) > 50 or text[-1:] in ".,;:" or not re.search(r"[A-Za-z]", text):
        return False
    words = [w for w in text.split() if re.search(r"[A-Za-z0-9]", w)]
    capital = [w for w in words if re.match(r"^[\W_]*[A-Z0-9]", w)]
    return len(capital) * 5 >= len(words) * 3


def join_lines(lines):
    """Joins wrapped lines; a word split with a hyphen at a line end is put back together."""
    out = ""
    for line in lines:
        line = line.strip()
        if not out:
            out = line
        elif re.search(r"[a-z]-$", out) and re.match(r"^[a-z]", line):
            out = out[:-1] + line
        else:
            out += " " + line
    return out


def blocks(paragraphs):
    """paragraphs: lists of (indent, text) lines. Returns Markdown blocks, one line each; list
    items of one list come as one block of several lines."""
    out = []
    for para in paragraphs:
        items = []          # [marker, indent, lines] of the list being read
        plain = []          # lines of the paragraph being read
        copyright_para = False
        pending = []

        def flush_plain():
            nonlocal plain
            if plain:
                pending.append(("p", join_lines(plain)))
            plain = []

        def flush_items():
            nonlocal items
            for marker, _, lines in items:
                first, rest = lines[0], lines[1:]
                if rest and looks_like_title(marker + " " + first) and re.match(r"^\(?[a-z0-9]{1,2}[.)]$", marker):
                    # "a) Proprietary Steinberg VST3 License" over its paragraph
                    pending.append(("title", marker + " " + first))
                    pending.append(("p", join_lines(rest)))
                else:
                    pending.append(("item", marker, join_lines(lines)))
            items = []

        for n, (indent, text) in enumerate(para):
            if RULE.match(text):
                # An underline makes the line above a sub-heading; a rule alone only separates.
                if plain and len(plain) == 1 and not items:
                    pending.append(("title", plain[0].strip()))
                    plain = []
                elif not plain and len(items) == 1 and len(items[0][2]) == 1:
                    pending.append(("title", items[0][0] + " " + items[0][2][0]))   # "0. Definitions"
                    items = []
                else:
                    flush_plain()
                    flush_items()
                continue
            m = MARKER.match(text) if not COPYRIGHT.match(text) else None  # "(c) 1999 ..."
            if m and not (copyright_para and plain):
                flush_plain()
                items.append([m.group("m"), indent, [m.group("t")]])
                continue
            if items:
                if indent >= items[-1][1]:
                    items[-1][2].append(text)
                    continue
                flush_items()
            if not plain:
                copyright_para = bool(COPYRIGHT.match(text))
            elif copyright_para and COPYRIGHT.match(text):
                flush_plain()                      # one notice per line of a block of notices
            plain.append(text)
        flush_plain()
        flush_items()

        # A block of short lines is a list of names, one a line.
        if (len(pending) == 1 and pending[0][0] == "p" and len(para) >= 2 and not copyright_para
                and all(len(" ".join(t.split())) <= 40 and t[-1:] not in ",;:" for _, t in para)):
            pending = [("item", "-", t) for _, t in para]

        # Render this paragraph's pieces: consecutive items form one list block.
        listing = []
        for piece in pending:
            if piece[0] == "item":
                marker, text = piece[1], inline(piece[2])
                number = re.sub(r"\D", "", marker)
                listing.append((f"{int(number)}. " if number else "- ") + (marker + " " if not number and marker not in "-*o\u2022" else "") + text)
                continue
            if listing:
                out.append("\n".join(listing))
                listing = []
            if piece[0] == "title":
                out.append(bold(inline(piece[1])))
            else:
                out.append(safe_start(inline(piece[1])))
        if listing:
            out.append("\n".join(listing))
    return [b for b in out if b.strip()]


def paragraphs_of_lines(lines, dot_breaks=False):
    """Splits lines at blank lines (and at " ." lines of a copyright file's field) into
    paragraphs of (indent, text)."""
    paras, cur = [], []
    for line in lines:
        line = line.replace("\t", "        ").rstrip()
        if not line.strip() or (dot_breaks and line.strip() == "."):
            if cur:
                paras.append(cur)
            cur = []
            continue
        cur.append((len(line) - len(line.lstrip()), line.strip()))
    if cur:
        paras.append(cur)
    return paras


# ---------------------------------------------------------------------------------------------
# Debian copyright files.

def fields(stanza):
    """The fields of a machine-readable copyright stanza: name -> (first line, continuation lines)."""
    out, name = {}, None
    for line in stanza:
        m = re.match(r"^([A-Za-z-]+):\s*(.*)$", line)
        if m and not line[:1].isspace():
            name = m.group(1).lower()
            out[name] = (m.group(2).strip(), [])
        elif name is not None:
            body = line[1:] if line.startswith(" ") else line
            out[name][1].append(body)
    return out


def stanzas(text):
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


def licence_names(expression):
    return [n for n in re.split(r"\s+(?:or|and|OR|AND)\s+|,\s*", expression.strip()) if n]


def licence_title(expression):
    names = licence_names(expression)
    joiner = " and " if re.search(r"\s(?:and|AND)\s", expression) else " or "
    return joiner.join(LICENCE_TITLES.get(n.lower(), n) for n in names)


def about_debian(text):
    return re.search(r"debian|dfsg|packag", text, re.IGNORECASE) is not None


def dep5_markdown(text, keep=None):
    """A machine-readable copyright file: the copyright notices grouped by licence, each licence's
    text after its first group. Stanzas of the Debian packaging (debian/*) are left out, and so
    are the packagers' comments; keep(files) may narrow the files further."""
    header, groups, texts = None, {}, {}
    for st in stanzas(text):
        f = fields(st)
        if "format" in f:
            header = f
            continue
        if "files" in f:
            files = " ".join([f["files"][0]] + f["files"][1]).split()
            if any(p.startswith("debian/") for p in files) or (keep is not None and not keep(files)):
                continue
            licence, inline_text = f.get("license", ("", []))
            holders = []
            for h in [f.get("copyright", ("", []))[0]] + f.get("copyright", ("", []))[1]:
                h = " ".join(h.split())
                # A holder's line that ends in a comma or a joining word goes on on the next line.
                if (holders and h and re.search(r"(,|\band|\bby|&)$", holders[-1])
                        and not re.match(r"^(\d|copyright|\(c\)|\u00a9)", h, re.IGNORECASE)):
                    holders[-1] += " " + h
                else:
                    holders.append(h)
            key = (licence.lower(), "\n".join(inline_text))
            group = groups.setdefault(key, {"licence": licence, "inline": inline_text, "holders": []})
            for h in holders:
                if not h or h.lower() in ("n/a", "none", "public-domain"):
                    continue
                if not re.match(r"^(copyright|\(c\)|\u00a9)", h, re.IGNORECASE):
                    h = "Copyright " + h
                if h not in group["holders"]:
                    group["holders"].append(h)
        elif "license" in f:
            name, body = f["license"]
            comment = f.get("comment", ("", []))
            texts[name.lower()] = (body, ([comment[0]] if comment[0] else []) + comment[1])

    md = []
    if header is not None and "comment" in header:
        first, rest = header["comment"]
        for b in blocks(paragraphs_of_lines([first] + rest, dot_breaks=True)):
            if not about_debian(b):
                md.append(b)

    written = set()
    for group in groups.values():
        md.append(bold(licence_title(group["licence"])))
        if group["holders"]:
            md.append("\n".join("- " + inline(h) for h in group["holders"]))
        names = [n.lower() for n in licence_names(group["licence"])]
        if group["inline"]:
            md += blocks(paragraphs_of_lines(group["inline"], dot_breaks=True))
        elif len(names) == 1 and names[0] in texts and names[0] not in written:
            md += licence_text(texts[names[0]])
            written.add(names[0])
    for group in groups.values():
        if group["inline"]:
            continue  # its own text stands in for the file's text of that name
        for name in licence_names(group["licence"]):
            if name.lower() in texts and name.lower() not in written:
                md.append(bold(LICENCE_TITLES.get(name.lower(), name)))
                md += licence_text(texts[name.lower()])
                written.add(name.lower())
    return md


def licence_text(body_and_comment):
    body, comment = body_and_comment
    return blocks(paragraphs_of_lines(body, dot_breaks=True)) + blocks(paragraphs_of_lines(comment, dot_breaks=True))


def plain_markdown(text):
    """A copyright file in free form (the X libraries'): its text, less the packagers' notes at
    its start and the licence of the Debian packaging at its end."""
    kept = []
    for para in paragraphs_of_lines(text.splitlines()):
        first = para[0][1]
        if re.match(r"^(The Debian packaging|Debian copyright)", first):
            break
        if re.match(r"^(This package was|It was downloaded from)", first):
            continue
        kept.append(para)
    return blocks(kept)


def copyright_markdown(package, keep=None):
    text = (DOC / package / "copyright").read_text(encoding="utf-8", errors="replace")
    return dep5_markdown(text, keep) if text.startswith("Format:") else plain_markdown(text)


def vst3_markdown():
    """The SDK's LICENSE.txt: its comment header's notice, then its text."""
    lines = (VST3_SDK / "LICENSE.txt").read_text(encoding="utf-8").splitlines()
    md, body = [], []
    for line in lines:
        if line.startswith("//"):
            note = line[2:].strip()
            if note and not RULE.match(note) and note != "LICENSE":
                md.append(safe_start(inline(note)))
        else:
            body.append(line)
    return md + blocks(paragraphs_of_lines(body))


# Why the build changes JUCE, by patch; a patch named *-mingw.patch or *-windows.patch is
# applied to the Windows build only, one named *-linux.patch to the Linux build only
# (cmake/OrvaneJucePatch.cmake).
PATCH_REASONS = {
    "juce-vst3-input-mapping.patch": "the VST3 wrapper no longer allocates memory on the audio thread",
    "juce-jpeg-mingw.patch": "the JPEG loader compiles with MinGW-w64's GCC",
    "juce-standalone-no-output-windows.patch": "the standalone application's window says when no audio output could be opened",
    "juce-vblank-pacing-windows.patch": "windows show their repaints at the display's rate where the screen's vertical blank cannot pace them",
    "juce-menu-focus-linux.patch": "a click on a menu no longer takes the keyboard from the window that opened it",
    "juce-menu-focus-windows.patch": "a menu brought to the front no longer takes the keyboard from the window that opened it",
    "juce-opaque-repaint-linux.patch": "an opaque window's repainted areas are not cleared before they are painted",
    "juce-idle-vblank-linux.patch": "a window with nothing to repaint wakes the application only a few times a second",
    "juce-idle-vblank-windows.patch": "a window with nothing to repaint wakes the application only a few times a second",
}


def juce_patches(system):
    other_systems = ("-linux.patch",) if system == "Windows" else ("-mingw.patch", "-windows.patch")
    return [p for p in sorted((ROOT / "cmake").glob("*.patch")) if not p.name.endswith(other_systems)]


def patched_juce_files(system="Linux"):
    """The JUCE files the system's build patches, from the patches in cmake/ (their "+++ a/..." lines)."""
    files = []
    for patch in juce_patches(system):
        for line in patch.read_text(encoding="utf-8").splitlines():
            if line.startswith("+++ "):
                name = line[4:].split("\t")[0].strip()
                name = name[2:] if name.startswith(("a/", "b/")) else name
                if name not in files:
                    files.append(name)
    return files


def juce_keep(files):
    """JUCE's files in the modules this build compiles: the framework, its ISC modules, the VST3
    SDK and the PreSonus extensions; not the examples, Box2D, Oboe, LV2 or Khronos files."""
    wanted = ("*", "modules/juce_core/*", "modules/juce_audio_devices/*", "modules/juce_audio_basics/*",
              "modules/juce_events/*", "modules/juce_audio_processors/format_types/VST3_SDK/*",
              "modules/juce_audio_processors/format_types/VST3_SDK/base/*",
              "modules/juce_audio_processors/format_types/pslextensions/*")
    return all(f in wanted for f in files)


# ---------------------------------------------------------------------------------------------

def gcc_runtime_markdown(package):
    """GCC's free-form copyright file, narrowed to what a MinGW-w64 program links: GCC's notice
    with the list of runtime libraries, and the GCC Runtime Library Exception."""
    lines = (DOC / package / "copyright").read_text(encoding="utf-8", errors="replace").splitlines()

    def between(first, stop):
        start = next(i for i, line in enumerate(lines) if line.startswith(first))
        end = next(i for i in range(start, len(lines)) if lines[i].startswith(stop))
        return lines[start:end]

    notice = blocks(paragraphs_of_lines(between("GCC is Copyright", "The libbacktrace library")))
    exception = blocks(paragraphs_of_lines(between("GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/")))
    return notice + [bold("GCC Runtime Library Exception")] + exception[1:]


def mingw_keep(files):
    """The mingw-w64 files a program links: the C runtime's start-up and support code and the
    winpthreads library; not the headers' own notices, the profiler or the tests."""
    return any(f == "*" or (f.startswith("mingw-w64-crt/") and not f.startswith("mingw-w64-crt/profile/"))
               or (f.startswith("mingw-w64-libraries/winpthreads/") and "/tests" not in f) for f in files)


# The full licence texts that Debian's copyright files point to on the system
# (/usr/share/common-licenses); "GPL" there is version 3.
COMMON_LICENCES = Path("/usr/share/common-licenses")
CITED_TEXTS = {
    "GPL-3": "GNU General Public License, version 3",
    "GPL": "GNU General Public License, version 3",
    "GPL-2": "GNU General Public License, version 2",
    "Apache-2.0": "Apache License, version 2.0",
}
CITED = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])")


def with_cited_texts(md):
    """A Windows machine has no /usr/share/common-licenses: each sentence that sends the reader
    there says instead where these notices give the text, and the texts follow at the end."""
    cited, out = [], []
    for block in md:
        names = CITED.findall(block)
        if not names:
            out.append(block)
            continue
        if not block.startswith("On Debian") or any(n not in CITED_TEXTS for n in names):
            raise ValueError("a licence text these notices do not carry is cited: " + block)
        titles = list(dict.fromkeys(CITED_TEXTS[n] for n in names))
        out.append(" ".join(f"The complete text of the {t} is in the section \u201c{t}\u201d at the end of "
                            "these notices." for t in titles))
        cited += [t for t in titles if t not in cited]
    files = {title: name for name, title in reversed(CITED_TEXTS.items())}
    for title in sorted(cited):
        text = (COMMON_LICENCES / files[title]).read_text(encoding="utf-8")
        out.append("## " + title)
        out += blocks(paragraphs_of_lines(text.splitlines()))
    return out


# musl's maths sources the Windows build compiles into each module (scripts/windows-deps.sh).
MUSL_MATHS = ["exp", "exp2", "log", "log2", "pow", "expf", "exp2f", "logf", "log2f", "powf", "sin", "cos",
              "sincos", "__sin", "__cos", "__rem_pio2", "__rem_pio2_large", "sinf", "cosf", "sincosf", "__sindf",
              "__cosdf", "__rem_pio2f", "__math_oflow", "__math_uflow", "__math_xflow", "__math_invalid",
              "__math_divzero", "__math_oflowf", "__math_uflowf", "__math_xflowf", "__math_invalidf",
              "__math_divzerof", "exp_data", "log_data", "log2_data", "pow_data", "exp2f_data", "logf_data",
              "log2f_data", "powf_data"]


def musl_keep(files):
    """The sections of musl's copyright that cover a maths file the Windows build compiles."""
    ours = [f"src/math/{name}.c" for name in MUSL_MATHS]
    return any(fnmatch.fnmatchcase(path, pattern) for pattern in files for path in ours)


def build(system="Linux"):
    juce_v = version("juce-modules-source")
    vst = (VST3_SDK / "pluginterfaces" / "vst" / "vsttypes.h").read_text()
    vst_v = re.search(r'kVstVersionString\s+"VST ([0-9.]+)"', vst).group(1)

    # (name, package, holder, licence, the copyright's Markdown)
    png = ("libpng", "libpng16-16", "Glenn Randers-Pehrson, Cosmin Truta and the PNG Reference Library authors", "PNG Reference Library License version 2")
    jpeg = ("libjpeg-turbo", "libjpeg62-turbo", "the libjpeg-turbo project and the Independent JPEG Group", "IJG License, BSD 3-clause and zlib licences")
    if system == "Windows":
        # libpng and libjpeg-turbo are built from the same Debian source packages as the Linux
        # libraries, and musl's maths functions from Debian's musl source (scripts/windows-deps.sh;
        # its notices are those of Debian's musl package); zlib, the C runtime, winpthreads and
        # GCC's runtime libraries come with Debian's MinGW-w64 packages. All are linked into each
        # module.
        linked_libs = [
            png, jpeg,
            ("musl maths functions", "musl", "Rich Felker and the musl authors, Arm Limited and Sun Microsystems (exp, log, pow, "
             "sin, cos and their kin)", "MIT licence and a permissive licence"),
            ("zlib", "libz-mingw-w64", "Jean-loup Gailly and Mark Adler", "zlib licence"),
            ("MinGW-w64 runtime", "mingw-w64-x86-64-dev", "the mingw-w64 project (the C runtime start-up and support code and the winpthreads threads library)",
             "Zope Public License 2.1, MIT and other permissive licences"),
            ("GCC runtime libraries", "gcc-mingw-w64-x86-64-posix-runtime", "the Free Software Foundation (libstdc++ and libgcc)",
             "GNU GPL version 3 or later with the GCC Runtime Library Exception 3.1"),
        ]
        xlibs = []
    else:
        linked_libs = [
            png, jpeg,
            ("zlib", "zlib1g", "Jean-loup Gailly and Mark Adler", "zlib licence"),
            ("FreeType", "libfreetype6", "The FreeType Project (David Turner, Robert Wilhelm, Werner Lemberg)", "FreeType License"),
            ("Brotli decoder", "libbrotli1", "the Brotli authors (loaded with FreeType)", "MIT licence"),
            ("ALSA library", "libasound2", "Jaroslav Kysela, Abramo Bagnara, Takashi Iwai and others (used by the standalone application)", "GNU LGPL 2.1 or later"),
        ]
        # The X libraries JUCE opens by name at run time (`strings` on a built plug-in lists them);
        # libXrender is not among them in this build.
        xlibs = [("libX11", "libx11-6"), ("libXext", "libxext6"), ("libXcursor", "libxcursor1"), ("libXinerama", "libxinerama1"),
                 ("libXrandr", "libxrandr2"), ("libXss", "libxss1")]

    def copyright_of(pkg):
        if pkg == "mingw-w64-x86-64-dev":
            return copyright_markdown(pkg, mingw_keep)
        if pkg.startswith("gcc-mingw-w64"):
            return gcc_runtime_markdown(pkg)
        if pkg == "musl":
            return copyright_markdown(pkg, musl_keep)
        return copyright_markdown(pkg)

    md = []
    md.append(f"This product is built with the JUCE framework {juce_v} by Raw Material Software Ltd, used under the GNU General "
              "Public License version 3; its juce_core, juce_events, juce_audio_basics and juce_audio_devices modules are under "
              "the ISC licence. It is built from the copy of JUCE packaged by Debian (juce-modules-source).")
    changed = patched_juce_files(system)
    if changed:
        # The GPL asks that modified files say so.
        # Plain text: the help viewer has no inline code, so backticks would show as they are.
        reasons = [PATCH_REASONS[p.name] for p in juce_patches(system) if p.name in PATCH_REASONS]
        md.append("This build changes JUCE's " + ", ".join(changed) + " (modules folder), "
                  "with the patches in the source's cmake folder: " + "; ".join(reasons) + ".")
    md.append("This product also includes the following software:")
    items = [f"- VST 3 SDK {vst_v}, the copy inside JUCE {juce_v}, Steinberg Media Technologies GmbH: Steinberg VST3 License "
             "or GNU GPL version 3; its base library under the BSD 3-clause licence",
             "- PreSonus Plug-In Extensions, inside JUCE, PreSonus Software Ltd: public domain"]
    items += [f"- {name} {version(pkg)}, {holder}: {lic}" for name, pkg, holder, lic in linked_libs]
    if xlibs:
        items.append("- X Window System client libraries, loaded at run time from the system: "
                     + ", ".join(f"{n} {version(p)}" for n, p in xlibs) + ", the X.Org Foundation and others: MIT and X11 licences")
    md.append("\n".join(items))
    md.append("The copyright notices and licence texts follow, as the Debian packages of this build give them.")

    sections = [(f"JUCE {juce_v}", copyright_markdown("juce-modules-source", juce_keep)),
                (f"VST 3 SDK {vst_v}", vst3_markdown())]
    sections += [(f"{name} {version(pkg)}", copyright_of(pkg)) for name, pkg, _, _ in linked_libs]
    sections += [(f"{name} {version(pkg)}", copyright_markdown(pkg)) for name, pkg in xlibs]
    # Level 2, like the About page's own "Third-party notices": one section per component.
    for heading, body in sections:
        md.append("## " + heading)
        md += body
    if system == "Windows":
        md = with_cited_texts(md)
    return "\n\n".join(md).rstrip() + "\n"


def main(argv):
    status = 0
    for system in SYSTEMS:
        out = OUT_DIR / f"{system}.md"
        text = build(system)
        if "--check" in argv:
            current = out.read_text(encoding="utf-8") if out.exists() else ""
            if current != text:
                print(out, "is out of date: run", Path(__file__).relative_to(ROOT))
                status = 1
            else:
                print(out, "is current")
            continue
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text, encoding="utf-8")
        print(out, out.stat().st_size, "bytes")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
