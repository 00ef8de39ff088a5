#include "editor/PluginEditor.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetNames.h"

//==============================================================================
OrvaneCompressorEditor::PresetBar::PresetBar()
{
    setTitle ("Presets");
}

void OrvaneCompressorEditor::PresetBar::resized()
{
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
    juce::String text = presetStore != nullptr ? juce::String ("PRESETS")
                                               : juce::String (ovc::PresetStore::noFolderError);

    const auto utf8 = id.toStdString();
    int index = 0;
    std::string userName;
    if (ovc::parseFactoryPresetId (utf8, index))
        text = juce::String::fromUTF8 (ovc::factoryPresets[(size_t) index].name);
    else if (ovc::parseUserPresetId (utf8, userName))
        text = juce::String::fromUTF8 (userName.c_str());

    if (edited && id.isNotEmpty())
        text << " *";
    if (presetNameButton->getButtonText() != text)
        presetNameButton->setButtonText (text);
}

ovc::PresetSnapshot OrvaneCompressorEditor::currentPresetValues() const
{
    ovc::PresetSnapshot s;
    for (auto* p : trackedParameters)
        s.values[s.count++] = p != nullptr ? p->getValue() : 0.0f;
    return s;
}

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
        presetReference = published;
        presetReferenceCounter = counter;
    }

    const auto current = currentPresetValues();
    for (size_t i = 0; i < std::size (current.values); ++i)
    {
        // Written so that a NaN on either side counts as a change.
        if (!(current.values[i] == presetReference.values[i]))
        {
            std::copy (std::begin (current.values), std::end (current.values),
                       std::begin (presetReference.values));
            presetEdited = true;
            return;
        }
    }
}

void OrvaneCompressorEditor::markPresetClean (const juce::String& presetId)
{
    presetEdited = false;
    processor.snapshotPresetValues (presetReference);
    presetReferenceCounter = processor.changeCounter.load();
    processor.setCurrentPreset (presetId, false);
}
