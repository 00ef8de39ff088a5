// A host opening and closing the editor of each plug-in that has its own, in a real window
// (under Xvfb and a window manager), as a user does while the plug-in plays.

#include "HostHarness.h"

#include <ov_test_env.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if JUCE_WINDOWS
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h> // last in its unity unit: its macros reach no other file
#else
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace ov::hosttest
{
namespace
{
// The plug-in's module has its own JUCE, whose assertions go to its own log: stderr. The test
// reads what the process wrote there while the editor lived. (On Windows JUCE logs through
// OutputDebugString instead, which this does not see.)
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

// The editor opens at its size while the plug-in plays and paints its window; closing it and
// then the plug-in leaves no window behind and logs no assertion.
TEST_P (HostEditor, OpensAndClosesInAWindowWhilePlaying)
{
    if (!ov::testing::canOpenWindows())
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
            // Painted: the screen shows more than one colour where the editor is (an unpainted
            // window is one flat fill).
            const auto painted = [&]
            {
                const auto shot = ov::testing::grabScreen (ov::testing::shownArea (*editor));
                if (!shot.isValid())
                    return false;
                const auto first = shot.getPixelAt (0, 0);
                for (int y = 0; y < shot.getHeight(); y += 3)
                    for (int x = 0; x < shot.getWidth(); x += 3)
                        if (shot.getPixelAt (x, y) != first)
                            return true;
                return false;
            };
            EXPECT_TRUE (ov::testing::pumpUntil (painted))
                << "the editor's window shows no painting";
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

// The plug-in's editor in an opaque window of the host, as a host's wrapper holds it, shown
// with its frame on the screen where nothing moves or covers it, the pointer away from it.
struct EditorOnScreen
{
    explicit EditorOnScreen (juce::AudioPluginInstance& instance)
        : editor (instance.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window = std::make_unique<ov::testing::HostWindow> (*editor);
        ov::testing::parkPointer();
        ov::testing::addToDesktopWithTitleBar (*window);
    }

    ~EditorOnScreen()
    {
        window.reset();
        editor.reset();
        ov::testing::pumpMessages (50);
    }

    /** What the screen shows of the editor once it has painted and two grabs in a row agree,
        or its latest grab when it keeps moving at rest (the compressor's meters do); invalid
        when it never shows. */
    juce::Image settled() const
    {
        // Painted: more than one colour (an unpainted window is one flat fill).
        const auto painted = [] (const juce::Image& shot)
        {
            for (int y = 0; y < shot.getHeight(); y += 3)
                for (int x = 0; x < shot.getWidth(); x += 3)
                    if (shot.getPixelAt (x, y) != shot.getPixelAt (0, 0))
                        return true;
            return false;
        };
        juce::Image shot;
        if (!ov::testing::pumpUntil (
                [&]
                {
                    shot = ov::testing::grabScreen (ov::testing::shownArea (*window));
                    return shot.isValid() && painted (shot);
                }))
            return {};
        for (int round = 0; round < 30; ++round)
        {
            ov::testing::pumpMessages (60);
            const auto previous = shot;
            shot = ov::testing::grabScreen (ov::testing::shownArea (*window));
            if (ov::testing::pixelsChanged (previous, shot) == 0)
                break;
        }
        return shot;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<ov::testing::HostWindow> window;
};

// With audio flowing, the editor changes on the screen by itself: what its meters and displays
// repaint reaches the screen with no move or uncover of the window asking for a paint. (JUCE's
// Windows windows flush their repaints on the vertical blank, which Wine, remote sessions and
// some virtual machines never report.)
TEST_P (HostEditor, ChangesOnScreenByItselfWhilePlaying)
{
    if (!ov::testing::canOpenWindows())
        GTEST_SKIP() << "no display";
    const auto& row = *GetParam();
    juce::String error;
    auto instance = createInstance (row.bundle, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);
    {
        const EditorOnScreen shown (*instance);
        ASSERT_NE (shown.editor, nullptr);
        const auto before = shown.settled();
        ASSERT_TRUE (before.isValid()) << "the editor never showed on the screen";
        const auto signal = noise (bufferChannels (*instance), 512);
        juce::AudioBuffer<float> audio (signal.getNumChannels(), signal.getNumSamples());
        juce::MidiBuffer midi;
        // About a second of rounds and a half as much again; a still screen runs them all.
        const int changed = ov::testing::waitForChangeOnScreen (
            *shown.window, before, 100, 75,
            [&]
            {
                for (int c = 0; c < signal.getNumChannels(); ++c)
                    audio.copyFrom (c, 0, signal, c, 0, signal.getNumSamples());
                instance->processBlock (audio, midi);
            });
        EXPECT_GT (changed, 100)
            << "what the editor painted while playing never reached the screen";
        ov::testing::saveScreenshot (
            ov::testing::grabScreen (ov::testing::shownArea (*shown.window)),
            "host-editor-playing-" + row.key);
    }
    instance->releaseResources();
}

// A click on the editor's Help button opens the Help panel over the editor, and the screen shows
// it without the window being moved or uncovered.
TEST_P (HostEditor, HelpOpenedByAClickShowsOnScreen)
{
    if (!ov::testing::canOpenWindows())
        GTEST_SKIP() << "no display";
    const auto& row = *GetParam();
    juce::String error;
    auto instance = createInstance (row.bundle, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);
    {
        const EditorOnScreen shown (*instance);
        ASSERT_NE (shown.editor, nullptr);
        ov::testing::focusWindow (*shown.window);
        const auto before = shown.settled();
        ASSERT_TRUE (before.isValid()) << "the editor never showed on the screen";
        ov::testing::click (ov::testing::shownArea (*shown.editor).getPosition() + row.helpButton);
        ov::testing::parkPointer();
        // The panel covers the editor: far more than a button's highlight changes.
        const int third = before.getWidth() * before.getHeight() / 3;
        const int changed = ov::testing::waitForChangeOnScreen (*shown.window, before, third, 75);
        EXPECT_GT (changed, third) << "the Help panel did not show on the screen";
        ov::testing::saveScreenshot (
            ov::testing::grabScreen (ov::testing::shownArea (*shown.window)),
            "host-editor-help-" + row.key);
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Family, HostEditor, ::testing::ValuesIn (editorRows()), rowKey);

// A Standalone app running as a user starts it, with the environment of this process (and a
// HOME of its own when `home` is given, which on Windows decides nothing); ended with this object.
class StartedApp
{
public:
    StartedApp (const juce::File& app, const juce::File& home = {})
    {
#if JUCE_WINDOWS
        juce::ignoreUnused (home);
        STARTUPINFOW startup{};
        startup.cb = sizeof (startup);
        const auto quoted = "\"" + app.getFullPathName() + "\"";
        std::wstring commandLine (quoted.toWideCharPointer()); // CreateProcessW may write into it
        PROCESS_INFORMATION info{};
        if (CreateProcessW (app.getFullPathName().toWideCharPointer(), commandLine.data(), nullptr,
                            nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        {
            CloseHandle (info.hThread);
            process = info.hProcess;
            id = (int) info.dwProcessId;
        }
#else
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e)
            if (home == juce::File() || std::strncmp (*e, "HOME=", 5) != 0)
                variables.emplace_back (*e);
        if (home != juce::File())
            variables.push_back ("HOME=" + home.getFullPathName().toStdString());
        std::vector<char*> envp;
        for (auto& v : variables)
            envp.push_back (v.data());
        envp.push_back (nullptr);
        const auto file = app.getFullPathName().toStdString();
        char* argv[] = {const_cast<char*> (file.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawn (&pid, file.c_str(), nullptr, nullptr, argv, envp.data()) == 0)
            id = (int) pid;
#endif
    }

    ~StartedApp()
    {
#if JUCE_WINDOWS
        if (process != nullptr)
        {
            TerminateProcess (process, 1);
            WaitForSingleObject (process, INFINITE);
            CloseHandle (process);
        }
#else
        if (id != 0)
        {
            ::kill ((pid_t) id, SIGKILL);
            ::waitpid ((pid_t) id, nullptr, 0);
        }
#endif
    }

    StartedApp (const StartedApp&) = delete;
    StartedApp& operator= (const StartedApp&) = delete;

    /** The process id; 0 when the app did not start. */
    int processId() const
    {
        return id;
    }

private:
    int id = 0;
#if JUCE_WINDOWS
    HANDLE process = nullptr;
#endif
};

// The product name, which titles the app's window and names its settings.
juce::String productName (const juce::File& app)
{
    return app.getFileNameWithoutExtension();
}

// The app's window once it shows (0 when it never does).
ov::testing::NativeWindow waitForAppWindow (const StartedApp& started, const juce::File& app)
{
    ov::testing::NativeWindow window = 0;
    if (started.processId() == 0)
        return 0;
    ov::testing::pumpUntil (
        [&]
        {
            window = ov::testing::findProgramWindow (started.processId(), productName (app));
            return window != 0;
        },
        20000); // a slow start, under load
    return window;
}

// Painted: JUCE sets the window's bounds once more at its first paint.
bool waitUntilPainted (ov::testing::NativeWindow window)
{
    return ov::testing::pumpUntil (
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
}

// Each plug-in's Standalone app, started as a user starts it: its editor has one size, so its
// window has too. Asked for another size (as a drag on the window's edge asks the window
// manager, or another program asks on Windows), it keeps its own; its size hints (on Windows:
// a window without a sizing border) say so.
TEST (Standalone, WindowsKeepTheEditorsSize)
{
    if (!ov::testing::canOpenWindows())
        GTEST_SKIP() << "no display";
    const auto apps = juce::StringArray::fromTokens (OV_STANDALONE_APPS, "|", "");
    for (const auto& path : apps)
    {
        const juce::File app (path);
        const auto title = productName (app);
        SCOPED_TRACE (title);
        const StartedApp started (app);
        ASSERT_NE (started.processId(), 0) << "cannot start " << path;
        const auto window = waitForAppWindow (started, app);
        EXPECT_NE (window, 0u) << "no window";
        if (window == 0)
            continue;
        EXPECT_TRUE (waitUntilPainted (window)) << "never painted";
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
}

// The app's settings file, where it reads its window's last place: in `home` where HOME decides
// the per-user folder, else in the user's own application-data folder, which no variable moves
// (so a test puts back what was there).
juce::File standaloneSettingsFile (const juce::File& app, const juce::File& home)
{
    juce::PropertiesFile::Options options;
    options.applicationName = productName (app);
    options.filenameSuffix = ".settings";
    if constexpr (ov::testing::homeDecidesUserFolder)
        options.folderName = home.getChildFile (".config").getFullPathName();
    return options.getDefaultFile();
}

// Keeps what a file holds (or that there is none, nor its folder) and puts it back at the end of
// a scope.
class KeptFile
{
public:
    explicit KeptFile (const juce::File& f)
        : file (f)
        , existed (f.existsAsFile())
        , folderExisted (f.getParentDirectory().isDirectory())
    {
        if (existed)
            file.loadFileAsData (content);
    }

    ~KeptFile()
    {
        if (existed)
            file.replaceWithData (content.getData(), content.getSize());
        else
            file.deleteFile();
        if (!folderExisted)
            file.getParentDirectory().deleteRecursively();
    }

private:
    juce::File file;
    bool existed, folderExisted;
    juce::MemoryBlock content;
};

// Where a Standalone app's window shows once it has painted, started in a home of its own whose
// settings hold this window position (none when `saved` is null); empty when it never showed.
juce::Rectangle<int> standaloneWindowArea (const juce::File& app, const juce::File& home,
                                           const juce::Point<int>* saved)
{
    home.getChildFile (".config").createDirectory();
    const auto settingsFile = standaloneSettingsFile (app, home);
    const KeptFile kept (settingsFile);
    settingsFile.deleteFile();
    if (saved != nullptr)
    {
        EXPECT_TRUE (settingsFile.getParentDirectory().createDirectory());
        juce::PropertiesFile settings (settingsFile, {});
        settings.setValue ("windowX", saved->x);
        settings.setValue ("windowY", saved->y);
        EXPECT_TRUE (settings.save());
    }
    const StartedApp started (app, home);
    if (started.processId() == 0)
    {
        ADD_FAILURE() << "cannot start " << app.getFullPathName();
        return {};
    }
    const auto window = waitForAppWindow (started, app);
    if (window == 0)
        return {};
    // Painted: the window has had its bounds set for the last time as it opened.
    waitUntilPainted (window);
    return ov::testing::programWindowArea (window);
}

// Each Standalone app opens wholly on the screen: centred in the screen's user area when nothing
// is saved, where the user last left it when that is on the screen, and pulled back onto it when
// the saved place lies off it (another screen since, a smaller one).
TEST (Standalone, WindowsOpenOnTheScreen)
{
    if (!ov::testing::canOpenWindows())
        GTEST_SKIP() << "no display";
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const juce::Point<int> savedPlaces[] = {{100, 80}, {4000, 3000}, {-2500, -1500}};
    const auto apps = juce::StringArray::fromTokens (OV_STANDALONE_APPS, "|", "");
    const juce::TemporaryFile homes;
    for (int i = 0; i < apps.size(); ++i)
    {
        const juce::File app (apps[i]);
        SCOPED_TRACE (productName (app));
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
