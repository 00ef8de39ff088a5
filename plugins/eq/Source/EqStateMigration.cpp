/*
 * Brings parsed state XML up to the current format and derives settings from it. The XML steps
 * rewrite old slope indices and read the version and band mask, with fallbacks for absent
 * attributes. The remaining steps work on live parameters or plain integers, so they depend on the
 * restored values already being in place.
 */
#include "EqStateMigration.h"

#include "EqParameters.h"

#include <cmath>
#include <set>

namespace oveq
{

namespace
{
    const juce::Identifier paramId { "id" };
    const juce::Identifier paramValue { "value" };
} // namespace

int migrateOldSlopeIndex (double oldIndex)
{
    // An unreadable value gets the current default, 12 dB/oct, instead of leaking a NaN choice.
    if (std::isnan (oldIndex))
        return 1;

    const double v = std::round (oldIndex); // halves away from zero
    // Everything below 1, negatives included, becomes 0, and everything above 2 becomes 5: 1.4
    // rounds to 1 and stays 1, while 2.5 rounds to 3 and gives 5.
    if (v < 1.0)
        return 0;
    if (v == 1.0)
        return 1;
    if (v == 2.0)
        return 3;
    return 5;
}

void migrateStateSlopes (juce::XmlElement& root, int stateVersion)
{
    // The mapping must not be applied twice: old index 2 becomes 3, and a second pass would turn
    // that 3 into 5.
    if (stateVersion >= currentStateVersion)
        return;

    for (int band = 1; band <= kNumBands; ++band)
    {
        const juce::String slopeId (bandParamId (band, kFieldSlope));
        for (auto* child : root.getChildIterator())
        {
            if (child->getStringAttribute (paramId) != slopeId)
                continue;
            // An entry without a value stays without one; reading it would yield 0 and invent a
            // slope.
            if (child->hasAttribute (paramValue))
                child->setAttribute (paramValue, migrateOldSlopeIndex (child->getDoubleAttribute (paramValue)));
            break;
        }
    }
}

int readStateVersion (const juce::XmlElement& root)
{
    return root.getIntAttribute (stateKeys::version, 1);
}

int readStoredBandAlloc (const juce::XmlElement& root)
{
    // Absence must stay distinct from a stored 0: -1 makes computeBandAllocMask derive the mask,
    // while 0 is kept as an empty one.
    if (! root.hasAttribute (stateKeys::bandAlloc.toString()))
        return -1;
    return root.getIntAttribute (stateKeys::bandAlloc) & 0xff;
}

void resetParametersMissingFrom (const juce::XmlElement& root, juce::AudioProcessor& processor)
{
    std::set<juce::String> mentioned;
    for (auto* child : root.getChildIterator())
        if (child->hasAttribute (paramId))
            mentioned.insert (child->getStringAttribute (paramId));

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (mentioned.count (ranged->getParameterID()) == 0)
                ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

int computeBandAllocMask (const juce::AudioProcessorValueTreeState& tree, int current)
{
    int onBits = 0, changedBits = 0;
    for (int band = 1; band <= kNumBands; ++band)
    {
        const int bit = 1 << (band - 1);
        if (auto* on = tree.getParameter (bandParamId (band, kFieldOn)))
            if (on->getValue() >= 0.5f)
                onBits |= bit;

        for (int field = 1; field < kNumBandFields; ++field)
        {
            if (auto* p = tree.getParameter (bandParamId (band, field)))
            {
                // Both values are normalised, so the tolerance absorbs float rounding; one
                // differing field is enough to mark the band.
                if (std::abs (p->getValue() - p->getDefaultValue()) > 1.0e-6f)
                {
                    changedBits |= bit;
                    break;
                }
            }
        }
    }
    // Bands 1 and 3 on with current 0b0010 give 0b0111; with current -1 and only band 4 changed,
    // 0b1101.
    return onBits | (current >= 0 ? (current & 0xff) : changedBits);
}

void sanitisePhaseAndQuality (int& phase, int& quality)
{
    // Clamped first because the effective phase is worked out from it.
    quality = juce::jlimit (0, 2, quality);
    phase = effectivePhaseMode (juce::jlimit (0, 2, phase), quality);
}

} // namespace oveq
