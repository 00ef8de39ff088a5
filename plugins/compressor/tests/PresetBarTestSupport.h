#pragma once

// The editor on an empty preset folder with a trash of its own, and its message boxes caught.

#include "EditorTestSupport.h"

#include "presets/PresetStore.h"
#include "presets/UserPresetStore.h"

#include <string>
#include <vector>

namespace ovc::testing
{
struct CaughtBox
{
    juce::String title, message;
    juce::StringArray buttons;
    std::function<void (int)> done;
};

/** The editor on an empty preset folder, with a trash of its own and every message box caught. */
struct PresetFixture : EditorFixture
{
    PresetFixture()
    {
        clearFolder();
        realMessageBoxes = editor->showMessageBox;
        editor->showMessageBox =
            [this] (const juce::MessageBoxOptions& o, std::function<void (int)> done)
        {
            CaughtBox box{o.getTitle(), o.getMessage(), {}, std::move (done)};
            for (int i = 0; i < o.getNumButtons(); ++i)
                box.buttons.add (o.getButtonText (i));
            boxes.push_back (std::move (box));
        };
    }
    ~PresetFixture() { clearFolder(); }

    void clearFolder()
    {
        std::error_code ec;
        fs::remove_all (ovc::userPresetFolder(), ec);
        fs::create_directories (ovc::userPresetFolder(), ec);
    }

    fs::path fileOf (const std::string& name) const
    {
        return ovc::userPresetFolder() / (name + ".ovpreset");
    }

    void writePreset (const std::string& name, const ovc::PresetValues& values = {})
    {
        writeAll (fileOf (name), ovc::presetToXml (values));
    }

    juce::String currentId() const { return processor->getCurrentPreset().first; }

    /** Every parameter's normalised value. */
    std::vector<float> allValues() const
    {
        std::vector<float> v;
        for (auto* p : processor->getParameters())
            v.push_back (p->getValue());
        return v;
    }

    TempFolder dataHome;
    ScopedEnv xdg{"XDG_DATA_HOME", dataHome.path.string()};
    fs::path trashFiles = dataHome.path / "Trash" / "files";
    std::vector<CaughtBox> boxes;
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)>
        realMessageBoxes;
};

} // namespace ovc::testing
