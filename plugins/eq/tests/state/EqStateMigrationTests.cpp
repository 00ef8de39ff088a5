/*
 * Pins down how equaliser state from older or incomplete sessions is brought up to date: slope
 * indexes, version and band mask defaults, absent parameters, and the phase and quality pair. The
 * tests feed short XML texts, a TestEqHost or plain numbers to the oveq functions and compare
 * exact results, mostly from tables whose inputs are streamed into the failure message.
 */
#include "TestEqHost.h"
#include "EqStateMigration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    return juce::parseXML (juce::String (text));
}

} // namespace

TEST (EqStateMigration, OldSlopeIndexMapsOntoCurrentList)
{
    struct Case { double oldIndex; int expected; };
    // The index rounds with halves going up, is held to 0..3, then 0, 1, 2, 3 become 0, 1, 3, 5.
    // So 1.5 rounds to 2 and gives 3, and 7.0 is held at 3 and gives 5. NaN cannot be ordered or
    // rounded to an index, so it has a fixed result, 1.
    const Case cases[] = {
        { 0.0, 0 }, { 0.49, 0 }, { 0.5, 1 }, { 1.0, 1 }, { 1.4, 1 }, { 1.5, 3 }, { 2.0, 3 },
        { 2.49, 3 }, { 2.5, 5 }, { 3.0, 5 }, { 7.0, 5 }, { -0.5, 0 }, { -1.0, 0 },
        { std::numeric_limits<double>::infinity(), 5 }, { -std::numeric_limits<double>::infinity(), 0 },
        { std::numeric_limits<double>::quiet_NaN(), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (oveq::migrateOldSlopeIndex (c.oldIndex), c.expected) << c.oldIndex;
}

TEST (EqStateMigration, OnlyOlderStatesHaveTheirSlopesRewritten)
{
    const char* text = R"(<OVEQ>
        <PARAM id="b1Slope" value="2"/><PARAM id="b8Slope" value="3"/>
        <PARAM id="b1Type" value="2"/><PARAM id="b3Slope"/></OVEQ>)";

    struct Case { int version; double b1Slope, b8Slope; };
    // Version 4 is the boundary: below it 2 becomes 3 and 3 becomes 5, from it on both stay.
    const Case cases[] = { { 1, 3, 5 }, { 3, 3, 5 }, { 4, 2, 3 }, { 5, 2, 3 } };
    for (const auto& c : cases)
    {
        // The migration edits the XML in place, so a tree shared between cases would be mapped
        // twice.
        auto xml = parse (text);
        oveq::migrateStateSlopes (*xml, c.version);
        EXPECT_EQ (xml->getChildElement (0)->getDoubleAttribute ("value"), c.b1Slope) << c.version;
        EXPECT_EQ (xml->getChildElement (1)->getDoubleAttribute ("value"), c.b8Slope) << c.version;
        EXPECT_EQ (xml->getChildElement (2)->getDoubleAttribute ("value"), 2.0) << "type is no slope";
        EXPECT_FALSE (xml->getChildElement (3)->hasAttribute ("value")) << "missing value left alone";
    }
}

TEST (EqStateMigration, VersionAndStoredMaskDefaults)
{
    auto bare = parse ("<OVEQ/>");
    EXPECT_EQ (oveq::readStateVersion (*bare), 1);
    // -1 means no mask is stored, which differs from a stored 0.
    EXPECT_EQ (oveq::readStoredBandAlloc (*bare), -1);

    auto full = parse (R"(<OVEQ oveqStateVersion="4" oveqBandAlloc="511"/>)");
    EXPECT_EQ (oveq::readStateVersion (*full), 4);
    // 511 has nine bits set; only the low eight, one per band, are kept.
    EXPECT_EQ (oveq::readStoredBandAlloc (*full), 255);

    auto zero = parse (R"(<OVEQ oveqBandAlloc="0"/>)");
    EXPECT_EQ (oveq::readStoredBandAlloc (*zero), 0);
}

TEST (EqStateMigration, BandAllocMaskFromParameters)
{
    struct Case { const char* id; float value; int current; int expected; };
    // Band n owns bit n - 1, so b4 gives 0x08, and b2 added to 0x41 gives 0x43.
    const Case cases[] = {
        { nullptr, 0.0f, -1, 0 },
        { "b4Gain", 3.0f, -1, 0x08 },     // off but changed: allocated when no mask is stored
        { "b4Gain", 3.0f, 0, 0x00 },      // a stored mask wins over "changed"
        { "b2On", 1.0f, 0, 0x02 },        // a band that is on is always allocated
        { "b2On", 1.0f, 0x41, 0x43 },
        { "b8Release", 400.0f, -1, 0x80 },
        { "b3Key", 2.0f, -1, 0x00 },      // key sources play no part
        { "kpEnabled", 1.0f, -1, 0x00 },
        { nullptr, 0.0f, 0x1f0, 0xf0 },
    };
    for (const auto& c : cases)
    {
        TestEqHost host;
        if (c.id != nullptr)
            host.setPlain (c.id, c.value);
        EXPECT_EQ (oveq::computeBandAllocMask (host.tree, c.current), c.expected)
            << (c.id != nullptr ? c.id : "defaults") << " current " << c.current;
    }
}

TEST (EqStateMigration, ParametersMissingFromTheStateReturnToDefaults)
{
    TestEqHost host;
    host.setPlain ("scHpfOn", 1.0f);
    // Set away from its default of 2, so that the reset shows.
    host.setPlain ("kpKey", 0.0f);
    host.setPlain ("b1On", 1.0f);

    auto xml = parse (R"(<OVEQ><PARAM id="b1On" value="1"/></OVEQ>)");
    oveq::resetParametersMissingFrom (*xml, host);

    EXPECT_EQ (host.plain ("scHpfOn"), 0.0f);
    EXPECT_EQ (host.plain ("kpKey"), 2.0f);
    EXPECT_EQ (host.plain ("b1On"), 1.0f) << "a parameter the state names is left to the state";
}

TEST (EqStateMigration, PhaseAndQualityAreClampedThenMadeEffective)
{
    struct Case { int phase, quality, expectedPhase, expectedQuality; };
    // Both values are held to 0..2 first. Then quality 0 forces phase 0, and phase 1 at quality 1
    // becomes 2.
    const Case cases[] = {
        { 1, 1, 2, 1 }, { 2, 0, 0, 0 }, { 5, 7, 2, 2 }, { -1, 2, 0, 2 },
        { 1, 0, 0, 0 }, { 1, 2, 1, 2 }, { 0, -3, 0, 0 }, { 2, 2, 2, 2 },
    };
    for (const auto& c : cases)
    {
        int p = c.phase, q = c.quality;
        oveq::sanitisePhaseAndQuality (p, q);
        EXPECT_EQ (p, c.expectedPhase) << c.phase << "," << c.quality;
        EXPECT_EQ (q, c.expectedQuality) << c.phase << "," << c.quality;
    }
}
