#include "ProcessorTestSupport.h"
#include "StateMigration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace ovc::testing;
namespace ids = ovc::ids;

namespace
{
juce::MemoryBlock fixture (const char* name)
{
    juce::MemoryBlock block;
    const auto file =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/fixtures").getChildFile (name);
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    return block;
}

// An instance away from its defaults in every part of its state.
std::unique_ptr<OrvaneCompressorProcessor> makeConfigured()
{
    auto p = makeProcessor();
    setPlain (*p, ids::charMode, 2);
    setPlain (*p, ids::threshold, -27.5f);
    setPlain (*p, ids::fetAttack, 0.1f);
    setPlain (*p, ids::vmMode, 1);
    setPlain (*p, ids::outputGain, -3);
    p->quality = 2;
    p->renderUltra = true;
    p->optoLearn = false;
    p->setCurrentPreset ("U:Bus Glue", true);
    return p;
}

// Everything a restore can change: the parameters and the processor's own values.
struct Observed
{
    std::vector<float> values;
    int quality;
    bool renderUltra, optoLearn;
    std::pair<juce::String, bool> preset;
    juce::MemoryBlock state;

    explicit Observed (OrvaneCompressorProcessor& p)
        : quality (p.quality.load())
        , renderUltra (p.renderUltra.load())
        , optoLearn (p.optoLearn.load())
        , preset (p.getCurrentPreset())
        , state (saveState (p))
    {
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
    }

    bool operator== (const Observed& o) const
    {
        return values == o.values && quality == o.quality && renderUltra == o.renderUltra &&
               optoLearn == o.optoLearn && preset == o.preset && state == o.state;
    }
};
} // namespace

//==============================================================================
// The blob: "VC2!", the text's length (blob size - 9), the XML on one line with its declaration,
// a zero. The root holds the parameters, the processor's attributes and the user presets.
TEST (CompressorState, ByteLayout)
{
    auto p = makeConfigured();
    const auto blob = saveState (*p);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    const auto size = blob.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ ((size_t) bytes[4] | (size_t) bytes[5] << 8 | (size_t) bytes[6] << 16 |
                   (size_t) bytes[7] << 24,
               size - 9);
    EXPECT_EQ (bytes[size - 1], 0);
    EXPECT_EQ (bytes[size - 2], '>');

    const auto text =
        juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + 8, (int) size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml ")) << text.substring (0, 40);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    const std::map<juce::String, juce::String> attributes{
        {"ovcLayout", "4"},    {"ovcQuality", "2"},         {"ovcRenderUltra", "1"},
        {"ovcOptoLearn", "0"}, {"ovcPreset", "U:Bus Glue"}, {"ovcPresetDirty", "1"}};
    EXPECT_EQ (xml->getNumAttributes(), (int) attributes.size());
    for (auto& [name, value] : attributes)
        EXPECT_EQ (xml->getStringAttribute (name), value) << name;

    ASSERT_EQ (xml->getNumChildElements(), 31);
    int index = 0;
    for (auto* child : xml->getChildIterator())
    {
        if (index++ < 30)
            EXPECT_EQ (child->getTagName(), "PARAM");
        else
            EXPECT_EQ (child->getTagName(), "USER_PRESETS"); // after the parameters, empty
    }
    EXPECT_EQ (xml->getChildByName ("USER_PRESETS")->getNumChildElements(), 0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "threshold")->getDoubleAttribute ("value"), -27.5);
}

TEST (CompressorState, RoundTripRestoresEverything)
{
    auto first = makeConfigured();
    const auto saved = saveState (*first);
    auto second = makeProcessor();
    restore (*second, saved);
    EXPECT_TRUE (Observed (*first) == Observed (*second));
    EXPECT_EQ (saveState (*second), saved);
}

//==============================================================================
// Older layouts, from hand-made blobs. Layout 0 keeps its values as root attributes; layout 1
// has the old three-way character (2 = Opto) and instrument 3 = drum room; layout 3 has the five
// characters but none of their own controls, which come from Modern's attack, release, ratio and
// auto TC by the nearest step on a log scale.
TEST (CompressorState, OlderLayoutsMigrate)
{
    struct Case
    {
        const char* file;
        std::map<juce::String, float> expected; // plain values
    };
    const Case cases[] = {
        {"state-layout0.bin",
         {{"character", 1},
          {"opto", 0},
          {"charMode", 2},
          {"instrument", 2},
          {"drumSub", 4},
          {"colour", 0},
          {"threshold", -12.5f},
          {"ratio", 8},
          {"attack", 5},
          {"release", 120},
          {"autoTC", 1},
          {"knee", 6},
          {"makeup", 2},
          {"mix", 80},
          {"autoThreshold", 0},
          {"bypass", 0},
          {"hpfOn", 1},
          {"hpfHz", 120},
          // 5 ms: 3 ms; 120 ms: 100 ms; 8:1: 10:1 (VCA), 8:1 (FET); Tube: 25 ms, 200 ms, Limit
          {"vcaAttack", 3},
          {"vcaRelease", 0},
          {"vcaAuto", 1},
          {"vcaRatio", 2},
          {"fetAttack", 0.8f},
          {"fetRelease", 120},
          {"fetRatio", 1},
          {"vmAttack", 25},
          {"vmRecovery", 0},
          {"vmMode", 1}}},
        {"state-layout1.bin",
         {{"character", 0},
          {"opto", 1},
          {"charMode", 3},
          {"instrument", 2},
          {"drumSub", 4},
          {"colour", 0},
          {"threshold", -30},
          {"ratio", 3},
          {"attack", 20},
          {"release", 250},
          {"autoTC", 0},
          {"knee", 4.5f},
          {"makeup", 1.5f},
          {"hpfOn", 0},
          {"hpfHz", 150},
          {"inputGain", -2},
          {"outputGain", 1},
          {"autoThreshold", 0},
          {"bypass", 0},
          {"mix", 100},
          // 20 ms: 30 ms; 250 ms: 300 ms; 3:1: 4:1 (VCA and FET); Tube: 25 ms, 200 ms, Limit
          {"vcaAttack", 5},
          {"vcaRelease", 1},
          {"vcaAuto", 0},
          {"vcaRatio", 1},
          {"fetAttack", 0.8f},
          {"fetRelease", 250},
          {"fetRatio", 0},
          {"vmAttack", 25},
          {"vmRecovery", 0},
          {"vmMode", 1}}},
        {"state-layout3.bin",
         {{"character", 0},
          {"opto", 0},
          {"charMode", 2},
          {"instrument", 1},
          {"drumSub", 2},
          {"colour", 30},
          {"threshold", -24},
          {"ratio", 12},
          {"attack", 0.5f},
          {"release", 500},
          {"autoTC", 1},
          {"knee", 2},
          {"makeup", 3},
          {"mix", 70},
          // 0.5 ms: 0.3 ms; 500 ms: 600 ms; 12:1: 10:1 (VCA), 12:1 (FET); Tube: 25 ms, 600 ms,
          // Limit
          {"vcaAttack", 1},
          {"vcaRelease", 2},
          {"vcaAuto", 1},
          {"vcaRatio", 2},
          {"fetAttack", 0.5f},
          {"fetRelease", 500},
          {"fetRatio", 2},
          {"vmAttack", 25},
          {"vmRecovery", 2},
          {"vmMode", 1}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // Away from the defaults first, so that a value the migration forgets shows.
        auto p = makeConfigured();
        setPlain (*p, ids::mix, 33);
        setPlain (*p, ids::autoThreshold, 1);
        restore (*p, fixture (c.file));
        for (auto& [id, value] : c.expected)
            EXPECT_NEAR (plain (*p, id.toRawUTF8()), value,
                         1.0e-4f * std::max (1.0f, std::abs (value)))
                << id;

        // Saved again at the current layout, every value in a PARAM child.
        const auto xml = stateXml (saveState (*p));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("ovcLayout"), 4);
        for (auto* id : ids::all)
        {
            EXPECT_FALSE (xml->hasAttribute (id)) << id;
            EXPECT_TRUE (xml->getChildByAttribute ("id", id)->hasAttribute ("value")) << id;
        }
    }
}

TEST (CompressorState, FixtureAttributesReachTheProcessor)
{
    auto p = makeConfigured();
    restore (*p, fixture ("state-layout1.bin"));
    EXPECT_EQ (p->quality.load(), 1);
    EXPECT_FALSE (p->renderUltra.load());
    EXPECT_TRUE (p->optoLearn.load()); // absent: on
    EXPECT_EQ (p->getCurrentPreset(), std::make_pair (juce::String ("U:Old Drums"), true));

    restore (*p, fixture ("state-layout3.bin"));
    EXPECT_EQ (p->quality.load(), 0); // absent: 0
    EXPECT_TRUE (p->renderUltra.load());
    EXPECT_FALSE (p->optoLearn.load());
    EXPECT_EQ (p->getCurrentPreset(), std::make_pair (juce::String ("F:12"), false));
}

// A layout-3 state that has the character controls keeps them; only what is missing is derived.
TEST (CompressorState, PresentCharacterControlsAreKept)
{
    auto source = stateXml (fixture ("state-layout3.bin"));
    ASSERT_NE (source, nullptr);
    auto* child = source->createNewChildElement ("PARAM");
    child->setAttribute ("id", "vcaAttack");
    child->setAttribute ("value", 0);
    auto* mode = source->createNewChildElement ("PARAM");
    mode->setAttribute ("id", "vmMode");
    mode->setAttribute ("value", 0);

    auto p = makeProcessor();
    restore (*p, *source);
    EXPECT_EQ (plain (*p, ids::vcaAttack), 0.0f);
    EXPECT_EQ (plain (*p, ids::vmMode), 0.0f);
    // Not derived (their defaults): the presence of vcaAttack says the state has them all.
    EXPECT_EQ (plain (*p, ids::vcaRelease), 1.0f);
    EXPECT_EQ (plain (*p, ids::fetRatio), 0.0f);
    EXPECT_EQ (plain (*p, ids::vmRecovery), 2.0f);
}

//==============================================================================
// Attributes this version does not know come back unchanged; those named like a parameter are
// not kept as attributes (a value kept that way becomes the parameter's value).
TEST (CompressorState, UnknownAttributesSurviveParameterNamedOnesDoNot)
{
    auto base = stateXml (saveState (*makeProcessor()));
    const auto note = juce::String::fromUTF8 ("Verse \xe2\x80\x93 take 3");
    base->setAttribute ("hostNote", note);
    base->setAttribute ("futureFlag", 7);
    base->setAttribute ("knee", 9); // the PARAM child's value wins
    base->removeChildElement (base->getChildByAttribute ("id", "makeup"), true);
    base->setAttribute ("makeup", 5); // no child: the attribute's value is the parameter's

    auto p = makeProcessor();
    restore (*p, *base);
    EXPECT_EQ (plain (*p, ids::knee), 3.0f);
    EXPECT_EQ (plain (*p, ids::makeup), 5.0f);

    const auto again = stateXml (saveState (*p));
    EXPECT_EQ (again->getStringAttribute ("hostNote"), note);
    EXPECT_EQ (again->getStringAttribute ("futureFlag"), "7");
    EXPECT_FALSE (again->hasAttribute ("knee"));
    EXPECT_FALSE (again->hasAttribute ("makeup"));

    // A later restore of a state without them forgets them.
    restore (*p, *stateXml (saveState (*makeProcessor())));
    EXPECT_FALSE (stateXml (saveState (*p))->hasAttribute ("hostNote"));
}

// Embedded user presets pass through unchanged, each with its name in "presetName"; one without a
// name is called by its position.
TEST (CompressorState, EmbeddedUserPresetsPassThrough)
{
    const auto original = stateXml (fixture ("state-layout3.bin"));
    auto p = makeProcessor();
    restore (*p, fixture ("state-layout3.bin"));
    const auto saved = stateXml (saveState (*p));

    auto* presets = saved->getChildByName ("USER_PRESETS");
    ASSERT_NE (presets, nullptr);
    ASSERT_EQ (presets->getNumChildElements(), 2);
    const auto* before = original->getChildByName ("USER_PRESETS");

    const auto asTree = [] (const juce::XmlElement* e) { return juce::ValueTree::fromXml (*e); };
    EXPECT_TRUE (asTree (presets->getChildElement (0))
                     .isEquivalentTo (asTree (before->getChildElement (0))));
    auto unnamed = asTree (before->getChildElement (1));
    unnamed.setProperty ("presetName", "User 2", nullptr);
    EXPECT_TRUE (asTree (presets->getChildElement (1)).isEquivalentTo (unnamed));

    // And again, from this version's own state.
    auto second = makeProcessor();
    restore (*second, *saved);
    EXPECT_EQ (saveState (*second), saveState (*p));
}

// A project saved while the learner captures must not resume learning when it is opened.
TEST (CompressorState, SavedWhileCapturingRestoresWithLearningOff)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    setPlain (*p, ids::autoThreshold, 1);
    auto audio = noise (2, 4096);
    processInBlocks (*p, audio, 512);
    ASSERT_EQ (p->getLearner().getState(), ovc::LearnState::Capturing);

    const auto saved = saveState (*p);
    EXPECT_EQ (stateXml (saved)
                   ->getChildByAttribute ("id", "autoThreshold")
                   ->getDoubleAttribute ("value", -1),
               0.0);
    EXPECT_EQ (plain (*p, ids::autoThreshold), 1.0f); // the running instance keeps learning

    auto reopened = makeProcessor();
    setPlain (*reopened, ids::autoThreshold, 1);
    restore (*reopened, saved);
    EXPECT_EQ (plain (*reopened, ids::autoThreshold), 0.0f);
}

// Missing values take their defaults; out-of-range attributes are limited.
TEST (CompressorState, MissingValuesAndAttributeLimits)
{
    auto xml = stateXml (saveState (*makeProcessor()));
    xml->removeChildElement (xml->getChildByAttribute ("id", "mix"), true);
    xml->getChildByAttribute ("id", "ratio")->removeAttribute ("value");
    xml->setAttribute ("ovcQuality", 7);
    xml->setAttribute ("ovcRenderUltra", 3);
    xml->removeAttribute ("ovcOptoLearn");
    xml->removeAttribute ("ovcPreset");
    xml->removeAttribute ("ovcPresetDirty");

    auto p = makeConfigured();
    setPlain (*p, ids::mix, 25);
    setPlain (*p, ids::ratio, 9);
    restore (*p, *xml);
    EXPECT_EQ (plain (*p, ids::mix), 100.0f);
    EXPECT_EQ (plain (*p, ids::ratio), 4.0f);
    EXPECT_EQ (p->quality.load(), 2);
    EXPECT_TRUE (p->renderUltra.load());
    EXPECT_TRUE (p->optoLearn.load());
    EXPECT_EQ (p->getCurrentPreset(), std::make_pair (juce::String(), false));

    xml->setAttribute ("ovcQuality", -1);
    restore (*p, *xml);
    EXPECT_EQ (p->quality.load(), 0);
}

// Values of the logarithmic ranges as earlier saves stored them restore bit for bit, and save
// the same text again: a float map moved each by an ulp or two per restore, so sessions drifted
// (vmAttack 64.27748870849609 came back as 64.27747344970703).
TEST (CompressorState, LogarithmicValuesRestoreExactly)
{
    const struct
    {
        const char* id;
        const char* text;
    } cases[] = {
        {ids::vmAttack, "64.27748870849609"},    {ids::vmAttack, "48.59262084960938"},
        {ids::fetAttack, "0.08528651297092438"}, {ids::fetRelease, "177.2430877685547"},
        {ids::fetRelease, "755.4376220703125"},
    };
    for (const auto& c : cases)
    {
        auto xml = stateXml (saveState (*makeProcessor()));
        xml->getChildByAttribute ("id", c.id)->setAttribute ("value", c.text);
        auto p = makeProcessor();
        restore (*p, *xml);
        EXPECT_EQ (p->parameters.getRawParameterValue (c.id)->load(),
                   juce::String (c.text).getFloatValue())
            << c.id << " " << c.text;
        auto again = makeProcessor();
        restore (*again, saveState (*p));
        EXPECT_EQ (stateXml (saveState (*again))
                       ->getChildByAttribute ("id", c.id)
                       ->getStringAttribute ("value"),
                   c.text)
            << c.id;
    }
}

// The root's name is not checked: a complete state under any root restores, and the tree keeps
// the compressor's own type, so the next save is under "PARAMS" again.
TEST (CompressorState, AStateUnderAnyRootRestores)
{
    const auto own = saveState (*makeProcessor());
    for (const char* tag : {"PARAMETERS", "params", "OVEQ"})
    {
        auto xml = stateXml (own);
        xml->setTagName (tag);
        xml->getChildByAttribute ("id", "threshold")->setAttribute ("value", -50);
        auto p = makeConfigured();
        restore (*p, blobOf (*xml));
        EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("threshold")->load(), -50.0f) << tag;
        EXPECT_EQ (stateXml (saveState (*p))->getTagName(), "PARAMS") << tag;
    }
}

// What is not a complete compressor state changes nothing: a cut blob, a wrong header, a
// length that lies, text that is no XML.
TEST (CompressorState, ForeignAndUnreadableStatesChangeNothing)
{
    const auto own = saveState (*makeProcessor());
    const auto withLength = [&own] (juce::uint32 length)
    {
        juce::MemoryBlock block (own);
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (block.getData()) + 4, &le, 4);
        return block;
    };
    const auto text = [] (const char* s)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) std::strlen (s));
        out.write (s, std::strlen (s));
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        {"cut short", juce::MemoryBlock (own.getData(), own.getSize() / 2)},
        {"eight bytes", juce::MemoryBlock (own.getData(), 8)},
        {"no magic",
         [&own]
         {
             juce::MemoryBlock b (own);
             static_cast<char*> (b.getData())[0] = 'X';
             return b;
         }()},
        {"zero length", withLength (0)},
        {"negative length", withLength (0x80000000u)},
        {"not XML", text ("<<this is not a state")},
        {"empty", juce::MemoryBlock()},
    };

    auto p = makeConfigured();
    p->prepareToPlay (48000.0, 512);
    const Observed before (*p);
    for (const auto& c : cases)
    {
        restore (*p, c.blob);
        EXPECT_TRUE (Observed (*p) == before) << c.name;
    }
    p->setStateInformation (nullptr, 100);
    EXPECT_TRUE (Observed (*p) == before) << "null data";
}

//==============================================================================
// The value helpers older layouts rely on: a PARAM child's value first, then a root attribute.
TEST (CompressorState, ParameterValueHelpers)
{
    juce::ValueTree tree ("PARAMS");
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "ratio", nullptr);
    tree.appendChild (child, nullptr);
    tree.setProperty ("ratio", 9, nullptr);
    tree.setProperty ("attack", 3, nullptr);

    EXPECT_TRUE (ovc::isParamValueMissing (tree, "ratio"));  // the child has no value
    EXPECT_EQ (ovc::getParamFloat (tree, "ratio", 0), 9.0f); // so the attribute's
    EXPECT_EQ (ovc::getParamFloat (tree, "attack", 0), 3.0f);
    EXPECT_EQ (ovc::getParamFloat (tree, "knee", -1), -1.0f); // void: the fallback
    EXPECT_FALSE (ovc::findParamChild (tree, "knee").isValid());

    ovc::setParamValue (tree, "ratio", 6.0);
    ovc::setParamValue (tree, "attack", 2.0);
    EXPECT_FALSE (tree.hasProperty ("ratio"));
    EXPECT_FALSE (tree.hasProperty ("attack"));
    EXPECT_EQ (tree.getNumChildren(), 2); // one found, one appended
    EXPECT_EQ (ovc::getParamFloat (tree, "ratio", 0), 6.0f);
    EXPECT_EQ ((double) ovc::findParamChild (tree, "attack").getProperty ("value"), 2.0);
}
