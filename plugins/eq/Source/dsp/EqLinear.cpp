// Linear phase at Premium: the whole static curve as one linear-phase kernel, convolved in
// partitions; a Natural fallback at 4x (delayed to the same latency) while dynamics are on or
// no matching kernel exists, and crossfaded transitions between the two.

#include "EqEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace oveq
{

namespace
{
double raisedCosine (int pos, int length) noexcept
{
    return 0.5 - 0.5 * std::cos (std::min ((pos + 1) / (double) length, 1.0) * std::numbers::pi);
}
} // namespace

bool EqEngine::pickUpKernel() noexcept
{
    if (!firMailbox.take())
        return false;
    firAvailable = true;
    return true;
}

bool EqEngine::kernelMatchesLastRequest() const noexcept
{
    return firAvailable && lastRequestValid &&
           firSlots[firMailbox.readIndex()].sequence == lastRequest.sequence;
}

bool EqEngine::linearNeedsNatural() const noexcept
{
    bool dyn = settings.kickPocket.enabled;
    for (const auto& b : settings.bands)
        dyn = dyn || (b.active && b.dynamic);
    // A kernel plays only while it is of the newest settings. One of settings since replaced,
    // or the last one kept through a failed design, plays on for the lead-in at most: unless
    // the newest settings' kernel comes first, the Natural fallback takes over.
    return dyn || !kernelMatchesLastRequest();
}

void EqEngine::takeFreshKernel() noexcept
{
    // A kernel that arrives during a crossfade waits for its end.
    if (firMailbox.hasFresh() && !convolver.crossfadeRunning())
    {
        copyKernelSpectra (firSlots[firMailbox.readIndex()], outgoingKernel);
        pickUpKernel();
        convolver.startCrossfade();
    }
}

int EqEngine::fallbackPreRoll() const noexcept
{
    int longest = std::max (88, characterStages.stagePreDelayLength);
    const double rate = 4.0 * sampleRate;
    for (int b = 0; b < 8; ++b)
    {
        const auto& bs = bands[b];
        if (!bs.active)
            continue;
        const auto& nb = naturalBands[b];
        BiquadCascade c = nb.current;
        if ((bs.dynamic && bs.type <= 2) || !nb.hasDesign)
            c = designNatural (naturalSpecForBand (bs.type, bs.slope, bs.smoothFreq, bs.smoothQ,
                                                   bs.smoothGain, rate),
                               false, 2);
        const bool cutNot12 = (bs.type == 3 || bs.type == 4) && bs.slope != 12;
        const int cap = (!cutNot12 && bs.smoothQ > 2.0) ? longHoldCap : shortHoldCap;
        const int d = decayLength (c, 60.0);
        const int base = d == std::numeric_limits<int>::max() ? d : (d + 3) / 4;
        longest = std::max (longest, std::min (cap, base));
    }
    return linearHalfLength (sampleRate) + longest + 128;
}

void EqEngine::convolveCopies (int numMain, int n) noexcept
{
    float* copies[2] = {linearInputs[0].data(), linearInputs[1].data()};
    convolver.process (copies, numMain, n, firSlots[firMailbox.readIndex()], outgoingKernel);
}

void EqEngine::runStage (CharacterStage& stage, float* const* channels, int numMain, int n) noexcept
{
    stage.processBlock (channels, numMain, n);
}

//==============================================================================
void EqEngine::renderLinear (float* const* main, int numMain, const float* const* key, int numKey,
                             int n) noexcept
{
    if (fallbackActive)
    {
        renderLinearFallback (main, numMain, key, numKey, n);
        return;
    }

    // The newest kernel first: one of the newest settings ends a lead-in that it comes in time for.
    takeFreshKernel();
    const bool needsNatural = linearNeedsNatural();
    const bool naturalWarm = fallbackJustLeft;
    fallbackJustLeft = false;
    if (transitionStage < 0)
    {
        if (needsNatural && !characterStages.crossfadeRunning())
        {
            transitionStage = 1 - characterStages.activeStage;
            if (naturalWarm)
            {
                // The takeover back to Linear ended with the last block: the fallback ran up
                // to here, so its bands, its stage and the delay line are in step, and the
                // crossfade back starts at once.
                transitionPreRoll = 0;
                transitionPos = 0;
            }
            else
            {
                resetNaturalStates (2);
                updateNaturalBands (2);
                transitionDelay.setDelay (linearHalfLength (sampleRate) + 128);
                transitionDelay.clear();
                selectCharacterStage (characterStages.stages[transitionStage],
                                      characterStages.active().getCharacter(), 4, tiltTables,
                                      sampleRate);
                transitionPreRoll = fallbackPreRoll();
                transitionPos = -1;
            }
        }
    }
    else if (transitionPos < 0 && transitionPreRoll > 0 && !needsNatural)
    {
        // Dynamics gone, and the newest settings' kernel in use, before the crossfade began.
        transitionStage = -1;
        transitionPreRoll = 0;
        transitionPos = -1;
    }

    if (transitionStage >= 0)
    {
        renderLinearToNatural (main, numMain, key, numKey, n);
        return;
    }

    advanceControl (n);

    convolver.process (main, numMain, n, firSlots[firMailbox.readIndex()], outgoingKernel);
    runCharacterStages (characterStages, main, numMain, n);
}

void EqEngine::renderLinearToNatural (float* const* main, int numMain, const float* const* key,
                                      int numKey, int n) noexcept
{
    for (int ch = 0; ch < numMain; ++ch)
        std::memcpy (linearInputs[ch].data(), main[ch], sizeof (float) * (size_t) n);

    renderOversampled (main, numMain, key, numKey, n, 2);
    transitionDelay.process (main, numMain, n);

    convolveCopies (numMain, n);
    float* copies[2] = {linearInputs[0].data(), linearInputs[1].data()};
    runCharacterStages (characterStages, copies, numMain, n);

    for (int i = 0; i < n; ++i)
    {
        double b = 0.0;
        if (transitionPreRoll >= 1)
        {
            if (--transitionPreRoll == 0)
                transitionPos = 0;
        }
        else if (transitionPos >= 0)
        {
            b = raisedCosine (transitionPos, linearFadeLength);
            transitionPos = std::min (linearFadeLength, transitionPos + 1);
        }
        for (int ch = 0; ch < numMain; ++ch)
            main[ch][i] = (float) (copies[ch][i] * (1.0 - b) + main[ch][i] * b);
    }

    if (transitionPos >= linearFadeLength)
    {
        characterStages.activeStage = transitionStage;
        transitionStage = -1;
        stageKind = 4;
        fallbackActive = true;
        transitionPreRoll = 0;
        transitionPos = -1;
    }
}

void EqEngine::renderLinearFallback (float* const* main, int numMain, const float* const* key,
                                     int numKey, int n) noexcept
{
    for (int ch = 0; ch < numMain; ++ch)
        std::memcpy (linearInputs[ch].data(), main[ch], sizeof (float) * (size_t) n);

    renderOversampled (main, numMain, key, numKey, n, 2);
    transitionDelay.process (main, numMain, n);

    if (takeoverPos < 0 && !characterStages.crossfadeRunning())
    {
        // Back to Linear only with a kernel of the newest settings (and no dynamics).
        if (firMailbox.hasFresh())
            pickUpKernel();
        if (!linearNeedsNatural())
        {
            selectCharacterStage (characterStages.other(), characterStages.active().getCharacter(),
                                  5, tiltTables, sampleRate);
            takeoverPreDelay = characterStages.stagePreDelayLength;
            takeoverPos = 0;
        }
    }
    else if (takeoverPos == 0 && linearNeedsNatural())
    {
        // Newer settings (or dynamics) came before the crossfade began: called off unheard.
        takeoverPreDelay = 0;
        takeoverPos = -1;
    }

    convolveCopies (numMain, n);

    if (takeoverPos >= 0)
    {
        auto& incoming = characterStages.other();
        float* copies[2] = {linearInputs[0].data(), linearInputs[1].data()};
        runStage (incoming, copies, numMain, n);
        for (int i = 0; i < n; ++i)
        {
            double e = 0.0;
            if (takeoverPreDelay > 0)
                --takeoverPreDelay;
            else
            {
                e = raisedCosine (takeoverPos, linearFadeLength);
                takeoverPos = std::min (linearFadeLength, takeoverPos + 1);
            }
            for (int ch = 0; ch < numMain; ++ch)
                main[ch][i] = (float) (copies[ch][i] * e + main[ch][i] * (1.0 - e));
        }
        if (takeoverPos >= linearFadeLength)
        {
            characterStages.activeStage = 1 - characterStages.activeStage;
            fallbackActive = false;
            fallbackJustLeft = true;
            takeoverPos = -1;
            stageKind = 5;
        }
    }
}

} // namespace oveq
