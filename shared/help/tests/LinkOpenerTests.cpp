#include <ov_help/LinkOpener.h>

#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_LINUX
// A link reaches the opener as one argument, untouched: nothing in it is run by a shell.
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

    const juce::String link = "https://orvane.example/a?b=1&c=$(touch " + marker.getFullPathName() + ")`touch "
                              + marker.getFullPathName() + "`;echo";
    ov::help::openLinkWithSystem (link);

    for (int i = 0; i < 100 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (50);
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE (record.existsAsFile()) << fake.getFullPathName();
    EXPECT_EQ (record.loadFileAsString(), "1\n" + link + "\n");
    EXPECT_FALSE (marker.exists());
    dir.deleteRecursively();
}
#endif
