/*
 * Keeps one appearance setting for the whole process, a neon switch and a palette name, in step
 * with a small XML file that others may write too. setNeon writes the file and then calls the
 * listeners; a one-second timer, running while there are listeners, reloads the file when its
 * modification time differs from fileTime. Recording that time on loading and after a successful
 * save ties the two paths together.
 */
#include "ov_ui/Appearance.h"

#include <ov_platform/UserData.h>

namespace ov::ui::appearance
{

namespace
{
const char* const rootTag = "OV_APPEARANCE";
const char* const knownPalettes[] = {"Orvane"};

bool isKnownPalette (const juce::String& name)
{
    for (auto* known : knownPalettes)
        if (name == known)
            return true;
    return false;
}
} // namespace

Prefs::~Prefs()
{
    stopTimer();
}

std::shared_ptr<Prefs> Prefs::getShared()
{
    static juce::SpinLock lock;
    // Weak, so the object goes with its last holder and the next call reads the file afresh. The
    // lock covers load() too, so two first callers cannot each create one.
    static std::weak_ptr<Prefs> current;

    const juce::SpinLock::ScopedLockType guard (lock);
    if (auto live = current.lock())
        return live;

    auto created = std::make_shared<Prefs>();
    created->load();
    current = created;
    return created;
}

juce::File Prefs::appearanceFile()
{
    const auto base = ov::platform::userDataFolder();
    if (base == juce::File())
        return {};
    return base.getChildFile ("Orvane Audio").getChildFile ("appearance.xml");
}

juce::int64 Prefs::modificationTimeOf (const juce::File& file)
{
    return file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() : 0;
}

void Prefs::load()
{
    // Defaults go in first, so each early return below leaves them in place: a missing or
    // oversized file resets the settings.
    neon = true;
    palette = "Orvane";

    const auto file = appearanceFile();
    if (!file.existsAsFile())
    {
        fileTime = 0;
        return;
    }

    // Taken before parsing, so a write that lands during the read can still show as a change at
    // the next poll.
    fileTime = file.getLastModificationTime().toMilliseconds();
    if (fileTime == 0)
        return;

    // Any program may write this file; an oversized one is not worth parsing on every change.
    if (file.getSize() > maxFileBytes)
        return;

    if (auto xml = juce::parseXML (file); xml != nullptr && xml->hasTagName (rootTag))
    {
        neon = xml->getBoolAttribute ("neon", true);
        const auto name = xml->getStringAttribute ("palette", "Orvane");
        palette = isKnownPalette (name) ? name : juce::String ("Orvane");
    }
}

void Prefs::setNeon (bool on)
{
    // A failed write may be retried with the same value.
    if (on == neon && lastSaveOk)
        return;

    neon = on;

    juce::XmlElement element (rootTag);
    element.setAttribute ("version", 1);
    element.setAttribute ("neon", on ? 1 : 0);
    element.setAttribute ("palette", palette);

    // Without a per-user folder the choice holds for this session only.
    const auto file = appearanceFile();
    lastSaveOk = false;
    if (file != juce::File())
    {
        file.getParentDirectory().createDirectory();
        lastSaveOk = element.writeTo (file);
    }
    // Our own write must not look like an outside change to the next poll.
    if (lastSaveOk)
        fileTime = modificationTimeOf (file);

    listeners.call ([] (Listener& l) { l.appearanceChanged(); });
}

void Prefs::addListener (Listener* listener)
{
    listeners.add (listener);
    if (!isTimerRunning())
        startTimer (1000);
}

void Prefs::removeListener (Listener* listener)
{
    listeners.remove (listener);
    if (listeners.isEmpty())
        stopTimer();
}

void Prefs::timerCallback()
{
    // Polling goes on after a failed write, so outside changes are still adopted.
    const auto t = modificationTimeOf (appearanceFile());
    // Unequal rather than newer: a restored older file counts as a change, and so does a deleted
    // one, whose time is 0.
    if (t == fileTime)
        return;

    const bool oldNeon = neon;
    const auto oldPalette = palette;
    load();
    if (neon != oldNeon || palette != oldPalette)
        listeners.call ([] (Listener& l) { l.appearanceChanged(); });
}

} // namespace ov::ui::appearance
