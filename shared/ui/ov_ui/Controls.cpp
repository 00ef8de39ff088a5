/*
 * Turns numbers into display text and back, and builds three composite controls on that pair: a
 * knob with an editable value, a popup of gain faders and a settings overlay. A typed text goes
 * through parseValueText, then through setValueAsGesture into the slider, and the slider's
 * onValueChange writes the formatted value back into the field. The slider is therefore the one
 * source of truth, and the field is refilled from it even when the typed text was unreadable. Both
 * overlays compute their layout from their current size, and their resized and paint methods must
 * agree on it. They hide themselves before they call onClose.
 */
#include "ov_ui/Controls.h"
#include "ov_ui/LookAndFeel.h"

#include <charconv>
#include <cmath>

namespace ov::ui
{

namespace
{
// Shared by formatValue, the scale of IoPopup and parseValueText, so a negative text shown in a
// field can be edited and read back.
const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);

// True for the key pressed without Shift, Ctrl or Alt, so that combinations such as Shift+Escape
// stay available to other handlers.
bool plainKey (const juce::KeyPress& key, int code)
{
    const auto m = key.getModifiers();
    return key.getKeyCode() == code && !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown();
}

// Colours the panels draw with: the look-and-feel's copies, else the active palette.
struct PanelColours
{
    // coloursOf fills this by position from two sources, so a new or moved field needs the same
    // change in both of its return lists.
    juce::Colour background, panel, outline, textMuted, textSoft, accentBright;
};

// The panels pass the result of their dynamic_cast, which is null when they were given another
// kind of look-and-feel; the palette then supplies the same six colours.
PanelColours coloursOf (const OrvaneLookAndFeel* lf)
{
    if (lf != nullptr)
        return {lf->backgroundColour, lf->panelColour, lf->outlineColour,
                lf->mutedTextColour,  lf->colour (6),  lf->accentBrightColour};
    const auto& p = *activePalette;
    return {p.background, p.panel, p.outline, p.textMuted, p.textSoft, p.accentBright};
}
} // namespace

//==============================================================================
juce::String formatValue (double value, const ValueFormat& format)
{
    const int decimals = juce::jlimit (0, 15, format.decimals);
    // Rounding happens here and not in to_chars, so exact halves go away from zero: 0.25 with one
    // decimal becomes 2.5, then 3, then 0.3, where to_chars alone would give 0.2.
    const double scale = std::pow (10.0, decimals);
    double v = std::round (value * scale) / scale;
    if (v == 0.0)
        v = 0.0; // turns -0 into 0

    juce::String digits;
    if (std::isfinite (v))
    {
        char buffer[64];
        // Only the magnitude is written, because the sign is added below with its own character.
        // to_chars is also what keeps the decimal point independent of the locale.
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), std::abs (v),
                                           std::chars_format::fixed, decimals);
        // to_chars writes no terminating null, so the length has to come from the returned
        // pointer.
        digits = juce::String (buffer, (size_t) (result.ptr - buffer));
    }
    else
    {
        digits = std::isnan (v) ? "nan" : "inf";
    }

    juce::String sign;
    // Tests the rounded value: -0.04 with one decimal has become 0 by now and gets no sign. NaN
    // fails both comparisons and stays unsigned too, while negative infinity does get its minus.
    if (v < 0.0)
        sign = minusSign;
    else if (v > 0.0 && format.explicitPlus)
        sign = "+";

    auto text = sign + digits;
    // A null unit counts as empty, and then no trailing space is added.
    const auto unit = juce::String::fromUTF8 (format.unit != nullptr ? format.unit : "");
    if (unit.isNotEmpty())
        text << " " << unit;
    return text;
}

// Leaves value untouched whenever it returns false, so callers can keep what they had. "-1.5 kHz"
// gives -1500 and "+3.0 dB" gives 3; anything after the number is ignored apart from the "k".
bool parseValueText (const juce::String& text, double& value)
{
    // Lower case lets "K" count as kilo as well, and the replaced minus leaves a single character
    // to test for below.
    const auto t = text.trim().replace (minusSign, "-").toLowerCase();
    const bool kilo = t.containsChar ('k');

    int pos = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-')
    {
        negative = t[0] == '-';
        pos = 1;
    }
    // The run must follow the sign directly: "- 5" has a space there, finds no digit and is
    // refused. The string's terminating null is neither digit nor point, so it ends the loop.
    int end = pos;
    bool digit = false;
    while (juce::CharacterFunctions::isDigit (t[end]) || t[end] == '.')
    {
        digit = digit || t[end] != '.';
        ++end;
    }
    if (!digit)
        return false;

    // Reads the longest number at the start of the run ("1.2.3" reads as 1.2).
    const auto run = t.substring (pos, end).toStdString();
    double magnitude = 0.0;
    const auto result = std::from_chars (run.data(), run.data() + run.size(), magnitude);
    // Catches runs that hold a digit but do not start with a number, such as "..5", and magnitudes
    // too large for a double.
    if (result.ec != std::errc())
        return false;

    // The sign is applied only now because from_chars does not accept a leading "+".
    double v = negative ? -magnitude : magnitude;
    if (kilo)
        v *= 1000.0;
    // A magnitude that was still finite when read can overflow in the multiplication by 1000.
    if (!std::isfinite (v))
        return false;
    value = v;
    return true;
}

void setValueAsGesture (juce::Slider& slider, double value)
{
    // The drag start is sent here and the drag end when this object leaves the scope. The
    // synchronous notification below puts the change between the two; an asynchronous one would
    // arrive after the gesture had ended.
    const juce::Slider::ScopedDragNotification gesture (slider);
    slider.setValue (value, juce::sendNotificationSync);
}

//==============================================================================
void ValueField::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // The base call runs the change callbacks, which may delete this field, so it is checked
    // before a member is touched again.
    const juce::Component::SafePointer<ValueField> self (this);
    juce::Label::textEditorReturnKeyPressed (editor);
    if (self != nullptr)
        keepKeyboard();
}

void ValueField::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // Escape restores the old text, yet closing the editor can still run callbacks, so the same
    // check is needed here.
    const juce::Component::SafePointer<ValueField> self (this);
    juce::Label::textEditorEscapeKeyPressed (editor);
    if (self != nullptr)
        keepKeyboard();
}

// Only when nothing took it meanwhile (the change may have closed the overlay or moved it on).
void ValueField::keepKeyboard()
{
    // A hidden field, or one that does not want the keyboard, leaves the focus alone. The repaint
    // below happens either way, as the text editor has just gone.
    if (isShowing() && getWantsKeyboardFocus() &&
        juce::Component::getCurrentlyFocusedComponent() == nullptr)
        grabKeyboardFocus();
    repaint();
}

void ValueField::focusGained (FocusChangeType cause)
{
    // The base call has to stay: a Label can open its editor when the focus arrives by Tab.
    juce::Label::focusGained (cause);
    repaint();
}

void ValueField::focusLost (FocusChangeType cause)
{
    juce::Label::focusLost (cause);
    repaint();
}

// While a value is being typed the focus sits in the text editor, a child of this label, so those
// changes arrive here and not in focusGained or focusLost.
void ValueField::focusOfChildComponentChanged (FocusChangeType cause)
{
    juce::Label::focusOfChildComponentChanged (cause);
    repaint();
}

//==============================================================================
KnobWithValue::KnobWithValue (juce::String name, std::function<juce::String (double)> f, int size)
    : formatter (std::move (f))
    , knobSize (size)
{
    slider.setTitle (name);
    // Covers every route that changes the slider with a notification: dragging, a typed value and
    // the attachment.
    slider.onValueChange = [this] { updateValueText(); };
    addAndMakeVisible (slider);

    nameLabel.setText (name.toUpperCase(), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (nameLabel);

    valueLabel.getProperties().set ("dg.field", true);
    // One click opens the editor, and losing the focus keeps the typed text instead of discarding
    // it.
    valueLabel.setEditable (true, true, false);
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setTitle (name + " value");
    valueLabel.onTextChange = [this]
    {
        double v = 0.0;
        if (parseValueText (valueLabel.getText(), v))
            setValueAsGesture (slider, v);
        // Needed even after a successful parse: if the slider already holds the resulting value it
        // sends no change, and the raw typed text would stay in the field.
        updateValueText();
    };
    addAndMakeVisible (valueLabel);
    updateValueText();
}

KnobWithValue::~KnobWithValue()
{
    // The attachment refers to the slider, so it is released while the slider certainly still
    // exists, whatever the order of the members.
    attachment.reset();
}

void KnobWithValue::updateValueText()
{
    const double v = slider.getValue();
    // Sent without notification, since a notification would run onTextChange, which calls this
    // method again.
    valueLabel.setText (formatter ? formatter (v) : juce::String (v), juce::dontSendNotification);
}

// Name on top, value at the bottom, knob centred in what is left. In 120 x 140 with knobSize 56,
// the name takes 16 and the value row 22, leaving 102; the slider is 56 + 44 = 100 square and
// lands at (10, 17).
void KnobWithValue::resized()
{
    auto r = getLocalBounds();
    nameLabel.setBounds (r.removeFromTop (std::min (16, r.getHeight())));
    const auto valueRow = r.removeFromBottom (std::min (22, r.getHeight()));
    const int vw = std::min (r.getWidth(), 90);
    valueLabel.setBounds (valueRow.getX() + (valueRow.getWidth() - vw) / 2,
                          valueRow.getY() + (valueRow.getHeight() - 22) / 2, vw, 22);
    const int side = knobSize + 44;
    slider.setBounds (r.getX() + (r.getWidth() - side) / 2, r.getY() + (r.getHeight() - side) / 2,
                      side, side);
}

//==============================================================================
struct IoPopup::Geometry
{
    // innerX is the left margin of 14, and computeGeometry takes 28 off the width so that the
    // right margin matches it.
    int innerX = 14, innerW = 0;
    juce::Rectangle<int> titleRow, nameRow, block, valueRow;
    int colW = 0;
    std::vector<std::pair<int, int>> columns; // x, width
};

IoPopup::IoPopup (juce::LookAndFeel& lf, juce::StringArray rowNames)
    : lookAndFeel (dynamic_cast<OrvaneLookAndFeel*> (&lf))
{
    setWantsKeyboardFocus (true);

    for (const auto& name : rowNames)
    {
        auto row = std::make_unique<Row>();
        // The callbacks below capture this raw pointer. Each row lives in its own allocation, so
        // the pointer stays valid when the vector grows and the unique_ptr is moved; storing rows
        // by value would break that.
        auto* r = row.get();
        r->name = name;
        r->slider.setTitle (name + " gain");
        r->slider.setSliderSnapsToMousePosition (false);
        // Dragging is relative, as snapping is off: 150 pixels cover the full range, so 48 dB
        // moves by 0.32 dB per pixel and a mere click does not make the gain jump.
        r->slider.setMouseDragSensitivity (150);
        r->slider.setRange (-24.0, 24.0, 0.1);
        addAndMakeVisible (r->slider);

        r->valueLabel.getProperties().set ("dg.field", true);
        r->valueLabel.setEditable (false, true, false);
        r->valueLabel.setJustificationType (juce::Justification::centred);
        r->slider.onValueChange = [r]
        {
            r->valueLabel.setText (formatValue (r->slider.getValue(), {1, true, "dB"}),
                                   juce::dontSendNotification);
        };
        r->valueLabel.onTextChange = [r]
        {
            double v = 0.0;
            if (parseValueText (r->valueLabel.getText(), v))
                setValueAsGesture (r->slider, v);
            // Rewrites the field from the slider. With the fader already at 24, typing "30" is
            // limited to 24 and sends no change, so without this call the field would go on
            // showing "30".
            if (r->slider.onValueChange)
                r->slider.onValueChange();
        };
        // Fills the field for the starting value, because no change has been sent yet.
        r->slider.onValueChange();
        addAndMakeVisible (r->valueLabel);
        rows.push_back (std::move (row));
    }

    closeButton.getProperties().set ("dg.style", "icon");
    closeButton.setTitle ("Close I/O gain");
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);
}

IoPopup::~IoPopup()
{
    for (auto& row : rows)
        row->attachment.reset();
}

bool IoPopup::attachRow (int row, juce::AudioProcessorValueTreeState& state,
                         const juce::String& parameterId)
{
    if (!juce::isPositiveAndBelow (row, (int) rows.size()))
        return false;
    auto& r = *rows[(size_t) row];
    // The old binding goes before the lookup, so an unknown id leaves the row unbound rather than
    // tied to its former parameter, and two attachments never drive one slider.
    r.attachment.reset();
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return false;
    r.attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, r.slider);
    // The default is stored as 0 to 1 while the slider works in the parameter's own units: on a
    // linear -24 to 24 range, 0.5 becomes 0 dB.
    r.slider.setDoubleClickReturnValue (true,
                                        parameter->convertFrom0to1 (parameter->getDefaultValue()));
    // Refreshes the text in case the parameter equals the slider's value and the new attachment
    // caused no change notification.
    if (r.slider.onValueChange)
        r.slider.onValueChange();
    return true;
}

// The popup is hidden first, so onClose already sees it closed. The focus moves last and reads a
// member after the callback, so onClose must not delete the popup. returnFocus becomes null by
// itself when its component is deleted.
void IoPopup::close()
{
    setVisible (false);
    if (onClose)
        onClose();
    if (returnFocus != nullptr && returnFocus->isShowing())
        returnFocus->grabKeyboardFocus();
}

bool IoPopup::keyPressed (const juce::KeyPress& key)
{
    if (plainKey (key, juce::KeyPress::escapeKey))
    {
        close();
        return true;
    }
    return false;
}

// Cuts the height into strips from the top: title at 12, names at 46, faders at 64 and values at
// 224, ending at 250. Each strip is limited to the height left, so a lower popup gets shrunken or
// empty strips at the bottom, not negative ones.
IoPopup::Geometry IoPopup::computeGeometry() const
{
    Geometry geo;
    geo.innerW = std::max (getWidth() - 28, 0);
    auto area = getLocalBounds();
    auto top = [&area] (int n) { return area.removeFromTop (std::min (n, area.getHeight())); };
    top (12);
    geo.titleRow = top (24);
    top (10);
    geo.nameRow = top (18);
    geo.block = top (150);
    top (10);
    geo.valueRow = top (26);

    if (!rows.empty())
    {
        // Integer division leaves a remainder unused at the right: 272 across three rows gives
        // columns of 90 and 2 spare pixels. The check for empty rows prevents a division by zero.
        geo.colW = geo.innerW / (int) rows.size();
        int x = geo.innerX, left = geo.innerW;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const int cw = std::min (geo.colW, left);
            geo.columns.emplace_back (x, cw);
            x += cw;
            left -= cw;
        }
    }
    return geo;
}

void IoPopup::resized()
{
    const auto geo = computeGeometry();
    const int cbw = std::min (geo.innerW, 24);
    closeButton.setBounds (getWidth() - 14 - cbw, geo.titleRow.getY(), cbw,
                           geo.titleRow.getHeight());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto [cx, cw] = geo.columns[i];
        auto& r = *rows[i];
        // The fader sits 12 right of the column's centre to make room for the scale paint draws at
        // its left, and reaches 7 beyond the 150 block at both ends. In a column of 90 the scale
        // covers 11 to 39 and the fader 43 to 71.
        r.slider.setBounds (cx + (cw - 28) / 2 + 12,
                            geo.block.getY() - 7 + (geo.block.getHeight() - 150) / 2, 28, 164);
        const int vw = std::min (geo.colW - 8, 88);
        r.valueLabel.setBounds (cx + (cw - vw) / 2,
                                geo.valueRow.getY() + (geo.valueRow.getHeight() - 26) / 2, vw, 26);
    }
}

void IoPopup::paint (juce::Graphics& g)
{
    const auto c = coloursOf (lookAndFeel);
    const auto geo = computeGeometry();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (c.panel);
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (c.outline);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 12.0f, 1.0f);

    g.setColour (c.textSoft);
    g.setFont (monoFont (10.0f).withExtraKerningFactor (0.12f));
    g.drawText (title.toUpperCase(),
                juce::Rectangle<int> (geo.innerX, geo.titleRow.getY(), geo.innerW,
                                      geo.titleRow.getHeight()),
                juce::Justification::centredLeft, false);

    auto scaleText = [] (double v)
    {
        const auto magnitude = juce::String (juce::roundToInt (std::abs (v)));
        if (v > 0.0)
            return "+" + magnitude;
        if (v < 0.0)
            return minusSign + magnitude;
        return juce::String ("0");
    };

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto [cx, cw] = geo.columns[i];
        const auto& r = *rows[i];
        g.setColour (c.textMuted);
        g.setFont (monoFont (9.0f).withExtraKerningFactor (0.12f));
        g.drawText (r.name.toUpperCase(),
                    juce::Rectangle<int> (cx, geo.nameRow.getY(), cw, geo.nameRow.getHeight()),
                    juce::Justification::centred, false);

        g.setFont (monoFont (9.0f));
        // Read from the slider and not fixed, because binding a parameter can replace the range.
        // The middle mark is 0 when the range contains it, otherwise the end nearer to zero; -24
        // to 24 shows +24, 0 and -24.
        const auto range = r.slider.getRange();
        const double mid = range.getStart() > 0.0 ? range.getStart()
                                                  : (range.getEnd() < 0.0 ? range.getEnd() : 0.0);
        const int t = geo.block.getY() + (geo.block.getHeight() - 150) / 2;
        const int sx = cx + (cw - 28) / 2 - 20;
        const std::pair<int, double> marks[] = {
            {t, range.getEnd()}, {t + 140, range.getStart()}, {t + 70, mid}};
        for (const auto& [y, v] : marks)
            g.drawText (scaleText (v), juce::Rectangle<int> (sx, y, 28, 10),
                        juce::Justification::centredRight, false);
    }
}

//==============================================================================
SettingsPanel::SettingsPanel (juce::LookAndFeel& lf, juce::String titleToShow)
    : title (std::move (titleToShow))
    , lookAndFeel (dynamic_cast<OrvaneLookAndFeel*> (&lf))
{
    // This is the name for accessibility; the heading drawn on the card is the title member.
    setTitle ("Settings");
    setWantsKeyboardFocus (true);

    closeButton.setButtonText ("x");
    closeButton.getProperties().set ("dg.style", "icon");
    closeButton.setTitle ("Close settings");
    closeButton.setTooltip ("Close");
    closeButton.onClick = [this]
    {
        if (isVisible())
            hideAndNotify();
    };
    addAndMakeVisible (closeButton);
    // The panel starts hidden, so its owner has to make it visible.
    setVisible (false);
}

SettingsPanel::~SettingsPanel() = default;

// Callers check isVisible first, so closing an already hidden panel does not run onClose again.
void SettingsPanel::hideAndNotify()
{
    setVisible (false);
    if (onClose)
        onClose();
}

// The returned pointer is not owning; it stays valid as long as its row is in rows, also when more
// rows are added.
juce::ToggleButton* SettingsPanel::addToggle (juce::String name, juce::String tooltip)
{
    auto row = std::make_unique<Row>();
    row->toggle = std::make_unique<juce::ToggleButton> ("OFF");
    auto* toggle = row->toggle.get();
    toggle->setTitle (name);
    if (tooltip.isNotEmpty())
        toggle->setTooltip (tooltip);
    // Button state changes include hovering and pressing, so the text is compared before it is
    // set.
    toggle->onStateChange = [toggle]
    {
        const juce::String text = toggle->getToggleState() ? "ON" : "OFF";
        if (toggle->getButtonText() != text)
            toggle->setButtonText (text);
    };
    row->name = std::move (name);
    addAndMakeVisible (toggle);
    rows.push_back (std::move (row));
    // Adding a row does not change the panel's size, so JUCE would not lay it out by itself.
    resized();
    return toggle;
}

CycleButton* SettingsPanel::addChoice (juce::String name, std::vector<CycleButton::Choice> choices,
                                       std::function<void (int)> onChange)
{
    auto row = std::make_unique<Row>();
    // The row's own name stays empty, so paint draws no caption beside the button, which shows its
    // name itself.
    row->choice = std::make_unique<CycleButton> (std::move (name), std::move (choices));
    auto* button = row->choice.get();
    button->onChange = std::move (onChange);
    addAndMakeVisible (button);
    rows.push_back (std::move (row));
    resized();
    return button;
}

juce::Label* SettingsPanel::addLabel (juce::String text)
{
    auto row = std::make_unique<Row>();
    row->label = std::make_unique<juce::Label>();
    auto* label = row->label.get();
    label->setTitle (text);
    label->getProperties().set ("dg.field", true);
    label->setEditable (false, false, false);
    label->setJustificationType (juce::Justification::centred);
    row->name = std::move (text);
    addAndMakeVisible (label);
    rows.push_back (std::move (row));
    resized();
    return label;
}

// Shared by layout, painting and the outside-click test. Three rows of 34 need 68 + 3 x 44 = 200.
// Rows may be added while the panel still has no size; the width is then -24, which is why users
// of this clamp their inner sizes to 0.
juce::Rectangle<int> SettingsPanel::getCardBounds() const
{
    int contentHeight = 68;
    for (const auto& row : rows)
        contentHeight += row->height + 10;
    const int w = std::min (getWidth() - 24, 420);
    const int h = std::min (getHeight() - 24, contentHeight);
    return {(getWidth() - w) / 2, (getHeight() - h) / 2, w, h};
}

void SettingsPanel::resized()
{
    const auto c = getCardBounds();
    const int innerW = std::max (c.getWidth() - 40, 0);
    const int innerH = std::max (c.getHeight() - 40, 0);
    closeButton.setBounds (c.getRight() - 44, c.getY() + 18, 26, 26);

    const int titleH = std::min (innerH, 30);
    int y = c.getY() + 20 + titleH;
    int remaining = innerH - titleH;
    const int x = c.getX() + 20;

    for (auto& row : rows)
    {
        // Rows that no longer fit get what height remains and finally 0, so nothing is placed
        // below the card's inner area.
        const int h = std::min (row->height, remaining);
        const int gap = std::min (remaining - h, 10);
        int w = innerW;
        if (row->choice != nullptr)
            row->choice->setBounds (x, y, innerW, h);
        if (row->knob != nullptr)
            row->knob->setBounds (x + innerW / 2, y, innerW - innerW / 2, h);
        if (row->label != nullptr)
        {
            const int lw = innerW / 2;
            row->label->setBounds (x + innerW - lw, y + 3, lw, std::max (h - 6, 0));
            // A label takes the right half and leaves the left one to a toggle in the same row.
            // With 380 inside, a lone toggle starts at 190 and is 190 wide; beside a label it
            // starts at 95 and is 95 wide.
            w = innerW - lw;
        }
        if (row->toggle != nullptr)
            row->toggle->setBounds (x + w - w / 2, y + 2, w / 2, std::max (h - 4, 0));
        y += h + gap;
        remaining -= h + gap;
    }
}

void SettingsPanel::paint (juce::Graphics& g)
{
    const auto colours = coloursOf (lookAndFeel);
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto c = getCardBounds();
    const auto shadowArea =
        juce::Rectangle<int> (c.getX() + 4, c.getY() + 4, std::max (c.getWidth() - 8, 0),
                              std::max (c.getHeight() - 8, 0));
    // Drawn before the card, which then covers the inner part of the shadow.
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 28, {0, 12})
        .drawForRectangle (g, shadowArea);

    const auto cf = c.toFloat();
    g.setColour (colours.background);
    g.fillRoundedRectangle (cf, 12.0f);
    g.setColour (colours.outline);
    g.drawRoundedRectangle (cf.reduced (0.5f), 12.0f, 1.0f);

    const int innerW = std::max (c.getWidth() - 40, 0);
    const int innerH = std::max (c.getHeight() - 40, 0);
    const int titleH = std::min (innerH, 30);
    g.setColour (colours.accentBright);
    g.setFont (monoFont (13.0f).withExtraKerningFactor (0.12f));
    g.drawText (
        title.toUpperCase(),
        juce::Rectangle<int> (c.getX() + 20, c.getY() + 20, innerW, std::max (titleH - 8, 0)),
        juce::Justification::centredLeft, false);

    g.setColour (colours.textMuted);
    g.setFont (monoFont (10.0f).withExtraKerningFactor (0.12f));
    // Repeats the walk of resized over heights and gaps; change both together, or the captions
    // drift away from their controls.
    int y = c.getY() + 20 + titleH;
    int remaining = innerH - titleH;
    for (const auto& row : rows)
    {
        const int h = std::min (row->height, remaining);
        const int gap = std::min (remaining - h, 10);
        if (row->name.isNotEmpty())
            g.drawText (row->name.toUpperCase(),
                        juce::Rectangle<int> (c.getX() + 20, y, innerW - innerW / 2, h),
                        juce::Justification::centredLeft, true);
        y += h + gap;
        remaining -= h + gap;
    }
}

bool SettingsPanel::keyPressed (const juce::KeyPress& key)
{
    if (!plainKey (key, juce::KeyPress::escapeKey))
        return false;
    if (isVisible())
        hideAndNotify();
    // Escape is consumed even when the panel is already hidden.
    return true;
}

void SettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    // The position is relative to this panel, which spans more than the card, so a press on the
    // darkened area closes it.
    if (isVisible() && !getCardBounds().contains (e.getPosition()))
        hideAndNotify();
}

} // namespace ov::ui
