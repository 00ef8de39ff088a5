/*
 * Turns a loaded host state of an older layout into the current one, with parameter values held in
 * PARAM children. setStateInformation first sets foreign root attributes aside with
 * captureUnknownProperties, then runs migrateState, which splits the old combined choices and
 * derives the controls the state lacks, then completeParameterValues, which fills the gaps that
 * remain. Child lookups go through findParamChild and parameter writes through setParamValue, so a
 * value in a child takes precedence over a root attribute of the same name. The tree is edited in
 * place, without undo.
 */
#include "StateMigration.h"

#include "ParameterIds.h"
#include "dsp/Characters.h"

#include <algorithm>
#include <cmath>

namespace ovc
{
namespace
{
namespace keys = statekeys;

// A stored value as a number; a text that is not one reads as 0, as JUCE reads it.
double numberOf (const juce::var& value, double fallback)
{
    // Only an absent value takes the fallback; a stored text that is no number becomes 0 instead.
    if (value.isVoid())
        return fallback;
    return static_cast<double> (value);
}

int roundedOr0 (double x)
{
    // The range test comes before the conversion because a NaN or a huge value has no defined int
    // result; such values become 0.
    return std::isfinite (x) && std::abs (x) < 1.0e9 ? static_cast<int> (std::lround (x)) : 0;
}

bool isParameterId (const juce::String& name)
{
    for (auto* id : ids::all)
        if (name == id)
            return true;
    return false;
}

bool isOwnProperty (const juce::Identifier& name)
{
    // The user presets key is not listed because it names a child tree, not a root attribute.
    return name == keys::layout || name == keys::quality || name == keys::renderUltra ||
           name == keys::optoLearn || name == keys::preset || name == keys::presetDirty;
}
} // namespace

juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& id)
{
    // With duplicate ids the first child wins, for reading and for writing alike. The returned
    // tree is a handle to the same node, so changes made through it reach the caller's tree.
    for (const auto& child : tree)
        if (child.hasType (keys::param) && child.getProperty (keys::id).toString() == id)
            return child;
    return {};
}

bool isParamValueMissing (const juce::ValueTree& tree, const juce::String& id)
{
    const auto child = findParamChild (tree, id);
    // A value kept only as a root attribute still counts as missing here; completeParameterValues
    // relies on that to move it into a child.
    return !child.isValid() || !child.hasProperty (keys::value);
}

juce::var getParamValue (const juce::ValueTree& tree, const juce::String& id)
{
    const auto child = findParamChild (tree, id);
    if (child.isValid() && child.hasProperty (keys::value))
        return child.getProperty (keys::value);
    const juce::Identifier name (id);
    if (tree.hasProperty (name))
        return tree.getProperty (name);
    return {};
}

float getParamFloat (const juce::ValueTree& tree, const juce::String& id, float fallback)
{
    return static_cast<float> (numberOf (getParamValue (tree, id), fallback));
}

void setParamValue (juce::ValueTree& tree, const juce::String& id, double value)
{
    // The handle shares its node with the tree, so setting the value below needs no write back.
    auto child = findParamChild (tree, id);
    if (!child.isValid())
    {
        child = juce::ValueTree (keys::param);
        child.setProperty (keys::id, id, nullptr);
        tree.appendChild (child, nullptr);
    }
    child.setProperty (keys::value, value, nullptr);
    // Dropping the attribute leaves a single place that holds the value.
    tree.removeProperty (juce::Identifier (id), nullptr);
}

void migrateState (juce::ValueTree& tree)
{
    // A state without the layout attribute counts as layout 0.
    const int layout = static_cast<int> (tree.getProperty (keys::layout, 0));

    // This step must run once only. It turns character 2 into character 0 with opto 1; run again
    // on that result, it would read character 0 and switch opto off.
    if (layout < 2)
    {
        // Before the character was split: old "character" 1 was the second character, 2 Opto;
        // old "instrument" 3 (or the text "Room") was the drum room.
        const int c =
            std::clamp (roundedOr0 (numberOf (getParamValue (tree, ids::character), 0.0)), 0, 2);
        // Read as a var, not through getParamFloat, because the text "Room" would become 0 as a
        // number.
        const auto instrument = getParamValue (tree, ids::instrument);
        const bool room = instrument.isString() && instrument.toString().trim() == "Room";
        // Numbers are rounded, then limited: 1.6 gives 2 and 7 gives 3, which is the drum room.
        const int i = room ? 3 : std::clamp (roundedOr0 (numberOf (instrument, 0.0)), 0, 3);

        // The old character is already in c, so overwriting it here loses nothing: 1 gives
        // character 1 and opto 0, 2 gives character 0 and opto 1.
        setParamValue (tree, ids::character, c == 1 ? 1.0 : 0.0);
        setParamValue (tree, ids::opto, c == 2 ? 1.0 : 0.0);
        if (i == 3)
        {
            setParamValue (tree, ids::instrument, 2.0); // Drums
            setParamValue (tree, ids::drumSub, 4.0);    // Room
        }
        else
        {
            setParamValue (tree, ids::instrument, i);
        }
        if (isParamValueMissing (tree, ids::autoThreshold))
            setParamValue (tree, ids::autoThreshold, 0.0);
        if (isParamValueMissing (tree, ids::bypass))
            setParamValue (tree, ids::bypass, 0.0);
    }

    // Before the five characters.
    if (isParamValueMissing (tree, ids::charMode))
    {
        // Relies on the split above having run, so character is no longer the three-way choice.
        // Opto is tested first and wins when both are set; character 1 with opto 0 gives kFet,
        // anything else kModern.
        const int mode = getParamFloat (tree, ids::opto, 0.0f) >= 0.5f                  ? kOpto
                         : roundedOr0 (getParamFloat (tree, ids::character, 0.0f)) == 1 ? kFet
                                                                                        : kModern;
        setParamValue (tree, ids::charMode, mode);
    }
    if (isParamValueMissing (tree, ids::colour))
        setParamValue (tree, ids::colour, 0.0);

    // Before the character-specific controls: the closest match to Modern's.
    if (isParamValueMissing (tree, ids::vcaAttack))
    {
        // The fallbacks stand in for controls the state does not hold either. With all four
        // missing, attack 10, release 80 and ratio 4 give a FET attack of 0.8 ms, a Tube attack of
        // 25 ms and Tube mode 1.
        const float autoTC = getParamFloat (tree, ids::autoTC, 0.0f);
        const float ratio = getParamFloat (tree, ids::ratio, 4.0f);
        const float release = getParamFloat (tree, ids::release, 80.0f);
        const float attack = getParamFloat (tree, ids::attack, 10.0f);
        const auto v = deriveCharacterValues (attack, release, ratio, autoTC >= 0.5f);
        // The missing vcaAttack stands for the whole group: all ten controls are written together,
        // replacing any of them already present.
        setParamValue (tree, ids::vcaAttack, v.vcaAttackIndex);
        setParamValue (tree, ids::vcaRelease, v.vcaReleaseIndex);
        setParamValue (tree, ids::vcaAuto, v.vcaAutoRelease ? 1.0 : 0.0);
        setParamValue (tree, ids::vcaRatio, v.vcaRatioIndex);
        setParamValue (tree, ids::fetAttack, v.fetAttackMs);
        setParamValue (tree, ids::fetRelease, v.fetReleaseMs);
        setParamValue (tree, ids::fetRatio, v.fetRatioIndex);
        setParamValue (tree, ids::vmAttack, v.tubeAttackMs);
        setParamValue (tree, ids::vmRecovery, v.tubeRecoveryIndex);
        setParamValue (tree, ids::vmMode, v.tubeMode);
    }

    // Stamped after the steps above, so that the split is skipped if the tree is loaded again.
    tree.setProperty (keys::layout, kStateLayout, nullptr);
}

juce::NamedValueSet captureUnknownProperties (const juce::ValueTree& tree)
{
    juce::NamedValueSet unknown;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        // Own names must stay out: getStateInformation writes the captured attributes after the
        // layout and quality settings, so a stale copy would overwrite the fresh value. Parameter
        // names are left to the migration.
        const auto name = tree.getPropertyName (i);
        if (!isOwnProperty (name) && !isParameterId (name.toString()))
            unknown.set (name, tree.getProperty (name));
    }
    return unknown;
}

void completeParameterValues (juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        // Parameters that are not ranged have no id or range to work with and are skipped.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        const juce::Identifier name (id);
        if (isParamValueMissing (tree, id))
        {
            // The default is converted from 0..1 to the parameter's own units, the form the tree
            // stores. A void attribute selects it; any other attribute value is moved over as a
            // number.
            const auto kept = tree.getProperty (name);
            setParamValue (tree, id,
                           numberOf (kept, ranged->convertFrom0to1 (ranged->getDefaultValue())));
        }
        // Needed for the case where the child already had a value: the attribute of the same name
        // is then a leftover.
        tree.removeProperty (name, nullptr);
    }
}
} // namespace ovc
