/*
 * Paints the backgrounds and headings of two cards laid over the editor. Each paint draws the card
 * first, then calls glowLitChips, then writes its text; JUCE paints child components afterwards,
 * so the controls land on top. The band card reads the band and the list of bands in use from the
 * editor at every paint, while the plain card shows strings given at construction.
 */
#include "EqPopups.h"

OrvaneEQAudioProcessorEditor::BandPopup::BandPopup (OrvaneEQAudioProcessorEditor& owner)
    : editor (owner)
{
}

// The place counts from 1 in the order of the list: band 5 in {2, 5, 7} gives "2 OF 3".
juce::String OrvaneEQAudioProcessorEditor::BandPopup::positionText (int band,
                                                                    const std::vector<int>& inUse)
{
    int position = 0;
    for (size_t i = 0; i < inUse.size(); ++i)
        if (inUse[i] == band)
            position = (int) i + 1;
    return juce::String (position) + " OF " + juce::String ((int) inUse.size());
}

void OrvaneEQAudioProcessorEditor::BandPopup::paint (juce::Graphics& g)
{
    const auto& lf = editor.eqLookAndFeel;
    drawPopupCard (g, getLocalBounds(), lf.panelColour, lf.outlineColour);
    glowLitChips (g, *this);

    const int band = editor.popupBand;
    // Without a band, the card stays bare of a heading.
    if (band < 1)
        return;

    // The header row: a button's place, then the dot and "BAND N", then "P OF M".
    const auto b = getLocalBounds();
    // Widths are handed out from the left and clamped, so a narrow card shrinks them to 0. At 400
    // px wide, w is 372, the button's place 30 and the name column 120; the name starts 56 px
    // after x0 with 94 px, and the position text 184 px after it with 46.
    const int x0 = b.getX() + 14;
    const int w = std::max (b.getWidth() - 28, 0);
    const int t = b.getY() + 10;
    const int h = std::min (std::max (b.getHeight() - 20, 0), 26);
    const int a = std::min (w, 30);
    const int column = std::min (w - a, 120);
    const int dot = std::min (column, 20);
    const int gap = std::min (column - dot, 6);

    g.setColour (bandColour (std::min (band, 8)));
    g.fillEllipse ((float) x0 + (float) a + (float) (dot - 14) / 2.0f,
                   (float) t + (float) (h - 14) / 2.0f, 14.0f, 14.0f);

    g.setColour (lf.textColour);
    g.setFont (ov::ui::sansFont (15.0f, true));
    g.drawText ("BAND " + juce::String (band), x0 + a + dot + gap, t, column - dot - gap, h,
                juce::Justification::centredLeft, false);

    g.setColour (lf.mutedTextColour);
    g.setFont (ov::ui::monoFont (9.5f).withExtraKerningFactor (0.12f));
    g.drawText (positionText (band, editor.getBandsInUse()), x0 + a + column + 34, t,
                std::max (std::min (w - a - column, 80) - 34, 0), h,
                juce::Justification::centredLeft, false);
}

OrvaneEQAudioProcessorEditor::PlainPopup::PlainPopup (oveq::EqLookAndFeel& lf,
                                                      juce::String titleText,
                                                      juce::String subtitleText)
    : lookAndFeel (lf)
    , title (std::move (titleText))
    , subtitle (std::move (subtitleText))
{
}

void OrvaneEQAudioProcessorEditor::PlainPopup::paint (juce::Graphics& g)
{
    drawPopupCard (g, getLocalBounds(), lookAndFeel.panelColour, lookAndFeel.outlineColour);
    glowLitChips (g, *this);

    const auto b = getLocalBounds();
    // With 12 px kept above and below, the title takes its height first and the subtitle gets the
    // rest: a card 44 px high gives them 14 and 6, one 30 px high gives 6 and 0.
    const int th = std::min (std::max (b.getHeight() - 24, 0), 14);
    const int w = std::max (b.getWidth() - 32, 0);
    g.setColour (lookAndFeel.labelColour());
    g.setFont (ov::ui::monoFont (10.0f).withExtraKerningFactor (0.12f));
    g.drawText (title, b.getX() + 16, b.getY() + 12, w, th, juce::Justification::centredLeft,
                false);
    if (subtitle.isNotEmpty())
    {
        g.setColour (lookAndFeel.mutedTextColour);
        g.setFont (ov::ui::monoFont (9.0f).withExtraKerningFactor (0.12f));
        g.drawText (subtitle, b.getX() + 16, b.getY() + 12 + th, w,
                    std::min (std::max (b.getHeight() - 24, 0) - th, 14),
                    juce::Justification::centredLeft, false);
    }
}
