/*
 * Runs the editor's presets: the bar, its label and menu, stepping, loading, saving and deleting.
 * The processor holds the current preset as an id string, which parses either to an index into the
 * factory table or to a user preset's name; the label, menu and stepping all start from that id. A
 * load writes its values between beginSettingsUpdate and publishSettings, then markPresetClean
 * stores the values that later edits are measured against. checkPresetEdited compares the live
 * parameters with that reference and stands aside while presetLoading is set. User presets need
 * presetStore, which may be null; factory presets work without it.
 */
#include "editor/PluginEditor.h"

#include "ParameterIds.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetNames.h"
#include "presets/PresetParameters.h"

#include <ov_platform/RecycleBin.h>
#include <ov_ui/Menus.h>

//==============================================================================
OrvaneCompressorEditor::PresetBar::PresetBar()
{
    setTitle ("Presets");
}

void OrvaneCompressorEditor::PresetBar::resized()
{
    // The two buttons and their gaps come off first and the name gets the rest: 200 px wide gives
    // 30 + 6 + 128 + 6 + 30. At 40 px, previous takes 30, next the last 10, and the name is left
    // with no width.
    auto r = getLocalBounds();
    prevButton.setBounds (r.removeFromLeft (std::min (30, r.getWidth())));
    nextButton.setBounds (r.removeFromRight (std::min (30, r.getWidth())));
    r.removeFromLeft (std::min (6, r.getWidth()));
    r.removeFromRight (std::min (6, r.getWidth()));
    nameButton.setBounds (r);
}

//==============================================================================
void OrvaneCompressorEditor::refreshPresetLabel()
{
    const auto [id, edited] = processor.getCurrentPreset();
    // This text stays only when the id parses as neither kind, so a factory preset still shows its
    // name without a preset folder.
    juce::String text = presetStore != nullptr ? juce::String ("PRESETS")
                                               : juce::String (ovc::PresetStore::noFolderError);

    const auto utf8 = id.toStdString();
    int index = 0;
    std::string userName;
    // The table is indexed without a check here, so parseFactoryPresetId must accept only indices
    // inside it.
    if (ovc::parseFactoryPresetId (utf8, index))
        text = juce::String::fromUTF8 (ovc::factoryPresets[(size_t) index].name);
    else if (ovc::parseUserPresetId (utf8, userName))
        text = juce::String::fromUTF8 (userName.c_str());

    // With no current preset there is nothing to have departed from, so the plain text never gets
    // the mark.
    if (edited && id.isNotEmpty())
        text << " *";
    if (presetNameButton->getButtonText() != text)
        presetNameButton->setButtonText (text);
}

// A null entry still takes up a slot, as 0, so that each value keeps the same index as in the
// reference it is compared with. trackedParameters must not have more entries than the snapshot
// has slots.
ovc::PresetSnapshot OrvaneCompressorEditor::currentPresetValues() const
{
    ovc::PresetSnapshot s;
    for (auto* p : trackedParameters)
        s.values[s.count++] = p != nullptr ? p->getValue() : 0.0f;
    return s;
}

// Sets presetEdited when a live value differs from the reference; it never clears it, which is
// left to markPresetClean. A new publication replaces the reference first, so values that came in
// with it don't count as an edit.
void OrvaneCompressorEditor::checkPresetEdited()
{
    // Odd: an update is being published and the values may be half applied.
    const auto counter = processor.changeCounter.load();
    if ((counter & 1) != 0 || presetLoading.load())
        return;

    if (counter != presetReferenceCounter)
    {
        const auto published = processor.getPublishedSnapshot();
        if (published.changeCounter != counter)
            return; // a snapshot from another publication than the counter read
        // Both are stored together, and only once the snapshot is known to carry this counter;
        // storing the counter alone would pair it with an older reference and stop the next call
        // from trying again.
        presetReference = published;
        presetReferenceCounter = counter;
    }

    const auto current = currentPresetValues();
    for (size_t i = 0; i < std::size (current.values); ++i)
    {
        // Written so that a NaN on either side counts as a change.
        if (!(current.values[i] == presetReference.values[i]))
        {
            // The new values become the reference, so one change is flagged once: a move from 0.5
            // to 0.6 sets the flag now, and the next call compares 0.6 with 0.6. A NaN equals
            // nothing, so it is flagged on every call while it lasts.
            std::copy (std::begin (current.values), std::end (current.values),
                       std::begin (presetReference.values));
            presetEdited = true;
            return;
        }
    }
}

// Call this after the preset's values are in place or saved, since the reference is taken from the
// processor as it stands now.
void OrvaneCompressorEditor::markPresetClean (const juce::String& presetId)
{
    presetEdited = false;
    processor.snapshotPresetValues (presetReference);
    // Noting the counter makes the next checkPresetEdited use this reference as it is, rather than
    // fetch the published snapshot, until another update is counted.
    presetReferenceCounter = processor.changeCounter.load();
    processor.setCurrentPreset (presetId, false);
}

//==============================================================================
namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Each a complete host gesture, as a preset load writes every other parameter.
void writeAsGesture (juce::AudioProcessorValueTreeState& tree, const char* id, float normalised)
{
    // An id the tree doesn't know is skipped without a message.
    if (auto* p = tree.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }
}
} // namespace

std::vector<std::string> OrvaneCompressorEditor::listedUserPresets() const
{
    return presetStore != nullptr ? presetStore->listUserPresets() : std::vector<std::string>();
}

void OrvaneCompressorEditor::showWarning (const juce::String& title, const juce::String& message)
{
    showMessageBox (juce::MessageBoxOptions()
                        .withIconType (juce::MessageBoxIconType::WarningIcon)
                        .withTitle (title)
                        .withMessage (message)
                        .withButton ("OK")
                        .withAssociatedComponent (this),
                    {});
}

// Factory and user presets form one ring: factory indices first, then the user names in listed
// order. With 10 factory and 3 user presets, count is 13 and the second user preset has position
// 11.
void OrvaneCompressorEditor::stepPreset (int delta)
{
    // The folder is read again each time: presets added or removed outside show at once.
    const auto names = listedUserPresets();
    const int count = ovc::kNumFactoryPresets + (int) names.size();
    const auto id = processor.getCurrentPreset().first.toStdString();

    int position = 0;
    std::string userName;
    // Nothing is left to do in this branch, as the parse has already written the index to
    // position.
    if (ovc::parseFactoryPresetId (id, position))
    {
    }
    else if (ovc::parseUserPresetId (id, userName))
    {
        position = ovc::kNumFactoryPresets; // a preset removed outside the plug-in
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == userName)
                position = ovc::kNumFactoryPresets + (int) k;
    }
    else
    {
        // No preset: next starts at the first entry, previous at the last.
        position = delta <= 0 ? count : -1;
    }

    // The remainder of a negative number is negative in C++, hence the added count and second
    // remainder. With a count of 13, previous from 0 gives (-1 + 13) % 13 = 12, and next from 12
    // gives 0. With no preset, next gives -1 + 1 = 0 and previous 13 - 1 = 12. The count must not
    // be zero.
    const int next = ((position + delta) % count + count) % count;
    if (next >= ovc::kNumFactoryPresets)
        loadUserPreset (fromUtf8 (names[(size_t) (next - ovc::kNumFactoryPresets)]));
    else
        loadFactoryPreset (next);
}

// The file is read and parsed in full before any parameter is written, so a failed load leaves the
// sound, the current preset and the label as they were.
void OrvaneCompressorEditor::loadUserPreset (const juce::String& name)
{
    ovc::PresetValues values;
    std::string error;
    bool loaded = false;
    if (presetStore != nullptr)
    {
        std::string text;
        if (ovc::readTextFile (presetStore->pathFor (name.toStdString()), text))
            loaded = ovc::presetFromXml (text, values, error);
        else
            error = "Preset file is missing";
    }

    if (!loaded)
    {
        // The error is still empty when there is no store, or when the parser gave no reason; the
        // general text covers both.
        showWarning ("Preset", error.empty() ? juce::String ("Could not load that preset")
                                             : fromUtf8 (error));
        return;
    }

    applyUserPresetValues (values);
    markPresetClean (fromUtf8 (ovc::userPresetId (name.toStdString())));
    refreshPresetLabel();
}

void OrvaneCompressorEditor::applyUserPresetValues (const ovc::PresetValues& values)
{
    // Keeps checkPresetEdited from taking half-written values for an edit by the user.
    presetLoading = true;
    auto update = processor.beginSettingsUpdate();
    values.applyTo (processor.parameters);
    // Kept outside the parameter tree, so applyTo on the tree is not enough; the button is synced
    // once the new value is in.
    processor.optoLearn = values.optoLearn;
    syncLearnButton();
    // A learn running now would set a threshold over the one just loaded.
    writeAsGesture (processor.parameters, ovc::ids::autoThreshold, 0.0f);
    processor.publishSettings (update);
    presetLoading = false;
}

void OrvaneCompressorEditor::loadFactoryPreset (int index)
{
    // An index outside the table is ignored before anything is touched.
    if (index < 0 || index >= ovc::kNumFactoryPresets)
        return;
    presetLoading = true;
    auto update = processor.beginSettingsUpdate();
    ovc::applyFactoryPreset (processor.parameters, ovc::factoryPresets[(size_t) index]);
    processor.publishSettings (update);
    markPresetClean (fromUtf8 (ovc::factoryPresetId (index)));
    // Cleared only after markPresetClean has stored the new reference, so that no check in between
    // compares the new values with the old one.
    presetLoading = false;
    refreshPresetLabel();
}

// The counterpart of applyUserPresetValues: optoLearn is passed separately here too.
ovc::PresetValues OrvaneCompressorEditor::captureUserPresetValues() const
{
    return ovc::capturePresetValues (processor.parameters, processor.optoLearn.load());
}

//==============================================================================
juce::PopupMenu
OrvaneCompressorEditor::makePresetMenu (const std::vector<std::string>& userNames) const
{
    const auto id = processor.getCurrentPreset().first.toStdString();
    std::string currentUser;
    const bool isUser = ovc::parseUserPresetId (id, currentUser);
    int currentFactory = -1;
    if (!ovc::parseFactoryPresetId (id, currentFactory))
        currentFactory = -1;

    // Without a preset folder nothing can be saved or deleted.
    const bool store = presetStore != nullptr;
    juce::PopupMenu menu;
    menu.addItem (saveItemId, "Save...", store);
    menu.addItem (deleteItemId, "Delete", store && isUser);
    menu.addSeparator();
    menu.addSectionHeader ("FACTORY");
    for (int category = 0; category < ovc::kNumFactoryCategories; ++category)
    {
        juce::PopupMenu sub;
        bool holdsCurrent = false;
        for (int j = 0; j < ovc::kNumFactoryPresets; ++j)
        {
            if (ovc::factoryPresetCategory[(size_t) j] != category)
                continue;
            // The item id carries the index in the whole table, not the place within the category,
            // so handlePresetMenuResult gets the preset back by subtracting the base.
            sub.addItem (factoryItemBase + j,
                         juce::String::fromUTF8 (ovc::factoryPresets[(size_t) j].name), true,
                         j == currentFactory);
            holdsCurrent = holdsCurrent || j == currentFactory;
        }
        // Counted before the call below, where sub is moved from and could already be empty by the
        // time it was asked.
        const bool any = sub.getNumItems() > 0;
        // A category without presets is shown but disabled, and the one holding the current preset
        // is ticked, so it can be found without opening each submenu.
        menu.addSubMenu (juce::String::fromUTF8 (ovc::factoryCategoryNames[(size_t) category]),
                         std::move (sub), any, juce::Image(), holdsCurrent);
    }
    menu.addSeparator();
    menu.addSectionHeader ("USER");
    for (size_t k = 0; k < userNames.size(); ++k)
        menu.addItem (userItemBase + (int) k, fromUtf8 (userNames[k]), true,
                      isUser && userNames[k] == currentUser);
    return menu;
}

void OrvaneCompressorEditor::showPresetMenu()
{
    auto names = listedUserPresets();
    auto menu = makePresetMenu (names);
    // The names as listed now: the folder may change while the menu is open.
    ov::ui::showPopupMenu (std::move (menu), *presetNameButton, juce::PopupMenu::Options(),
                           [safe = juce::Component::SafePointer<OrvaneCompressorEditor> (this),
                            names = std::move (names)] (int result)
                           {
                               if (auto* editor = safe.getComponent())
                                   editor->handlePresetMenuResult (result, names);
                           });
}

// userNames must be the list the menu was built from, as the ids are offsets into it: userItemBase
// + 2 loads the third name. The id ranges must not overlap, since the first match wins. A result
// outside them all does nothing.
void OrvaneCompressorEditor::handlePresetMenuResult (int itemId,
                                                     const std::vector<std::string>& userNames)
{
    if (itemId == saveItemId)
        openSaveAsDialog();
    else if (itemId == deleteItemId)
        confirmDeletePreset();
    else if (itemId >= factoryItemBase && itemId < factoryItemBase + ovc::kNumFactoryPresets)
        loadFactoryPreset (itemId - factoryItemBase);
    else if (itemId >= userItemBase && itemId < userItemBase + (int) userNames.size())
        loadUserPreset (fromUtf8 (userNames[(size_t) (itemId - userItemBase)]));
}

//==============================================================================
void OrvaneCompressorEditor::openSaveAsDialog()
{
    if (presetStore == nullptr)
        return;
    const auto suggested =
        presetStore->suggestedName (processor.getCurrentPreset().first.toStdString());
    // The dialog is reused, so an error from an earlier attempt has to go.
    saveAsDialog.errorText.clear();
    saveAsDialog.nameEditor.setText (fromUtf8 (suggested), false);
    // Shown before it takes the keyboard, because JUCE gives focus only to a component that is
    // showing. The suggested name is then selected, so that typing replaces it.
    saveAsDialog.setVisible (true);
    saveAsDialog.toFront (false);
    saveAsDialog.takeKeyboard();
    saveAsDialog.nameEditor.selectAll();
    saveAsDialog.repaint();
}

// Returns an empty string on success, otherwise the message to show. The current preset and label
// change only once the file has been written.
juce::String OrvaneCompressorEditor::savePresetAs (const juce::String& typedName)
{
    if (presetStore == nullptr)
        return ovc::PresetStore::noFolderError;

    const auto values = captureUserPresetValues();
    const auto typed = typedName.toStdString();
    switch (ovc::checkPresetName (typed))
    {
        case ovc::kNameBlank:
            return "Name is blank";
        case ovc::kNameIllegal:
            return "That name has illegal characters";
        case ovc::kNameFactory:
            return "Factory presets can't be overwritten; choose another name";
        case ovc::kNameValid:
            break;
    }

    // Saving over one's own preset asks nothing: the old file goes to the trash.
    const auto name = ovc::trim (typed);
    std::string error;
    const bool saved = presetStore->exists (name) ? presetStore->overwrite (name, values, error)
                                                  : presetStore->create (name, values, error);
    if (!saved)
        return fromUtf8 (error);

    markPresetClean (fromUtf8 (ovc::userPresetId (name)));
    refreshPresetLabel();
    return {};
}

//==============================================================================
void OrvaneCompressorEditor::confirmDeletePreset()
{
    std::string name;
    // The menu enables Delete only for a user preset, but the current preset can change while the
    // menu is open, so it is checked again.
    if (!ovc::parseUserPresetId (processor.getCurrentPreset().first.toStdString(), name))
    {
        showWarning ("Preset", "Factory presets can't be deleted.");
        return;
    }

    // The name is captured by value, so the preset deleted is the one the question named, even if
    // another is loaded meanwhile. The editor may be gone by the time of the answer, hence the
    // SafePointer. A result other than 1 deletes nothing.
    showMessageBox (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("Delete preset")
            .withMessage ("Delete \"" + fromUtf8 (name) + "\"? It is moved to the " +
                          ov::platform::recycleBinName() + ".")
            .withButton ("Delete")
            .withButton ("Cancel")
            .withAssociatedComponent (this),
        [safe = juce::Component::SafePointer<OrvaneCompressorEditor> (this), name] (int result)
        {
            if (auto* editor = safe.getComponent(); editor != nullptr && result == 1)
                editor->deleteUserPreset (name);
        });
}

void OrvaneCompressorEditor::deleteUserPreset (const std::string& name)
{
    // Starts as the message for a missing store, because remove is then never called to supply
    // one.
    std::string error = ovc::PresetStore::noFolderError;
    if (presetStore == nullptr || !presetStore->remove (name, error))
    {
        showWarning ("Preset", fromUtf8 (error));
        return;
    }
    // Only the id is cleared: the parameters keep the deleted preset's values, and the label goes
    // back to its plain text.
    processor.setCurrentPreset ({}, false);
    refreshPresetLabel();
}
