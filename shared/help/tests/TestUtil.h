/*
 * Builds mouse events and saves component snapshots for the view tests. A dragged event has its
 * press 30 pixels left of the release; otherwise the two coincide.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::help::test
{
/** A left-button event at p in c, as a real press or release would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, dragged ? p.translated (-30.0f, 0.0f) : p, now, 1, dragged);
}

inline juce::File screenshotFolder()
{
    auto dir = juce::File (OV_BUILD_DIR).getChildFile ("screenshots");
    dir.createDirectory();
    return dir;
}

inline void saveSnapshot (juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    auto file = screenshotFolder().getChildFile (name + ".png");
    // A JUCE file stream writes at the end of an existing file, so an old picture must go first or
    // the new data would follow it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace ov::help::test
