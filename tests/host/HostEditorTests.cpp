// A host opening and closing the editor of each plug-in that has its own, in a real window
// (under Xvfb and a window manager), as a user does while the plug-in plays.

#include "HostHarness.h"

#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ov::hosttest
{
namespace
{
// The plug-in's module has its own JUCE, whose assertions go to its own log: stderr. The test
// reads what the process wrote there while the editor lived.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        file = std::tmpfile();
        if (file != nullptr)
            ::dup2 (::fileno (file), 2);
    }

    ~StderrCapture() { finish(); }

    juce::String finish()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            ::dup2 (saved, 2);
            ::close (saved);
            saved = -1;
            if (file != nullptr)
            {
                std::rewind (file);
                char buffer[4096];
                size_t n;
                while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
                    text += juce::String::fromUTF8 (buffer, (int) n);
                std::fclose (file);
                file = nullptr;
            }
        }
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
    juce::String text;
};

std::vector<const PluginRow*> editorRows()
{
    std::vector<const PluginRow*> rows;
    for (auto& row : pluginRows())
        if (row.editorSize != juce::Point<int>())
            rows.push_back (&row);
    return rows;
}

class HostEditor : public ::testing::TestWithParam<const PluginRow*>
{
};

// The editor opens at its size while the plug-in plays; closing it and then the plug-in leaves
// no window behind and logs no assertion.
TEST_P (HostEditor, OpensAndClosesInAWindowWhilePlaying)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    const auto& row = *GetParam();
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    juce::String error;
    auto instance = createInstance (row.bundle, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio = noise (bufferChannels (*instance), 512);
    juce::MidiBuffer midi;

    juce::String log;
    {
        StderrCapture capture;
        // Twice: the second time finds what the first one left behind, if anything.
        for (int round = 0; round < 2; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            EXPECT_TRUE (ov::testing::pumpUntil ([&] { return editor->isShowing(); }));
            for (int i = 0; i < 20; ++i)
            {
                instance->processBlock (audio, midi);
                ov::testing::pumpMessages (15);
            }
            EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), row.editorSize);
            EXPECT_EQ (instance->getActiveEditor(), editor.get());
            if (round == 0)
                ov::testing::saveScreenshot (
                    ov::testing::grabScreen (ov::testing::shownArea (*editor)),
                    "host-editor-" + row.key);
            editor.reset();
            ov::testing::pumpMessages (50);
            EXPECT_EQ (instance->getActiveEditor(), nullptr);
        }
        instance->releaseResources();
        instance.reset();
        ov::testing::pumpMessages (100);
        log = capture.finish();
    }
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    std::cerr << log;
    EXPECT_FALSE (log.contains ("JUCE Assertion failure")) << log;
    EXPECT_FALSE (log.contains ("Leaked objects detected")) << log;
}

INSTANTIATE_TEST_SUITE_P (Family, HostEditor, ::testing::ValuesIn (editorRows()), rowKey);

// Each plug-in's Standalone app, started as a user starts it: its editor has one size, so its
// window has too. Asked for another size (as a drag on the window's edge asks the window
// manager), it keeps its own; its size hints say so.
TEST (Standalone, WindowsKeepTheEditorsSize)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    const auto apps = juce::StringArray::fromTokens (OV_STANDALONE_APPS, "|", "");
    for (const auto& path : apps)
    {
        const juce::File app (path);
        const auto title = app.getFileName(); // the product name, which titles the window
        SCOPED_TRACE (title);
        const auto file = app.getFullPathName().toStdString();
        char* argv[] = {const_cast<char*> (file.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, file.c_str(), nullptr, nullptr, argv, environ), 0);

        ov::testing::NativeWindow window = 0;
        ov::testing::pumpUntil (
            [&]
            {
                window = ov::testing::findProgramWindow ((int) pid, title);
                return window != 0;
            },
            20000); // a slow start, under load
        EXPECT_NE (window, 0u) << "no window";
        if (window != 0)
        {
            // Painted: JUCE sets the window's bounds once more at its first paint.
            const auto painted = [&]
            {
                const auto shot =
                    ov::testing::grabScreen (ov::testing::programWindowArea (window).reduced (60));
                for (int y = 0; y < shot.getHeight(); y += 7)
                    for (int x = 0; x < shot.getWidth(); x += 7)
                        if (shot.getPixelAt (x, y) != juce::Colours::black)
                            return true;
                return false;
            };
            EXPECT_TRUE (ov::testing::pumpUntil (painted)) << "never painted";
            // The app holds its hints once its window has its size.
            const auto held = [&]
            {
                const auto limits = ov::testing::sizeLimits (window);
                const auto area = ov::testing::programWindowArea (window);
                const juce::Point<int> size (area.getWidth(), area.getHeight());
                return limits.first == size && limits.second == size;
            };
            EXPECT_TRUE (ov::testing::pumpUntil (held)) << "no fixed size in the size hints";
            const auto before = ov::testing::programWindowArea (window);
            EXPECT_TRUE (ov::testing::requestSize (window, {1198, 772}));
            const auto after = ov::testing::programWindowArea (window);
            EXPECT_EQ (after.getWidth(), before.getWidth());
            EXPECT_EQ (after.getHeight(), before.getHeight());
            EXPECT_TRUE (held());
            // What the move uncovered is painted once two grabs in a row agree.
            juce::Image previous, shot;
            ov::testing::pumpUntil (
                [&]
                {
                    ov::testing::pumpMessages (60);
                    previous = shot;
                    shot = ov::testing::grabScreen (after);
                    for (int y = 0; y < shot.getHeight(); ++y)
                        for (int x = 0; x < shot.getWidth(); ++x)
                            if (!previous.isValid() ||
                                shot.getPixelAt (x, y) != previous.getPixelAt (x, y))
                                return false;
                    return true;
                });
            ov::testing::saveScreenshot (shot, "standalone-" + title.replaceCharacter (' ', '-'));
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}
// Where a Standalone app's window shows once it has painted, started in a home of its own whose
// settings hold this window position (none when `saved` is null); empty when it never showed.
juce::Rectangle<int> standaloneWindowArea (const juce::File& app, const juce::File& home,
                                           const juce::Point<int>* saved)
{
    home.getChildFile (".config").createDirectory();
    if (saved != nullptr)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = app.getFileName(); // the product name, as the app names it
        options.filenameSuffix = ".settings";
        options.folderName = home.getChildFile (".config").getFullPathName();
        juce::PropertiesFile settings (options);
        settings.setValue ("windowX", saved->x);
        settings.setValue ("windowY", saved->y);
        EXPECT_TRUE (settings.save());
    }
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "HOME=", 5) != 0)
            variables.emplace_back (*e);
    variables.push_back ("HOME=" + home.getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back (v.data());
    envp.push_back (nullptr);

    const auto file = app.getFullPathName().toStdString();
    char* argv[] = {const_cast<char*> (file.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn (&pid, file.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
    {
        ADD_FAILURE() << "cannot start " << file;
        return {};
    }
    ov::testing::NativeWindow window = 0;
    ov::testing::pumpUntil (
        [&]
        {
            window = ov::testing::findProgramWindow ((int) pid, app.getFileName());
            return window != 0;
        },
        20000); // a slow start, under load
    juce::Rectangle<int> area;
    if (window != 0)
    {
        // Painted: the window has had its bounds set for the last time as it opened.
        ov::testing::pumpUntil (
            [&]
            {
                const auto shot =
                    ov::testing::grabScreen (ov::testing::programWindowArea (window).reduced (60));
                for (int y = 0; y < shot.getHeight(); y += 7)
                    for (int x = 0; x < shot.getWidth(); x += 7)
                        if (shot.getPixelAt (x, y) != juce::Colours::black)
                            return true;
                return false;
            });
        area = ov::testing::programWindowArea (window);
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    return area;
}

// Each Standalone app opens wholly on the screen: centred in the screen's user area when nothing
// is saved, where the user last left it when that is on the screen, and pulled back onto it when
// the saved place lies off it (another screen since, a smaller one).
TEST (Standalone, WindowsOpenOnTheScreen)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const juce::Point<int> savedPlaces[] = {{100, 80}, {4000, 3000}, {-2500, -1500}};
    const auto apps = juce::StringArray::fromTokens (OV_STANDALONE_APPS, "|", "");
    const juce::TemporaryFile homes;
    for (int i = 0; i < apps.size(); ++i)
    {
        const juce::File app (apps[i]);
        SCOPED_TRACE (app.getFileName());
        const auto fresh = standaloneWindowArea (
            app, homes.getFile().getChildFile ("fresh" + juce::String (i)), nullptr);
        ASSERT_FALSE (fresh.isEmpty()) << "no window";
        EXPECT_TRUE (userArea.contains (fresh))
            << fresh.toString() << " in " << userArea.toString();
        EXPECT_LE (std::abs (fresh.getCentreX() - userArea.getCentreX()), 1) << fresh.toString();
        EXPECT_LE (std::abs (fresh.getCentreY() - userArea.getCentreY()), 1) << fresh.toString();

        const auto& saved = savedPlaces[(size_t) i % std::size (savedPlaces)];
        SCOPED_TRACE ("saved at " + saved.toString());
        const auto again = standaloneWindowArea (
            app, homes.getFile().getChildFile ("saved" + juce::String (i)), &saved);
        ASSERT_FALSE (again.isEmpty()) << "no window";
        EXPECT_EQ (again.getWidth(), fresh.getWidth());
        EXPECT_EQ (again.getHeight(), fresh.getHeight());
        EXPECT_TRUE (userArea.contains (again))
            << again.toString() << " in " << userArea.toString();
        if (userArea.contains (
                juce::Rectangle<int> (saved.x, saved.y, fresh.getWidth(), fresh.getHeight())))
        {
            EXPECT_EQ (again.getPosition(), saved);
        }
    }
    homes.getFile().deleteRecursively();
}
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostEditor);
} // namespace
} // namespace ov::hosttest
