/*
 * Runs Prefs against its real file on disk: each test starts with the company folder cleared,
 * writes or removes the file, then loads, sets or polls and compares the fields with the file.
 * Prefs keeps the file's modification time in fileTime, so the helper that writes from outside
 * gives every rewrite its own stamp. Polling is done by calling timerCallback() directly, so no
 * test waits for a timer. The listener's call counts matter as much as the values, because a poll
 * that finds nothing new must stay silent.
 */
#include "ov_ui/Appearance.h"

#include <gtest/gtest.h>

using ov::ui::appearance::Prefs;

namespace
{
struct CountingListener : Prefs::Listener
{
    void appearanceChanged() override { ++calls; }
    int calls = 0;
};

juce::File companyFolder()
{
    // Derived from the file's own path, so the tests clear and block whatever folder Prefs really
    // uses.
    return Prefs::appearanceFile().getParentDirectory();
}

// Writes the file as another plug-in would, with a modification time distinct from any before.
void writeOutside (const juce::String& text)
{
    // Static, so it advances by 2 s over the whole run: the first write is dated 98 s before the
    // clock, the next 96 s. Rewrites made within the same millisecond still differ in time.
    static juce::int64 stamp = juce::Time::currentTimeMillis() - 100000;
    companyFolder().createDirectory();
    // A failed ASSERT leaves only this helper, not the calling test; the macro also requires the
    // function to return void.
    ASSERT_TRUE (Prefs::appearanceFile().replaceWithText (text));
    stamp += 2000;
    Prefs::appearanceFile().setLastModificationTime (juce::Time (stamp));
}

juce::String appearanceXml (const juce::String& attributes)
{
    // The attributes go in verbatim, so callers supply the quotes themselves.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OV_APPEARANCE " + attributes + "/>\n";
}

class AppearanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the path whether a folder or a plain file stands there;
        // FailedWriteStillFollowsTheFileAndRetries puts a file in its place. TearDown and the
        // table loops call this too, so no case sees the file of the one before.
        companyFolder().deleteRecursively();
        companyFolder().deleteFile();
    }
    void TearDown() override { SetUp(); }
};
} // namespace

TEST_F (AppearanceTest, FirstChangeWritesTheFileAndTellsListenersOnce)
{
    Prefs prefs;
    prefs.load();
    EXPECT_TRUE (prefs.neon);
    // Zero stands for no file seen.
    EXPECT_EQ (prefs.fileTime, 0);

    CountingListener listener;
    prefs.addListener (&listener);
    // The timer follows the listeners: the first one added starts it and removing the last one
    // stops it.
    EXPECT_TRUE (prefs.isTimerRunning());
    prefs.setNeon (false);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_TRUE (prefs.lastSaveOk);

    auto xml = juce::parseXML (Prefs::appearanceFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("OV_APPEARANCE"));
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeValue (0), "1");
    EXPECT_EQ (xml->getAttributeName (1), "neon");
    EXPECT_EQ (xml->getAttributeValue (1), "0");
    EXPECT_EQ (xml->getAttributeName (2), "palette");
    EXPECT_EQ (xml->getAttributeValue (2), "Orvane");
    // After a save the remembered time is that of the file just written, so comparing the two
    // shows no outside change.
    EXPECT_EQ (prefs.fileTime, Prefs::appearanceFile().getLastModificationTime().toMilliseconds());

    // The same value again writes nothing and tells nobody.
    Prefs::appearanceFile().deleteFile();
    // The file was deleted first so that a write would show as its return. The last save
    // succeeded, so unlike after a failed one there is nothing to retry.
    prefs.setNeon (false);
    EXPECT_FALSE (Prefs::appearanceFile().exists());
    EXPECT_EQ (listener.calls, 1);

    prefs.removeListener (&listener);
    EXPECT_FALSE (prefs.isTimerRunning());
}

TEST_F (AppearanceTest, FileContentsReadAsJuceBooleansWithDefaults)
{
    struct Case
    {
        const char* content; // nullptr: no file
        bool neon;
    };
    // A missing neon attribute means on, but an empty one means off. Leading space and letter case
    // do not matter, as " Y" shows.
    const Case cases[] = {
        {nullptr, true},
        {"neon=\"false\" palette=\"Orvane\"", false},
        {"neon=\"no\"", false},
        {"neon=\"0\"", false},
        {"neon=\"\"", false},
        {"neon=\"true\"", true},
        {"neon=\"1\"", true},
        {"neon=\"yes\"", true},
        {"neon=\" Y\"", true},
        {"palette=\"Orvane\"", true},
        {"neon=\"0\" palette=\"Midnight\"", false},
        {"neon=\"0\" palette=\"orvane\"", false},
    };
    for (const auto& c : cases)
    {
        SetUp();
        if (c.content != nullptr)
            writeOutside (appearanceXml (c.content));
        Prefs prefs;
        prefs.load();
        EXPECT_EQ (prefs.neon, c.neon) << (c.content ? c.content : "(no file)");
        // An unknown palette name, or a known one in the wrong case, falls back to Orvane without
        // losing the neon value beside it.
        EXPECT_EQ (prefs.palette, "Orvane");
    }
}

TEST_F (AppearanceTest, MalformedForeignAndOversizedFilesGiveDefaultsButRememberTheirTime)
{
    // The padding alone is as long as the limit, so the XML in front of it takes the file over.
    const juce::String padding = juce::String::repeatedString (" ", (int) Prefs::maxFileBytes);
    const juce::String cases[] = {
        "this is not xml <",
        "<?xml version=\"1.0\"?>\n<OTHER neon=\"0\"/>",
        "",
        // A valid file that is too large to be worth parsing on every change.
        "<?xml version=\"1.0\"?>\n<OV_APPEARANCE neon=\"0\" palette=\"Orvane\"/>" + padding,
    };
    for (const auto& content : cases)
    {
        SetUp();
        writeOutside (content);
        Prefs prefs;
        prefs.load();
        // Two of the cases carry neon="0", so true here proves that their contents were refused,
        // not read.
        EXPECT_TRUE (prefs.neon) << content.substring (0, 40);
        EXPECT_EQ (prefs.palette, "Orvane");
        EXPECT_EQ (prefs.fileTime,
                   Prefs::appearanceFile().getLastModificationTime().toMilliseconds());
        EXPECT_NE (prefs.fileTime, 0);
    }
}

TEST_F (AppearanceTest, ChangesWrittenByOneInstanceReachAnotherThatPolls)
{
    // Two separate objects stand for two plug-ins and share nothing but the file; getShared()
    // would hand out the same object twice.
    Prefs writer, reader;
    writer.load();
    reader.load();
    CountingListener heard;
    reader.addListener (&heard);

    writer.setNeon (false);
    reader.timerCallback();
    EXPECT_FALSE (reader.neon);
    EXPECT_EQ (heard.calls, 1);

    // A rewrite that changes nothing updates the remembered time and tells nobody.
    writeOutside (appearanceXml ("version=\"1\" neon=\"0\" palette=\"Orvane\""));
    // The stamp differs from the writer's save but the values are equal, so only fileTime may
    // move.
    reader.timerCallback();
    EXPECT_EQ (heard.calls, 1);
    EXPECT_EQ (reader.fileTime, Prefs::appearanceFile().getLastModificationTime().toMilliseconds());
    reader.timerCallback();
    EXPECT_EQ (heard.calls, 1);

    // Deleting the file resets the choice to on.
    Prefs::appearanceFile().deleteFile();
    reader.timerCallback();
    EXPECT_TRUE (reader.neon);
    EXPECT_EQ (heard.calls, 2);
    reader.removeListener (&heard);
}

// A failed write must neither stop the module from following the file nor block a retry.
TEST_F (AppearanceTest, FailedWriteStillFollowsTheFileAndRetries)
{
    Prefs prefs;
    prefs.load();
    CountingListener listener;
    prefs.addListener (&listener);

    // A plain file where the company folder should be makes every write fail (also as root).
    ASSERT_TRUE (companyFolder().replaceWithText ("blocking"));
    prefs.setNeon (false);
    EXPECT_FALSE (prefs.lastSaveOk);
    EXPECT_FALSE (prefs.neon);
    // Nothing reached the disk, so there is no time to remember, yet the new value holds in memory
    // and the listener hears of it.
    EXPECT_EQ (prefs.fileTime, 0);
    EXPECT_EQ (listener.calls, 1);

    // Nothing changed on disk: the in-memory choice holds.
    prefs.timerCallback();
    EXPECT_FALSE (prefs.neon);

    // Repeating the same value writes again once the folder can be made.
    companyFolder().deleteFile();
    prefs.setNeon (false);
    EXPECT_TRUE (prefs.lastSaveOk);
    EXPECT_TRUE (Prefs::appearanceFile().existsAsFile());
    // The retry notifies again although the value is the same.
    EXPECT_EQ (listener.calls, 2);

    // After another failure, a change written by another plug-in is still adopted.
    companyFolder().deleteRecursively();
    ASSERT_TRUE (companyFolder().replaceWithText ("blocking"));
    prefs.setNeon (true);
    EXPECT_FALSE (prefs.lastSaveOk);
    companyFolder().deleteFile();
    writeOutside (appearanceXml ("version=\"1\" neon=\"0\" palette=\"Orvane\""));
    prefs.timerCallback();
    EXPECT_FALSE (prefs.neon);
    // One call each for the failed change to off, its retry, the failed change to on and the value
    // adopted from outside.
    EXPECT_EQ (listener.calls, 4);
    prefs.removeListener (&listener);
}

TEST_F (AppearanceTest, SharedInstanceLivesWhileHeldAndRereadsAfterRelease)
{
    auto a = Prefs::getShared();
    auto b = Prefs::getShared();
    EXPECT_EQ (a.get(), b.get());

    CountingListener one, two;
    a->addListener (&one);
    a->addListener (&two);
    a->removeListener (&one);
    EXPECT_TRUE (a->isTimerRunning());
    a->removeListener (&two);

    // A weak pointer watches the object without holding it, so expiry proves that getShared()
    // keeps no owner of its own.
    std::weak_ptr<Prefs> old = a;
    a.reset();
    b.reset();
    EXPECT_TRUE (old.expired());

    writeOutside (appearanceXml ("version=\"1\" neon=\"0\" palette=\"Orvane\""));
    auto c = Prefs::getShared();
    // No load() is called here: the new shared object has read the file by the time it is handed
    // out.
    EXPECT_FALSE (c->neon);
}
