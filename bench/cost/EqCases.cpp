/*
 * Makes the EQ's cases: one as constructed, and three that play the same eight bells in different
 * phase modes. Each of those three pairs a factory, which sets the bells before the phase and
 * quality, with a ready check on the mode the engine publishes.
 */
#include "CostCase.h"
#include "PluginProcessor.h"

namespace
{
void eightBells (juce::AudioProcessor& p)
{
    static constexpr float freqs[8] = {60, 150, 400, 1000, 2500, 5000, 9000, 14000};
    for (int i = 0; i < 8; ++i)
    {
        // Band ids count from 1: i = 0 sets b1On, b1Freq, b1Q and b1Gain.
        const auto prefix = "b" + juce::String (i + 1);
        ovcost::setPlain (p, prefix + "On", 1.0f);
        ovcost::setPlain (p, prefix + "Freq", freqs[i]);
        ovcost::setPlain (p, prefix + "Q", 1.2f);
        ovcost::setPlain (p, prefix + "Gain", i % 2 == 0 ? 4.0f : -5.0f);
    }
}

/** Eight bells in one phase mode at Premium; ready once the engine plays that mode (published
    mode 3 Minimum oversampled, 5 Natural Premium, 6 Linear), not a fallback. */
ovcost::CostCase phaseCase (const char* name, int phase, int publishedMode)
{
    return {name,
            [phase]
            {
                auto p = std::make_unique<OrvaneEQAudioProcessor>();
                eightBells (*p);
                p->setPhaseAndQuality (phase, 2);
                return std::unique_ptr<juce::AudioProcessor> (std::move (p));
            },
            [publishedMode] (juce::AudioProcessor& p)
            {
                // The reference cast throws std::bad_cast if the processor is of another type.
                const auto& eq = dynamic_cast<OrvaneEQAudioProcessor&> (p);
                return eq.engineStatus.mode() == publishedMode &&
                       !eq.engineStatus.naturalInPlaceOfLinear();
            }};
}
} // namespace

std::vector<ovcost::CostCase> ovcost::eqCases()
{
    // The two numbers are separate scales: for Linear, 1 is the phase asked for and 6 the mode the
    // engine must report.
    return {{"EQ defaults", [] { return std::make_unique<OrvaneEQAudioProcessor>(); }, {}},
            phaseCase ("EQ Minimum Premium, eight bells", 0, 3),
            phaseCase ("EQ Linear Premium, eight bells", 1, 6),
            phaseCase ("EQ Natural Premium, eight bells", 2, 5)};
}
