#pragma once

// The bar across the top of every editor: bypass switch, Help and Settings buttons, a slot for
// the preset box and a side slot. The header paints nothing of its own; a halo layer behind it
// in the editor glows around lit controls while the glow preference is on.

#include "ov_ui/Appearance.h"
#include "ov_ui/Keyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace ov::ui
{

class SettingsPanel;

/** Settings (kind 0, a gear) or Help (kind 1, "?"); lit while its panel is open. */
class HeaderIconButton : public juce::Button
{
public:
    HeaderIconButton (const juce::String& name, int kind);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int kind;
};

/** The "BYPASS" switch; its toggle state on means bypassed. */
class BypassSwitch : public juce::Button
{
public:
    explicit BypassSwitch (const juce::String& name);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** The 36 x 18 track inside a switch of these bounds. */
    static juce::Rectangle<int> trackBounds (juce::Rectangle<int> bounds);
};

class Header : public juce::Component, public appearance::Prefs::Listener, private juce::Timer
{
public:
    Header();
    ~Header() override;

    enum Slot
    {
        presetSlotIndex = 0,
        sideSlotIndex = 1
    };

    std::function<void()> onSettingsClicked;
    std::function<void()> onHelpClicked;

    /** Width kept free at the left for the editor's title; set it, then call resized(). */
    int leftInset = 0;
    /** The same width under the name some editors use. */
    int& leftReserve = leftInset;
    int sideSlotWidth = 0;

    void setPresetBox (juce::Component* component);
    void setSideComponent (juce::Component* component, int width);
    /** Slot 0 is the preset box, slot 1 the side slot (with its width when given). */
    void setSlot (int slot, juce::Component* component, int width = -1);

    /** Recomputes the lit areas and repaints the halo when they changed. */
    void refreshHalo();
    /** Keeps the halo layer in the header's parent, directly behind the header. */
    void placeHaloLayer();

    /** The lit areas in header coordinates: lit Settings / Help buttons, the bypass track when on.
     */
    std::vector<juce::Rectangle<int>> computeLitRects() const;

    void resized() override;
    void moved() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void appearanceChanged() override;
    /** A click on a header control that cannot take the keyboard passes it up to the editor. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return passKeyboardUp (*this);
    }

    class HaloLayer : public juce::Component
    {
    public:
        explicit HaloLayer (Header& owner);
        void paint (juce::Graphics&) override;

    private:
        Header& owner;
    };

    juce::Component* getPresetBox() const { return presetSlot.getComponent(); }
    juce::Component* getSideComponent() const { return sideSlot.getComponent(); }
    HaloLayer& getHaloLayer() { return halo; }
    const std::vector<juce::Rectangle<int>>& getLitRects() const { return litRects; }

private:
    void timerCallback() override;
    void paintHalo (juce::Graphics&);
    void updateTimer();

    juce::Component::SafePointer<juce::Component> presetSlot, sideSlot;

public:
    HeaderIconButton settingsButton{"Settings", 0};
    HeaderIconButton helpButton{"Help", 1};
    BypassSwitch bypassButton{"Bypass"};

private:
    HaloLayer halo{*this};
    std::vector<juce::Rectangle<int>> litRects;
    std::shared_ptr<appearance::Prefs> prefs;
    KeyboardHome keyboardHome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};

/** Makes the button toggle the panel: show it in front with the focus and light the button, or
    hide it and call its onClose; the panel's onClose unlights the button. Weak references: once
    the header or the panel is gone a click does nothing. */
void bindSettingsPanel (Header& header, SettingsPanel& panel, juce::Button& settingsButton);

} // namespace ov::ui
