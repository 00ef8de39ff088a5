#include "FiniteParameters.h"
#include "SnappedParameters.h"

#include <cmath>

namespace ov::params
{
namespace
{
// JUCE keeps each parameter class's stored value, and the setValue that writes it, private;
// setValue is the one way every value comes in. Names in an explicit instantiation are not
// access-checked, which lets this one place reach the stored value, so each setValue below can
// do what JUCE 7.0.5's own does (store, then valueChanged) once the rule has let the value in.
template <typename Tag, typename Tag::Member member>
struct Reach
{
    friend typename Tag::Member storedValueOf (Tag) { return member; }
};

struct FloatValue
{
    using Member = std::atomic<float> juce::AudioParameterFloat::*;
    friend Member storedValueOf (FloatValue);
};
struct IntValue
{
    using Member = std::atomic<float> juce::AudioParameterInt::*;
    friend Member storedValueOf (IntValue);
};
struct BoolValue
{
    using Member = std::atomic<float> juce::AudioParameterBool::*;
    friend Member storedValueOf (BoolValue);
};
struct ChoiceValue
{
    using Member = std::atomic<float> juce::AudioParameterChoice::*;
    friend Member storedValueOf (ChoiceValue);
};

template struct Reach<FloatValue, &juce::AudioParameterFloat::value>;
template struct Reach<IntValue, &juce::AudioParameterInt::value>;
template struct Reach<BoolValue, &juce::AudioParameterBool::value>;
template struct Reach<ChoiceValue, &juce::AudioParameterChoice::value>;
} // namespace

bool admitNormalised (float& value) noexcept
{
    if (!std::isfinite (value))
        return false;
    value = juce::jlimit (0.0f, 1.0f, value);
    return true;
}

void Float::setValue (float newValue)
{
    if (!admitNormalised (newValue))
        return;
    this->*storedValueOf (FloatValue{}) = convertFrom0to1 (newValue);
    valueChanged (get());
}

void Int::setValue (float newValue)
{
    if (!admitNormalised (newValue))
        return;
    this->*storedValueOf (IntValue{}) = convertFrom0to1 (newValue);
    valueChanged (get());
}

void SnappedBool::setValue (float newValue)
{
    if (!admitNormalised (newValue))
        return;
    this->*storedValueOf (BoolValue{}) = newValue;
    valueChanged (get());
}

void SnappedChoice::setValue (float newValue)
{
    if (!admitNormalised (newValue))
        return;
    this->*storedValueOf (ChoiceValue{}) = convertFrom0to1 (newValue);
    valueChanged (getIndex());
}
} // namespace ov::params
