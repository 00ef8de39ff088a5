/*
 * Drives the band-clearing, band-in-use and make-static helpers against a test host and checks
 * both the resulting parameter values and the notifications the host receives. Each change test
 * sets its parameters first, then attaches a listener, calls the helper and compares the recorded
 * events with an exact expected list. An extra, missing or reordered change therefore fails even
 * when the final values are right.
 */
#include "TestEqHost.h"
#include "EqControl.h"

#include <gtest/gtest.h>

namespace
{

// Records what a host sees: "<id> begin", "<id> set", "<id> end".
struct GestureLog : juce::AudioProcessorListener
{
    // The log must be destroyed before the processor, because the destructor still calls it;
    // declaring the log after the host in a test ensures this.
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add (index, "set"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add (index, "begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add (index, "end"); }

    void add (int index, const char* what)
    {
        // The callbacks carry only an index, so it is turned into the parameter ID to keep
        // expectations independent of parameter order.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        events.push_back (p->getParameterID().toStdString() + " " + what);
    }

    // Complete gestures one after another: { "b2On" } gives "b2On begin", "b2On set", "b2On end".
    // Overlapping gestures or a second set would not match.
    std::vector<std::string> inGestures (std::initializer_list<const char*> ids) const
    {
        std::vector<std::string> v;
        for (auto* id : ids)
            for (auto* what : { " begin", " set", " end" })
                v.push_back (std::string (id) + what);
        return v;
    }

    juce::AudioProcessor& processor;
    std::vector<std::string> events;
};

} // namespace

TEST (EqControl, ClearAllOnDefaultsChangesNothing)
{
    TestEqHost host;
    std::atomic<int> mask { 0 };
    GestureLog log (host);
    oveq::clearAllBands (host.tree, mask);
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (mask.load(), 0);
    EXPECT_FALSE (oveq::anyBandInUse (host.tree, mask));
}

TEST (EqControl, ClearAllResetsBandsOnlyEachInItsOwnGesture)
{
    TestEqHost host;
    for (auto [id, v] : { std::pair { "b5Freq", 200.0f }, { "b2Gain", 6.0f }, { "b2On", 1.0f },
                          { "b7On", 1.0f }, { "b3Key", 2.0f }, { "kpEnabled", 1.0f }, { "outGainDb", 3.0f },
                          { "eqCharacter", 2.0f } })
        host.setPlain (id, v);
    // Bits 0, 1 and 4 start set, so the zero expected below proves that the call clears the mask
    // too.
    std::atomic<int> mask { 0x13 };

    GestureLog log (host);
    oveq::clearAllBands (host.tree, mask);

    // Both On switches come before the gain and frequency, although b5Freq was set first. b3Key is
    // absent because clearing keeps it.
    EXPECT_EQ (log.events, log.inGestures ({ "b2On", "b7On", "b2Gain", "b5Freq" }));
    EXPECT_EQ (mask.load(), 0);
    EXPECT_FALSE (oveq::anyBandInUse (host.tree, mask));
    EXPECT_EQ (host.plain ("b3Key"), 2.0f);
    EXPECT_EQ (host.plain ("kpEnabled"), 1.0f);
    EXPECT_EQ (host.plain ("outGainDb"), 3.0f);
    EXPECT_EQ (host.plain ("eqCharacter"), 2.0f);
}

TEST (EqControl, AnyBandInUse)
{
    struct Case { const char* id; float value; int mask; bool expected; };
    // Mask bit 7 (0x80) counts as use but bit 8 (0x100) does not; a changed gain on a band that is
    // off does not count either.
    const Case cases[] = {
        { nullptr, 0, 0, false }, { nullptr, 0, 0x80, true }, { "b7On", 1, 0, true },
        { "b7Gain", 5, 0, false }, { "kpEnabled", 1, 0, false }, { nullptr, 0, 0x100, false },
    };
    for (const auto& c : cases)
    {
        // A fresh host per case keeps one case's parameter from affecting the next.
        TestEqHost host;
        if (c.id != nullptr)
            host.setPlain (c.id, c.value);
        EXPECT_EQ (oveq::anyBandInUse (host.tree, c.mask), c.expected) << (c.id ? c.id : "") << " " << c.mask;
    }
}

TEST (EqControl, MakeAllBandsStaticTurnsOffOnlyActiveDynamicsAndKickPocket)
{
    TestEqHost host;
    host.setPlain ("b2Dyn", 1.0f);                                  // dynamic but off: not listed
    host.setPlain ("b3On", 1.0f); host.setPlain ("b3Dyn", 1.0f);     // active through its dynamics
    host.setPlain ("b4On", 1.0f); host.setPlain ("b4Type", 3.0f); host.setPlain ("b4Dyn", 1.0f); // cut: never dynamic
    host.setPlain ("b6On", 1.0f); host.setPlain ("b6Dyn", 1.0f); host.setPlain ("b6Key", 3.0f); // keyed Key 5/6
    host.setPlain ("b8On", 1.0f); host.setPlain ("b8Type", 2.0f); host.setPlain ("b8Dyn", 1.0f);
    host.setPlain ("b8Key", 2.0f);
    host.setPlain ("kpEnabled", 1.0f);

    // Band 8 stays listed with key value 2, while band 6 with key value 3 is left out.
    EXPECT_EQ (oveq::dynamicBandNumbers (host.tree), (std::vector<int> { 3, 8 }));
    EXPECT_TRUE (oveq::isKickPocketEnabled (host.tree));

    GestureLog log (host);
    oveq::makeAllBandsStatic (host.tree);

    EXPECT_EQ (log.events, log.inGestures ({ "b3Dyn", "b8Dyn", "kpEnabled" }));
    EXPECT_TRUE (oveq::dynamicBandNumbers (host.tree).empty());
    EXPECT_FALSE (oveq::isKickPocketEnabled (host.tree));
    // Dynamics that were not active keep their setting.
    for (auto* id : { "b2Dyn", "b4Dyn", "b6Dyn" })
        EXPECT_EQ (host.plain (id), 1.0f) << id;
}
