"""Tests of make_notices.py: copyright files in, the Markdown the help viewer shows out."""

import shutil
import unittest

import make_notices as mn

DEP5 = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: demo
Comment: This is the Debian package of demo.
 .
 The format was defined by Phil Katz.

Files: *
Copyright: 1995-2013 Jean-loup Gailly and
           Mark Adler
           2009 Someone Else <someone@example.org>
License: BSD-3-clause

Files: contrib/*
Copyright: n/a
License: public-domain
 Placed in the PUBLIC DOMAIN by its author.

Files: debian/*
Copyright: 2020 A Packager
License: GPL-2+

License: BSD-3-clause
 Redistribution and use are permitted provided that:
   * Redistributions of source code must retain the above
     copyright notice.
   * Neither the name of the project may be used.
 THIS SOFTWARE IS PROVIDED "AS IS". See <https://example.org/licence>.
 .
 1. The origin must not be
    misrepresented.
 2. This notice may not be removed.

License: GPL-2+
 Only the packaging uses this.
"""

PLAIN = """\
This package was downloaded from
https://xorg.freedesktop.org/releases/individual/lib/

Copyright (C) 2003 Jamey Sharp
Copyright \u00a9 2009 Red Hat, Inc.
All rights reserved.

Permission is hereby granted, see the documenta-
tion at http://example.org/doc.

		----------------------------------------

The Debian packaging infrastructure is independently authored.

Debian license: whatever.
"""


class CopyrightFiles(unittest.TestCase):
    def test_machine_readable_file_groups_notices_by_licence(self):
        md = "\n\n".join(mn.dep5_markdown(DEP5))
        self.assertEqual(md, "\n\n".join([
            "The format was defined by Phil Katz.",
            "**BSD 3-clause licence**",
            "- Copyright 1995-2013 Jean-loup Gailly and Mark Adler\n"
            "- Copyright 2009 Someone Else [someone@example.org](mailto:someone@example.org)",
            "Redistribution and use are permitted provided that:",
            "- Redistributions of source code must retain the above copyright notice.\n"
            "- Neither the name of the project may be used.",
            "THIS SOFTWARE IS PROVIDED \"AS IS\". See [https://example.org/licence](https://example.org/licence).",
            "1. The origin must not be misrepresented.\n"
            "2. This notice may not be removed.",
            "**Public domain**",
            "Placed in the PUBLIC DOMAIN by its author.",
        ]))
        # No field names, no packaging, nothing the viewer would print as markup.
        for absent in ("Files:", "License:", "Copyright:", "debian", "A Packager", "<", " * "):
            self.assertNotIn(absent, md)

    def test_free_form_file_keeps_notices_apart_and_drops_the_packaging(self):
        md = "\n\n".join(mn.plain_markdown(PLAIN))
        self.assertEqual(md, "\n\n".join([
            "Copyright (C) 2003 Jamey Sharp",
            "Copyright \u00a9 2009 Red Hat, Inc. All rights reserved.",
            "Permission is hereby granted, see the documentation at "
            "[http://example.org/doc](http://example.org/doc).",
        ]))


class Layout(unittest.TestCase):
    def blocks(self, text):
        return mn.blocks(mn.paragraphs_of_lines(text.splitlines()))

    def test_underlined_and_lettered_titles_become_bold(self):
        self.assertEqual(self.blocks("Introduction\n============\n\n0. Definitions\n--------------\n\n"
                                     "a) Proprietary Steinberg VST3 License\nThe SDK may not be distributed."),
                         ["**Introduction**", "**0. Definitions**", "**a) Proprietary Steinberg VST3 License**",
                          "The SDK may not be distributed."])

    def test_short_lines_are_a_list_of_names(self):
        self.assertEqual(self.blocks("    Simon-Pierre Cadieux\n    Eric S. Raymond\n    Gilles Vollant"),
                         ["- Simon-Pierre Cadieux\n- Eric S. Raymond\n- Gilles Vollant"])

    def test_items_keep_their_numbers_and_letters(self):
        self.assertEqual(self.blocks("(1) If any part is distributed,\nthe README goes with it.\n(2) Credit us.\n"
                                     "  o We don't promise\n    anything.\n(c) 1999 Willem van Schaik"),
                         ["1. If any part is distributed, the README goes with it.\n2. Credit us.\n"
                          "- We don't promise anything.",
                          "(c) 1999 Willem van Schaik"])

    def test_text_cannot_open_markup(self):
        self.assertEqual(mn.inline("see [1] and **this**"), "see (1) and *this*")
        self.assertEqual(mn.safe_start("# not a heading"), "\u2014 # not a heading")
        self.assertEqual(mn.inline("at www.freetype.org."), "at [www.freetype.org](https://www.freetype.org).")


@unittest.skipUnless(shutil.which("dpkg-query") and mn.VST3_SDK.is_dir(), "needs the Debian packages of the build")
class Generation(unittest.TestCase):
    def test_the_same_packages_give_the_same_file(self):
        first = mn.build()
        self.assertEqual(first, mn.build())
        for heading in ("## JUCE ", "## VST 3 SDK ", "## zlib ", "## libX11 ", "## libXss "):
            self.assertIn("\n" + heading, first)
        # The help viewer has no inline code: our own lead text names files without backticks.
        lead = first.split("\n## ")[0]
        self.assertIn("juce_VST3Common.h", lead)
        self.assertNotIn("`", lead)
        # The MinGW-only patch is not applied to this build.
        self.assertNotIn("juce_JPEGLoader.cpp", lead)

    def test_each_system_lists_what_its_build_links(self):
        linux, windows = mn.build("Linux"), mn.build("Windows")
        self.assertEqual(linux, mn.build())
        self.assertEqual(windows, mn.build("Windows"))
        headings = [line[3:] for line in windows.splitlines() if line.startswith("## ")]
        for component in ("JUCE ", "VST 3 SDK ", "libpng ", "libjpeg-turbo ", "musl maths functions ", "zlib ",
                          "MinGW-w64 runtime ", "GCC runtime libraries "):
            self.assertEqual(sum(h.startswith(component) for h in headings), 1, component)
        # Then the full texts the copyright files cite: a Windows machine has no
        # /usr/share/common-licenses, so the notices carry them and name no path of Debian's.
        self.assertEqual(headings[8:], ["Apache License, version 2.0", "GNU General Public License, version 2",
                                        "GNU General Public License, version 3"])
        self.assertNotIn("/usr/", windows)
        self.assertIn("/usr/share/common-licenses/GPL-3", linux)
        for title, words in (("Apache License, version 2.0", "END OF TERMS AND CONDITIONS"),
                             ("GNU General Public License, version 2", "NO WARRANTY"),
                             ("GNU General Public License, version 3", "Revised Versions of this License")):
            self.assertIn(f"The complete text of the {title} is in the section \u201c{title}\u201d", windows)
            self.assertIn(words, windows.split("\n## " + title + "\n")[1].split("\n## ")[0])
        lead = windows.split("\n## ")[0]
        for present in ("juce_JPEGLoader.cpp", "juce_VST3Common.h", "winpthreads", "libstdc++", "libgcc"):
            self.assertIn(present, lead)
        for absent in ("FreeType", "Brotli", "ALSA", "libX", "X Window", "`"):
            self.assertNotIn(absent, lead)
        # Only the runtime parts of the MinGW-w64 and GCC copyright files: no header, profiler
        # or test notices, none of GCC's other languages' libraries.
        mingw = windows.split("\n## MinGW-w64 runtime")[1].split("\n## ")[0]
        gcc = windows.split("\n## GCC runtime libraries")[1]
        self.assertIn("Zope Public License 2.1", mingw)
        self.assertIn("Lockless", mingw)
        for absent in ("Vizzini", "CodeWeavers", "Cygwin", "Pthreads-win32", "Copyright public-domain"):
            self.assertNotIn(absent, mingw)
        # Only the parts of musl's copyright file that cover the maths files each module links:
        # Arm's exp and log, Sun's sine and cosine, no regex, gamma or crypt notices.
        musl = windows.split("\n## musl maths functions")[1].split("\n## ")[0]
        for present in ("Rich Felker", "Arm Limited", "Sun Microsystems"):
            self.assertIn(present, musl)
        for absent in ("BSD-2-clause", "Solar Designer", "Kevin Bortis", "ISC"):
            self.assertNotIn(absent, musl)
        self.assertIn("**GCC Runtime Library Exception**", gcc)
        self.assertIn("libstdc++-v3", gcc)
        for absent in ("libquadmath/", "Phobos", "libbacktrace", "LLVM", "Debian packaging"):
            self.assertNotIn(absent, gcc)

    def test_committed_files_are_current(self):
        for system in mn.SYSTEMS:
            committed = (mn.OUT_DIR / f"{system}.md").read_text(encoding="utf-8")
            self.assertEqual(committed, mn.build(system), f"run make_notices.py: {system}.md is out of date")


if __name__ == "__main__":
    unittest.main()
