#include <ov_help/HelpPanel.h>
#include <ov_help/LinkOpener.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#if JUCE_LINUX
// A link reaches the opener as one argument, untouched: nothing in it is run by a shell. The panel's
// own default handler must take the same road.
TEST (LinkOpener, LinkIsOneArgumentWithNoShellBetween)
{
    const auto dir = juce::File::createTempFile ("opener");
    ASSERT_TRUE (dir.createDirectory());
    const auto record = dir.getChildFile ("args.txt");
    const auto marker = dir.getChildFile ("ran");
    const auto fake = dir.getChildFile ("xdg-open");
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".part\"\n"
                                       "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));

    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", (dir.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // No spaces, so the panel's link rule lets it through; ${IFS} stands in for them in a shell.
    const juce::String link = "https://orvane.example/a?b=1&c=$(touch${IFS}" + marker.getFullPathName() + ")`touch${IFS}"
                              + marker.getFullPathName() + "`;echo";
    struct Way
    {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        { "openLinkWithSystem", [&] { ov::help::openLinkWithSystem (link); } },
        { "a panel's default handler", [&] { ov::help::HelpPanel().handleLink (link); } },
    };
    for (auto& way : ways)
    {
        record.deleteFile();
        way.open();
        // The stub is a process of its own: wait for its whole record, up to a bound only a hang
        // reaches on a loaded machine.
        const auto expected = "1\n" + link + "\n";
        for (int i = 0; i < 400 && record.loadFileAsString() != expected; ++i)
            juce::Thread::sleep (50);

        ASSERT_TRUE (record.existsAsFile()) << way.name;
        EXPECT_EQ (record.loadFileAsString(), expected) << way.name;
        EXPECT_FALSE (marker.exists()) << way.name;
    }
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    dir.deleteRecursively();
}
#endif
