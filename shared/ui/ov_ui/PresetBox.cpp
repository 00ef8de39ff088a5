/*
 * Shows the loaded preset in a header strip and turns clicks into calls on the preset manager.
 * Arrow clicks, menu choices, change messages and a 15 Hz timer lead to refresh(), which derives
 * the display text and edited flag that the name button, its tooltip and the painted dot use. Menu
 * items carry numeric ids that handleMenuResult() maps back to commands or list positions. Saving
 * and deleting share one dialog: a start method fills it in, its accept button runs dialog.action,
 * and the matching finish method either closes it or shows the refusal in it.
 */
#include "ov_ui/PresetBox.h"
#include "ov_ui/LookAndFeel.h"
#include "ov_ui/Menus.h"
#include "ov_ui/Sight.h"

#include <ov_platform/Open.h>
#include <ov_platform/RecycleBin.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ov::presets
{

using ovpreset::DeleteResult;
using ovpreset::NameError;
using ovpreset::SaveResult;

namespace
{
// Built with fromUTF8 because juce::String's plain char constructor expects ASCII.
const juce::String middleDot = juce::String::fromUTF8 (" \xc2\xb7 ");
const char* const hintText = "Click for presets: load, save, delete.";
const char* const editedHint =
    "Edited since this preset was loaded. Click for presets: load, save, delete.";

juce::String utf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str(), (int) s.size());
}
} // namespace

juce::String PresetHeader::saveResultText (SaveResult result, NameError nameError)
{
    switch (result)
    {
        case SaveResult::invalidName:
            // A refused save must not be worded as success.
            if (nameError == NameError::accepted)
                return "The preset could not be saved";
            return ovpreset::nameErrorText (nameError);
        case SaveResult::factoryName:
            return juce::String::fromUTF8 (
                "Factory presets can't be changed \xe2\x80\x94 pick a new name");
        case SaveResult::alreadyExists:
            return "A preset with that name already exists";
        case SaveResult::notFound:
            return "There is no preset with that name";
        case SaveResult::factoryReadOnly:
            return "Factory presets cannot be overwritten";
        case SaveResult::writeFailed:
            return "The preset could not be written";
        case SaveResult::recycleFailed:
            return "The old version could not be moved to the " + ov::platform::recycleBinName() +
                   ", so it was not overwritten";
        // finishSave deals with saved before it asks for a text, so this wording stands for a
        // value that no case above covers.
        case SaveResult::saved:
        default:
            return "Unknown preset save error";
    }
}

juce::String PresetHeader::deleteResultText (DeleteResult result)
{
    switch (result)
    {
        case DeleteResult::notFound:
            return "There is no preset with that name";
        case DeleteResult::factoryPreset:
            return "Factory presets cannot be deleted";
        case DeleteResult::removeFailed:
            return "The preset could not be deleted";
        // As with saving, finishDelete handles deleted itself and does not come here for it.
        case DeleteResult::deleted:
        default:
            return "Unknown preset delete error";
    }
}

void PresetHeader::openFolderInFileManager (const juce::File& folder)
{
    ov::platform::openFolder (folder);
}

//==============================================================================
PresetHeader::PresetHeader (PresetManager& m, juce::LookAndFeel& lf)
    : dialog (lf)
    , manager (m)
    , lookAndFeel (&lf)
{
    previousButton.getProperties().set ("dg.style", "arrow");
    previousButton.getProperties().set ("dg.dir", -1);
    // The arrows have no text, so the title is what accessibility clients read for them.
    previousButton.setTitle ("Previous preset");
    previousButton.setTooltip ("Previous preset");
    nextButton.getProperties().set ("dg.style", "arrow");
    nextButton.getProperties().set ("dg.dir", 1);
    nextButton.setTitle ("Next preset");
    nextButton.setTooltip ("Next preset");
    nameButton.getProperties().set ("dg.style", "preset");
    nameButton.setTitle ("Presets");

    // Refreshes straight away instead of waiting for a change message, which JUCE delivers
    // asynchronously.
    previousButton.onClick = [this]
    {
        manager.loadPreviousPreset();
        refresh();
    };
    nextButton.onClick = [this]
    {
        manager.loadNextPreset();
        refresh();
    };
    nameButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (nameButton);

    // The cancel callbacks of both the save and the delete dialog end up here.
    dialog.onDismiss = [this] { dialog.closeQuietly(); };
    openFolder = &PresetHeader::openFolderInFileManager;

    manager.addChangeListener (this);
    // The button has no width yet, so this first pass takes the full text; resized() decides again
    // whether it fits.
    refresh();
    startTimerHz (15);
}

PresetHeader::~PresetHeader()
{
    stopTimer();
    manager.removeChangeListener (this);
    // The constructor adds just the three buttons as children; the dialog sits in a parent chosen
    // elsewhere and is taken out of it here, before the members go.
    if (auto* parent = dialog.getParentComponent())
        parent->removeChildComponent (&dialog);
}

// Rebuilds the state the box shows, for example "USER · Warm Pad" for a user preset named Warm
// Pad. With no preset loaded, edited stays false whatever the manager reports.
void PresetHeader::refresh()
{
    const auto name = manager.getCurrentPresetName();
    if (name.isEmpty())
        displayText = "NO PRESET";
    else
        displayText =
            juce::String (manager.isFactoryName (name) ? "FACTORY" : "USER") + middleDot + name;
    edited = name.isNotEmpty() && manager.isEdited();
    nameButton.getProperties().set ("dg.edited", edited);
    // Has to follow the two assignments above, since it reads both displayText and edited.
    updateNameButton();
    // The edited dot is painted by this component, so it needs a repaint even when the button's
    // text stays the same.
    repaint();
}

// Chooses between the full text and the bare name by measuring the full text in the 13 px bold
// font. An unedited button 200 px wide leaves 200 - 46 = 154 px, so a text of 154.2 px, rounded up
// to 155, gives way to the name. A width of 0, before layout, counts as fitting, and "NO PRESET"
// is kept however narrow the box is. The bare name itself is not measured.
void PresetHeader::updateNameButton()
{
    const auto name = manager.getCurrentPresetName();
    const int width = nameButton.getWidth();
    // The edited dot takes the end of the name's box.
    const int room = width - 46 - (edited ? ov::ui::presetDotRoom : 0);
    const bool fits =
        width <= 0 ||
        room >= (int) std::ceil (ov::ui::sansFont (13.0f, true).getStringWidthFloat (displayText));
    nameOnly = !(fits || name.isEmpty());
    const auto text = nameOnly ? name : displayText;
    if (nameButton.getButtonText() != text)
        nameButton.setButtonText (text);

    juce::String tip = edited ? editedHint : hintText;
    // The shortened button has lost the FACTORY or USER prefix, so the tooltip carries the full
    // text.
    if (nameOnly)
        tip = displayText + ". " + tip;
    nameButton.setTooltip (tip);
}

void PresetHeader::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// Polls for edits, and refreshes just when the flag flips, which avoids a repaint on every tick.
// The condition must stay the same as the one in refresh(): if the two disagreed, each tick would
// refresh again.
void PresetHeader::timerCallback()
{
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
        return;
    manager.checkEdited();
    const bool nowEdited = manager.getCurrentPresetName().isNotEmpty() && manager.isEdited();
    if (nowEdited != edited)
        refresh();
}

// Called on resize and again before each dialog opens, because the parent can change size without
// this header doing so. Does nothing while the dialog has no parent.
void PresetHeader::fitDialogToParent()
{
    if (auto* parent = dialog.getParentComponent())
        dialog.setBounds (parent->getLocalBounds());
}

// At 300 px wide the arrows take 30 each and the name button gets 240 - 12 = 228. At 40 px the
// left arrow takes 30, the right one the remaining 10, and the name button's width is held at 0
// instead of going negative.
void PresetHeader::resized()
{
    auto r = getLocalBounds();
    previousButton.setBounds (r.removeFromLeft (std::min (30, r.getWidth())));
    nextButton.setBounds (r.removeFromRight (std::min (30, r.getWidth())));
    nameButton.setBounds (r.getX() + 6, r.getY(), std::max (r.getWidth() - 12, 0), r.getHeight());
    // Must come after setBounds, as the choice of text depends on the button's new width.
    updateNameButton();
    fitDialogToParent();
}

// Draws over the children because the name button would cover anything drawn in paint(). The dot
// is 7 px across, centred 30 px in from the button's right edge.
void PresetHeader::paintOverChildren (juce::Graphics& g)
{
    if (!edited)
        return;
    const auto b = nameButton.getBounds().toFloat();
    g.setColour (ov::ui::activePalette->amber);
    g.fillEllipse (b.getRight() - 33.5f, b.getCentreY() - 3.5f, 7.0f, 7.0f);
}

//==============================================================================
juce::PopupMenu PresetHeader::buildPresetMenu()
{
    // The rescan comes before the list is read, so the positions used as ids below belong to the
    // fresh list.
    manager.ensureScanned();
    // The menu always lists the folder as it is now.
    manager.library().rescan();
    const auto current = manager.getCurrentPresetName();
    const auto& library = manager.library();
    const auto& list = library.presets();

    juce::PopupMenu menu;
    // A preset's id is its list position plus 100, so position 7 becomes 107. That keeps presets
    // clear of the command ids 1 to 5, of 0 for a dismissed menu and of the negative ids of
    // skipped files.
    auto item = [&] (juce::PopupMenu& into, int i)
    {
        const auto name = utf8 (list[(size_t) i].name);
        into.addItem (i + 100, name, true, name == current);
    };

    menu.addSectionHeader ("FACTORY");
    // Collects each category once, in order of first appearance. Factory presets without a
    // category go straight into the menu, above the submenus.
    std::vector<std::string> categories;
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto& p = list[(size_t) i];
        if (!p.factory)
            continue;
        if (p.category.empty())
            item (menu, i);
        else if (std::find (categories.begin(), categories.end(), p.category) == categories.end())
            categories.push_back (p.category);
    }
    for (const auto& category : categories)
    {
        juce::PopupMenu sub;
        // Ticks the submenu's own entry too, so the category holding the loaded preset shows
        // without opening it.
        bool ticked = false;
        for (int i = 0; i < (int) list.size(); ++i)
        {
            const auto& p = list[(size_t) i];
            if (p.factory && p.category == category)
            {
                item (sub, i);
                ticked = ticked || utf8 (p.name) == current;
            }
        }
        menu.addSubMenu (utf8 (category), sub, true, nullptr, ticked);
    }

    menu.addSectionHeader ("USER");
    bool anyUser = false;
    for (int i = 0; i < (int) list.size(); ++i)
        if (!list[(size_t) i].factory)
        {
            item (menu, i);
            anyUser = true;
        }
    if (!anyUser)
        menu.addItem (5, "No user presets yet", false, false);

    const auto& skipped = library.skippedFiles();
    if (!skipped.empty())
    {
        juce::PopupMenu sub;
        // Ids run -1, -2 and so on, since JUCE reserves 0 for "nothing chosen". The entries are
        // disabled and serve as information.
        for (size_t k = 0; k < skipped.size(); ++k)
            sub.addItem (-(int) (k + 1),
                         utf8 (skipped[k].fileName) + ": " + utf8 (skipped[k].reason), false,
                         false);
        menu.addSubMenu ("Skipped files (" + juce::String ((int) skipped.size()) + ")", sub, true);
    }

    menu.addSeparator();
    menu.addItem (1, "Save...");
    menu.addItem (2, "Save As...");
    // A factory preset, no preset, or a name the manager does not know as a user preset gets the
    // greyed entry, which keeps the menu's layout the same.
    if (current.isNotEmpty() && !manager.isFactoryName (current) && manager.isUserPreset (current))
        menu.addItem (3, "Delete \"" + current + "\"...");
    else
        menu.addItem (3, "Delete...", false, false);
    menu.addItem (4, "Open Presets Folder");
    return menu;
}

// The header is the opener and the name button the target, so the menu lines up with the button.
// Capturing this is sound because the result runs only while the opener exists.
void PresetHeader::showPresetMenu()
{
    ov::ui::showPopupMenu (buildPresetMenu(), *this,
                           juce::PopupMenu::Options()
                               .withTargetComponent (&nameButton)
                               .withMinimumWidth (nameButton.getWidth())
                               .withStandardItemHeight (24),
                           [this] (int result) { handleMenuResult (result); });
}

// Results without a branch, such as 0, fall through and do nothing.
void PresetHeader::handleMenuResult (int result)
{
    if (result == 1)
        startSave (true);
    else if (result == 2)
        startSave (false);
    else if (result == 3)
        confirmDelete();
    else if (result == 4)
    {
        if (openFolder)
            openFolder (manager.options().presetFolder);
    }
    else if (result >= 100)
    {
        // Undoes the offset added in buildPresetMenu: 107 loads position 7.
        manager.loadPreset (result - 100);
        refresh();
    }
}

// The flag changes only the dialog's title; Save and Save As both suggest a name and finish
// through savePresetAs.
void PresetHeader::startSave (bool save)
{
    manager.ensureScanned();
    fitDialogToParent();
    dialog.flow = 0;
    ov::ui::ConfirmDialog::Style style;
    // Keeps the dialog open after the button is pressed, so a refused name can be corrected in
    // place; finishSave closes it on success.
    style.hideOnAccept = false;
    dialog.action = [this] { finishSave(); };
    dialog.showNamePrompt (
        save ? "Save preset" : "Save preset as",
        "Name this preset. Saving over one of your presets replaces it; the old version goes to "
        "the " + ov::platform::recycleBinName() + ".",
        manager.suggestedSaveName(), "Save", {},
        [this] (const juce::String&)
        {
            if (dialog.action)
                dialog.action();
        },
        [this]
        {
            if (dialog.onDismiss)
                dialog.onDismiss();
        },
        style);
}

void PresetHeader::finishSave()
{
    // Starts as accepted so that saveResultText can tell an invalidName result that came without a
    // specific reason.
    NameError nameError = NameError::accepted;
    const auto result = manager.savePresetAs (dialog.nameEditor.getText(), &nameError);
    if (result == SaveResult::saved)
    {
        dialog.closeQuietly();
        refresh();
        return;
    }
    dialog.showError (saveResultText (result, nameError));
}

void PresetHeader::confirmDelete()
{
    // Checked again although the menu greys the entry, because this method is public and the
    // loaded preset may have changed since the menu was built.
    const auto name = manager.getCurrentPresetName();
    if (name.isEmpty() || manager.isFactoryName (name))
        return;
    fitDialogToParent();
    dialog.flow = 2;
    ov::ui::ConfirmDialog::Style style;
    style.hideOnAccept = false;
    dialog.showConfirm (
        "Delete preset",
        "Delete \"" + name + "\"? It goes to the " + ov::platform::recycleBinName() +
            ", so it can be restored from there.",
        "Delete",
        [this]
        {
            if (dialog.action)
                dialog.action();
        },
        [this]
        {
            if (dialog.onDismiss)
                dialog.onDismiss();
        },
        style);
    // The accept callback reads dialog.action when it runs, so it finds this one. The name is
    // captured by value: the preset named in the question is the one deleted, even if another is
    // loaded meanwhile.
    dialog.action = [this, name] { finishDelete (name); };
}

// On refusal the dialog stays open and shows the reason, just as finishSave does.
void PresetHeader::finishDelete (const juce::String& name)
{
    const auto result = manager.deletePreset (name);
    if (result == DeleteResult::deleted)
    {
        dialog.closeQuietly();
        refresh();
        return;
    }
    dialog.showError (deleteResultText (result));
}

} // namespace ov::presets
