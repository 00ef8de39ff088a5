#pragma once

// The preset box in the editor's header: the loaded preset's name with an edited mark, previous
// and next arrows, and the preset menu with load, save, save as, delete and the preset folder.

#include "ov_ui/Dialogs.h"

#include <ov_presets/PresetManager.h>

#include <functional>

namespace ov::presets
{

class PresetHeader : public juce::Component, public juce::ChangeListener, private juce::Timer
{
public:
    PresetHeader (PresetManager& manager, juce::LookAndFeel& lookAndFeel);
    ~PresetHeader() override;

    /** Re-reads the loaded preset's name and edited state. */
    void refresh();

    juce::PopupMenu buildPresetMenu();
    void showPresetMenu();
    /** What the menu's result callback does with a result (0: dismissed). */
    void handleMenuResult (int result);

    void startSave (bool save);
    void finishSave();
    void confirmDelete();
    void finishDelete (const juce::String& name);

    /** The words shown for a refused save or delete. */
    static juce::String saveResultText (ovpreset::SaveResult result, ovpreset::NameError nameError);
    static juce::String deleteResultText (ovpreset::DeleteResult result);

    /** Opens the preset folder in the file manager; tests replace it. Does nothing for a folder
        that does not exist. */
    std::function<void (const juce::File&)> openFolder;
    static void openFolderInFileManager (const juce::File& folder);

    const juce::String& getDisplayText() const { return displayText; }
    bool isNameOnly() const { return nameOnly; }
    bool isEdited() const { return edited; }

    juce::TextButton previousButton, nextButton, nameButton;
    PresetDialog dialog;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** An arrow that greys out with the keyboard hands it up to the editor, not to its sibling. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }

private:
    void timerCallback() override;
    void updateNameButton();
    void fitDialogToParent();

    PresetManager& manager;
    juce::LookAndFeel* lookAndFeel;
    juce::String displayText{"NO PRESET"};
    bool nameOnly = false;
    bool edited = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetHeader)
};

} // namespace ov::presets
