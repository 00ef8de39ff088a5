// A host's view of every plug-in of the family: each built VST3 bundle is scanned and instantiated
// through JUCE's own VST3 hosting and checked against what the plug-in must show a host.

#include "AllocationCounter.h"
#include "HostHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace ov::hosttest
{
void PrintTo (const PluginRow* row, std::ostream* out);
void PrintTo (const PluginRow* row, std::ostream* out)
{
    *out << row->key;
}

namespace
{
//==============================================================================
// Cases: one row per plug-in, or one per (plug-in, case of that plug-in).

template <typename Item>
struct RowCase
{
    const PluginRow* row;
    const Item* item;

    friend void PrintTo (const RowCase& c, std::ostream* out)
    {
        *out << c.row->key << " " << c.item->name;
    }
};

template <typename Item>
std::vector<RowCase<Item>> allCases (const std::vector<Item> PluginRow::*member)
{
    std::vector<RowCase<Item>> cases;
    for (auto& row : pluginRows())
        for (auto& item : row.*member)
            cases.push_back ({&row, &item});
    return cases;
}

template <typename Item>
std::string caseName (const ::testing::TestParamInfo<RowCase<Item>>& info)
{
    return (info.param.row->key + "_" + info.param.item->name).toStdString();
}

//==============================================================================
// A prepared (or not yet prepared) instance that is released before it goes.

struct Hosted
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool prepared = false;

    ~Hosted()
    {
        if (instance != nullptr && prepared)
            instance->releaseResources();
    }

    juce::AudioPluginInstance* operator->() const { return instance.get(); }

    void prepare (double rate, int block)
    {
        instance->prepareToPlay (rate, block);
        prepared = true;
        // The plug-in may only know its latency once prepared; its notice comes as a message.
        settleLatency (*instance);
    }
};

// Creates and configures an instance; fails the test (and returns false) where that fails.
// `bundle`: another build of the row's plug-in (its counted test copy); else the row's own.
bool makeHosted (Hosted& hosted, const PluginRow& row, const Configuration* config, bool offline,
                 const juce::File& bundle = {})
{
    juce::String error;
    hosted.instance = createInstance (bundle == juce::File() ? row.bundle : bundle, error);
    if (hosted.instance == nullptr)
    {
        ADD_FAILURE() << error;
        return false;
    }
    hosted->setNonRealtime (offline);
    if (config != nullptr && !applyConfiguration (*hosted.instance, *config, error))
    {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

bool setBypass (Hosted& hosted, const PluginRow& row, bool on)
{
    auto* bypass = findParameter (*hosted.instance, row.bypassParameterId);
    if (bypass == nullptr)
    {
        ADD_FAILURE() << "no bypass parameter " << row.bypassParameterId;
        return false;
    }
    bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
    return true;
}

// Output channel c must be input channel c delayed by `latency` samples, bit for bit.
void expectDelayedCopy (const juce::AudioBuffer<float>& input,
                        const juce::AudioBuffer<float>& output, int channels, int latency)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float expected = i >= latency ? input.getSample (c, i - latency) : 0.0f;
            const float got = output.getSample (c, i);
            if (std::memcmp (&expected, &got, sizeof (float)) != 0)
            {
                ADD_FAILURE() << "channel " << c << " sample " << i << ": " << got << " instead of "
                              << expected << " (input delayed by " << latency << ")";
                return;
            }
        }
}

std::string joined (const std::vector<std::string>& lines, size_t limit = 30)
{
    std::ostringstream out;
    for (size_t i = 0; i < lines.size() && i < limit; ++i)
        out << "\n  " << lines[i];
    if (lines.size() > limit)
        out << "\n  ... and " << (lines.size() - limit) << " more";
    return out.str();
}

// The plug-in XML lines in which two host states differ, for a failure message.
std::string changedLines (const juce::MemoryBlock& before, const juce::MemoryBlock& after)
{
    auto a = juce::StringArray::fromLines (pluginStateXml (before));
    auto b = juce::StringArray::fromLines (pluginStateXml (after));
    std::vector<std::string> changed;
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            changed.push_back ((a[i].trim() + "  ->  " + b[i].trim()).toStdString());
    return "plug-in XML lines first -> second:" +
           (changed.empty() ? std::string ("\n  (XML equal: the difference is outside it)")
                            : joined (changed));
}

// The plain value of every parameter in the plug-in's state, by id, as the state stores it.
std::map<juce::String, float> storedValues (const juce::MemoryBlock& hostState)
{
    std::map<juce::String, float> values;
    if (auto xml = pluginState (hostState))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value");
    return values;
}

//==============================================================================
// Expected parameter table (committed, one file per plug-in).

struct ExpectedParameter
{
    int index = 0;
    juce::String id, name, kind, label;
    double min = 0, max = 0, defaultValue = 0, mid = 0;
    juce::StringArray texts;
};

std::vector<ExpectedParameter> readTable (const juce::File& file)
{
    std::vector<ExpectedParameter> table;
    juce::StringArray lines;
    file.readLines (lines);
    for (auto& line : lines)
    {
        if (line.trim().isEmpty() || line.startsWith ("#"))
            continue;
        auto f = juce::StringArray::fromTokens (line, "\t", {});
        if (f.size() != 10)
        {
            ADD_FAILURE() << "bad table line: " << line;
            continue;
        }
        auto text = [&f] (int i) { return f[i] == "-" ? juce::String() : f[i]; };
        ExpectedParameter p;
        p.index = f[0].getIntValue();
        p.id = f[1];
        p.name = f[2];
        p.kind = f[3];
        p.min = f[4].getDoubleValue();
        p.max = f[5].getDoubleValue();
        p.defaultValue = f[6].getDoubleValue();
        p.mid = f[7].getDoubleValue();
        p.label = text (8);
        if (text (9).isNotEmpty())
            p.texts = juce::StringArray::fromTokens (f[9], "|", {});
        table.push_back (p);
    }
    return table;
}

// The number a value text shows; texts may write a minus as U+2212 and a factor behind U+00D7.
double numberInText (const juce::String& text)
{
    return text.trim()
        .replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-")
        .trimCharactersAtStart (juce::String::fromUTF8 ("\xc3\x97"))
        .getDoubleValue();
}

bool near (double got, double expected)
{
    return std::abs (got - expected) <= 1.0e-4 * juce::jmax (1.0, std::abs (expected));
}

//==============================================================================
class HostPlugin : public ::testing::TestWithParam<const PluginRow*>
{
};

TEST (HostPlugins, EveryBuiltBundleIsPresent)
{
    if (pluginRows().empty())
        GTEST_SKIP() << "this build made no plug-in bundle";
    for (auto& row : pluginRows())
        EXPECT_TRUE (row.moduleFile.existsAsFile()) << row.moduleFile.getFullPathName();
}

TEST_P (HostPlugin, ClassInfo)
{
    auto& row = *GetParam();
    juce::String error;

    auto description = describe (row.bundle, error);
    ASSERT_TRUE (description) << error;
    EXPECT_EQ (description->name, row.name);
    EXPECT_EQ (description->manufacturerName, row.vendor);
    EXPECT_EQ (description->version, row.version);
    EXPECT_EQ (description->category, row.category);
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);

    auto info = readFactoryClass (row.moduleFile, error);
    ASSERT_TRUE (info) << error;
    EXPECT_EQ (info->factoryVendor, row.vendor);
    // The maker's website and support address, the ones the help's contact pages quote.
    EXPECT_EQ (info->factoryUrl, OV_MAKER_WEBSITE);
    EXPECT_EQ (info->factoryEmail, OV_MAKER_EMAIL);
    EXPECT_EQ (info->name, row.name);
    EXPECT_EQ (info->subCategories, row.category);
    EXPECT_EQ (info->vendor, row.vendor);
    EXPECT_EQ (info->version, row.version);
    // The class id carries the manufacturer code and then the plug-in code.
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (info->classId + 8), 4),
               row.manufacturerCode);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (info->classId + 12), 4),
               row.pluginCode);
}

// A module that exports its copy of JUCE (or of our libraries) shares GCC's process-wide unique
// symbols with every other such module a host loads: two plug-ins then run on each other's code.
TEST_P (HostPlugin, ExportsOnlyTheEntryPoints)
{
    auto& row = *GetParam();
    juce::String error;
    auto exported = exportedSymbols (row.moduleFile, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    exported.sort (false);
    EXPECT_EQ (exported.joinIntoString (" "), moduleEntryPoints().joinIntoString (" "))
        << exported.size() << " symbols exported";
}

// At each common rate, with every parameter but bypass moved across its range before playing and
// again while playing, the output stays finite and bounded: a filter or detector whose
// coefficients go wrong at one rate or value blows up or turns into NaN.
TEST_P (HostPlugin, FiniteOutputAtEveryRateWithParametersMoved)
{
    auto& row = *GetParam();
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        Hosted hosted;
        ASSERT_TRUE (makeHosted (hosted, row, nullptr, false));
        auto& params = hosted->getParameters();
        const auto bypass = findParameter (*hosted.instance, row.bypassParameterId);
        const auto move = [&] (int spread)
        {
            for (int i = 0; i < params.size(); ++i)
                if (params[i] != bypass)
                    params[i]->setValueNotifyingHost (
                        std::fmod (0.0913f + 0.618034f * (float) (i + 37 * spread), 1.0f));
        };
        move (0);
        hosted.prepare (rate, 512);
        auto audio = noise (bufferChannels (*hosted.instance), (int) rate);
        juce::MidiBuffer midi;
        int spread = 1;
        for (int start = 0; start < audio.getNumSamples(); start += 512, ++spread)
        {
            const int n = juce::jmin (512, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                            start, n);
            hosted->processBlock (block, midi);
            if (spread % 8 == 0)
                move (spread / 8);
        }
        for (int ch = 0; ch < hosted->getMainBusNumOutputChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto y = audio.getSample (ch, i);
                if (!std::isfinite (y) || std::abs (y) > 1000.0f) // +72 dB over the input
                {
                    ADD_FAILURE() << "channel " << ch << " sample " << i << " is " << y;
                    break;
                }
            }
    }
}

TEST_P (HostPlugin, ProgramHasAName)
{
    auto& row = *GetParam();
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, nullptr, false));

    // Strict validation refuses a program without a name.
    const auto names = programNames (*hosted.instance);
    ASSERT_FALSE (names.isEmpty()) << "no program list";
    for (int i = 0; i < names.size(); ++i)
        EXPECT_TRUE (names[i].trim().isNotEmpty()) << "program " << i << " has no name";
}

TEST_P (HostPlugin, ParametersMatchTheTable)
{
    auto& row = *GetParam();
    const auto table = readTable (row.parameterTable);
    ASSERT_FALSE (table.empty()) << row.parameterTable.getFullPathName();

    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, nullptr, false));
    auto& params = hosted->getParameters();
    ASSERT_EQ (params.size(), (int) table.size()) << "parameter count";

    std::vector<std::string> faults;
    auto fault = [&faults] (const ExpectedParameter& e, const juce::String& what)
    { faults.push_back ((juce::String (e.index) + " " + e.id + ": " + what).toStdString()); };
    auto plain = [] (juce::AudioProcessorParameter* p, float normalised)
    { return numberInText (p->getText (normalised, 128)); };

    for (auto& e : table)
    {
        auto* p = params[e.index - 1];
        auto* hostedParam = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        if (p->getName (128) != e.name)
            fault (e, "name \"" + p->getName (128) + "\"");
        if (hostedParam == nullptr || hostedParam->getParameterID() != hostParameterId (e.id))
            fault (e, "host id does not belong to this id (wrong order or id)");
        if (p->getLabel() != e.label)
            fault (e, "label \"" + p->getLabel() + "\"");
        if (p->getValue() != p->getDefaultValue())
            fault (e, "a new instance is not at its default");

        if (e.kind == "float")
        {
            if (p->getNumSteps() != juce::AudioProcessor::getDefaultNumParameterSteps())
                fault (e, "not continuous (" + juce::String (p->getNumSteps()) + " steps)");
            const double lo = plain (p, 0.0f), hi = plain (p, 1.0f), mid = plain (p, 0.5f),
                         def = plain (p, p->getDefaultValue());
            if (!near (lo, e.min) || !near (hi, e.max))
                fault (e, "range " + juce::String (lo) + ".." + juce::String (hi));
            if (!near (mid, e.mid))
                fault (e, "value at 0.5 is " + juce::String (mid, 6));
            if (!near (def, e.defaultValue))
                fault (e, "default " + juce::String (def, 6));
        }
        else
        {
            const int n = e.texts.size();
            if (p->getNumSteps() != n)
                fault (e, juce::String (p->getNumSteps()) + " steps");
            for (int k = 0; k < n; ++k)
            {
                const auto text = p->getText ((float) k / (float) (n - 1), 128);
                if (text != e.texts[k])
                    fault (e, "text of step " + juce::String (k) + " is \"" + text + "\"");
            }
            if (!near (p->getDefaultValue(), e.defaultValue / (n - 1)))
                fault (e, "default " + juce::String (p->getDefaultValue()));
        }
    }
    EXPECT_TRUE (faults.empty()) << faults.size() << " parameter faults:" << joined (faults);

    // The host's bypass control must be the plug-in's own bypass parameter.
    auto* bypass = findParameter (*hosted.instance, row.bypassParameterId);
    EXPECT_NE (bypass, nullptr);
    EXPECT_EQ (hosted->getBypassParameter(), bypass);
}

TEST_P (HostPlugin, TextToValue)
{
    auto& row = *GetParam();
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, nullptr, false));
    for (auto& c : row.textCases)
    {
        auto* p = findParameter (*hosted.instance, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_NEAR (p->getValueForText (c.text), c.normalised, 1.0e-4)
            << c.id << " from \"" << c.text << "\"";
    }
}

TEST_P (HostPlugin, Buses)
{
    auto& row = *GetParam();
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, nullptr, false));

    for (bool isInput : {true, false})
    {
        auto& expected = isInput ? row.inputBuses : row.outputBuses;
        ASSERT_EQ (hosted->getBusCount (isInput), (int) expected.size())
            << (isInput ? "inputs" : "outputs");
        for (int i = 0; i < (int) expected.size(); ++i)
        {
            auto* bus = hosted->getBus (isInput, i);
            EXPECT_EQ (bus->getName(), expected[(size_t) i].name);
            EXPECT_EQ (bus->isEnabledByDefault(), expected[(size_t) i].enabledByDefault)
                << bus->getName();
            EXPECT_EQ (bus->isEnabled(), expected[(size_t) i].enabledByDefault) << bus->getName();
            EXPECT_EQ (bus->getLastEnabledLayout(), expected[(size_t) i].defaultLayout)
                << bus->getName();
        }
    }
}

TEST_P (HostPlugin, StateRoundTripIsByteIdentical)
{
    auto& row = *GetParam();
    ASSERT_FALSE (row.processing.empty());
    Hosted first;
    ASSERT_TRUE (makeHosted (first, row, &row.processing.back(), false));

    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    Hosted second;
    ASSERT_TRUE (makeHosted (second, row, nullptr, false));
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    second->getStateInformation (again);

    EXPECT_EQ (saved.getSize(), again.getSize());
    if (saved != again)
        ADD_FAILURE() << "the restored instance saves a different state; "
                      << changedLines (saved, again);
    for (int i = 0; i < first->getParameters().size(); ++i)
        EXPECT_EQ (first->getParameters()[i]->getValue(), second->getParameters()[i]->getValue())
            << first->getParameters()[i]->getName (64);
}

// A saved value restores exactly, by id, for every parameter. A host sets values all over each
// range; a fresh instance restored from the saved state, and the first one restored from that
// instance's state, store the same floats. (A value that moves by an ulp on a trip through the
// normalised value drifts a session with every save and load, though one trip's texts may agree.)
TEST_P (HostPlugin, StateRoundTripRestoresEveryValueExactly)
{
    auto& row = *GetParam();
    Hosted first, second;
    ASSERT_TRUE (makeHosted (first, row, nullptr, false));
    ASSERT_TRUE (makeHosted (second, row, nullptr, false));
    auto& params = first->getParameters();

    std::vector<std::string> faults;
    const auto compare =
        [&faults] (const juce::MemoryBlock& a, const juce::MemoryBlock& b, const char* trip)
    {
        const auto before = storedValues (a), after = storedValues (b);
        for (const auto& [id, value] : before)
        {
            const auto got = after.find (id);
            if (got == after.end() || std::memcmp (&got->second, &value, sizeof (float)) != 0)
                faults.push_back ((juce::String (trip) + ": " + id + " " + juce::String (value, 9) +
                                   " restores as " +
                                   (got == after.end() ? juce::String ("nothing")
                                                       : juce::String (got->second, 9)))
                                      .toStdString());
        }
    };
    for (int spread = 0; spread < 8; ++spread)
    {
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValue (std::fmod (0.0913f + 0.618034f * (float) (i + 37 * spread), 1.0f));
        juce::MemoryBlock saved, again, third;
        first->getStateInformation (saved);
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        second->getStateInformation (again);
        first->setStateInformation (again.getData(), (int) again.getSize());
        first->getStateInformation (third);
        compare (saved, again, "into a fresh instance");
        compare (again, third, "and back");
    }
    EXPECT_TRUE (faults.empty()) << faults.size() << " values moved:" << joined (faults);
}

struct StateBlob
{
    std::string kind;
    juce::MemoryBlock bytes;
};

// Whether the plug-in reads a state under `other` as its own, its tree's type being `own`.
bool takesRoot (StateRoot rule, const juce::String& other, const juce::String& own)
{
    return rule == StateRoot::anyTag || other == own ||
           (rule == StateRoot::ownTagInAnyCase && other.equalsIgnoreCase (own));
}

// States that are not the plug-in's own: random bytes, random bytes behind JUCE's binary-XML
// header, the plug-in's own state cut short (with and without its length field rewritten to the
// cut), and its own XML, with other values, under another root tag it does not take for its own.
std::vector<StateBlob> foreignStateBlobs (const juce::MemoryBlock& own, StateRoot rootRule,
                                          juce::Random& random)
{
    std::vector<StateBlob> blobs;
    const auto randomBytes = [&random] (int count)
    {
        juce::MemoryBlock bytes ((size_t) count);
        for (int i = 0; i < count; ++i)
            static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) random.nextInt (256);
        return bytes;
    };
    const auto withHeader = [] (juce::uint32 length, const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356); // "VC2!"
        out.writeInt ((int) length);
        out.write (body.getData(), body.getSize());
        return out.getMemoryBlock();
    };

    for (int k = 0; k < 6; ++k)
        blobs.push_back ({"random bytes", randomBytes (1 + random.nextInt (k < 3 ? 16 : 3000))});
    for (int k = 0; k < 6; ++k)
    {
        const int count = 1 + random.nextInt (2000);
        const auto length = k < 3 ? (juce::uint32) random.nextInt() : (juce::uint32) count;
        blobs.push_back (
            {"binary-XML header and random bytes", withHeader (length, randomBytes (count))});
    }
    {
        juce::MemoryOutputStream text;
        for (int i = 0; i < 400; ++i)
            text.writeByte ((char) (32 + random.nextInt (95)));
        blobs.push_back ({"binary-XML header and random text",
                          withHeader ((juce::uint32) text.getDataSize(), text.getMemoryBlock())});
    }

    // Cuts at the very start, inside the root tag and anywhere later.
    const int size = (int) own.getSize();
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (own.getData()) + 8,
                                              juce::jmax (0, size - 9));
    const int rootStart = 8 + juce::jmax (0, text.indexOf ("?>") + 2);
    const int rootEnd = 8 + text.indexOfChar (rootStart - 8, '>');
    std::vector<int> cuts{4, 8, 12, rootStart + 3, rootEnd - 2, (rootStart + rootEnd) / 2};
    for (int k = 0; k < 5; ++k)
        cuts.push_back (9 + random.nextInt (juce::jmax (1, size - 10)));
    for (const int cut : cuts)
    {
        if (cut <= 0 || cut >= size)
            continue;
        blobs.push_back ({"own state cut short", juce::MemoryBlock (own.getData(), (size_t) cut)});
        if (cut > 9)
        {
            juce::MemoryBlock body (juce::addBytesToPointer (own.getData(), 8), (size_t) (cut - 8));
            body.append ("", 1);
            blobs.push_back ({"own state cut short, its length rewritten",
                              withHeader ((juce::uint32) (cut - 8), body)});
        }
    }

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), size))
    {
        const auto tag = xml->getTagName();
        juce::StringArray tags{tag.toLowerCase(), tag + "X",    "X" + tag,
                               "PARAMS",          "PARAMETERS", "OVEQ"};
        for (auto& other : tags)
        {
            if (takesRoot (rootRule, other, tag))
                continue;
            juce::XmlElement renamed (*xml);
            renamed.setTagName (other);
            for (int a = 0; a < renamed.getNumAttributes(); ++a)
                renamed.setAttribute (renamed.getAttributeName (a), 1);
            for (auto* child : renamed.getChildIterator())
                if (child->hasAttribute ("value"))
                    child->setAttribute ("value", random.nextDouble());
            juce::MemoryBlock bytes;
            juce::AudioProcessor::copyXmlToBinary (renamed, bytes);
            blobs.push_back ({"own XML under the root " + other.toStdString(), bytes});
        }
    }
    return blobs;
}

// Whatever arrives as the plug-in's state, if it is not the plug-in's own, it changes nothing
// (parameters, settings, preset selection, latency) and breaks nothing: no assertion, no crash,
// and the audio goes on.
TEST_P (HostPlugin, ForeignStateBlobsChangeNothing)
{
    auto& row = *GetParam();
    Hosted hosted;
    ASSERT_TRUE (
        makeHosted (hosted, row, row.processing.empty() ? nullptr : &row.processing.back(), false));
    hosted.prepare (48000.0, 512);
    auto audio = noise (bufferChannels (*hosted.instance), 2048);
    processInBlocks (*hosted.instance, audio, 512);

    juce::MemoryBlock before;
    hosted->getStateInformation (before);
    const auto own = componentState (before);
    ASSERT_TRUE (own);
    const int latency = hosted->getLatencySamples();
    std::vector<float> values;
    for (auto* p : hosted->getParameters())
        values.push_back (p->getValue());

    juce::Random random (20240611);
    const auto blobs = foreignStateBlobs (*own, row.stateRoot, random);
    for (size_t i = 0; i < blobs.size(); ++i)
    {
        SCOPED_TRACE ("blob " + std::to_string (i) + ": " + blobs[i].kind);
        auto hostState = before;
        ASSERT_TRUE (replaceComponentState (hostState, blobs[i].bytes));
        hosted->setStateInformation (hostState.getData(), (int) hostState.getSize());

        juce::MemoryBlock after;
        hosted->getStateInformation (after);
        if (after != before)
        {
            ADD_FAILURE() << "the state changed; " << changedLines (before, after);
            hosted->setStateInformation (before.getData(), (int) before.getSize());
        }
        audio = noise (bufferChannels (*hosted.instance), 512, (juce::int64) i);
        processInBlocks (*hosted.instance, audio, 512);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            ASSERT_TRUE (std::isfinite (audio.getMagnitude (ch, 0, 512))) << "channel " << ch;
    }

    // Nothing deferred to the message thread changes anything either.
    settleLatency (*hosted.instance);
    pumpMessages (250);
    juce::MemoryBlock later;
    hosted->getStateInformation (later);
    if (later != before)
        ADD_FAILURE() << "the state changed once messages ran; " << changedLines (before, later);
    EXPECT_EQ (hosted->getLatencySamples(), latency);
    for (int i = 0; i < hosted->getParameters().size(); ++i)
        EXPECT_EQ (hosted->getParameters()[i]->getValue(), values[(size_t) i])
            << hosted->getParameters()[i]->getName (64);
}

// What JUCE's reader reads as a state is the plug-in's own where its root rule takes the root: a
// length field beyond the blob (JUCE reads the bytes there are), bytes after the terminating
// zero, and its XML under a root in another letter case or of another name where the plug-in
// takes those. Each restores every value exactly and comes back under the plug-in's own root.
TEST_P (HostPlugin, StatesReadAsJuceReadsThem)
{
    auto& row = *GetParam();
    Hosted source;
    ASSERT_TRUE (makeHosted (source, row, nullptr, false));
    auto& params = source->getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValue (std::fmod (0.29f + 0.618034f * (float) i, 1.0f));
    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    const auto own = componentState (saved);
    const auto xml = pluginState (saved);
    ASSERT_TRUE (own && xml != nullptr);
    const auto tag = xml->getTagName();
    const auto expected = storedValues (saved);

    const auto withLength = [] (juce::MemoryBlock bytes, juce::uint32 length)
    {
        static_cast<juce::uint32*> (bytes.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return bytes;
    };
    std::vector<StateBlob> blobs{{"length beyond the blob", withLength (*own, 0x7fffffffu)}};
    {
        auto trailing = *own;
        trailing.append ("<X/>", 4);
        blobs.push_back ({"bytes after the zero, within the length",
                          withLength (trailing, (juce::uint32) (own->getSize() - 8 + 4))});
    }
    for (const auto& other : {tag.toLowerCase(), "X" + tag, juce::String ("OVEQ")})
    {
        if (other == tag || !takesRoot (row.stateRoot, other, tag))
            continue;
        juce::XmlElement renamed (*xml);
        renamed.setTagName (other);
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (renamed, bytes);
        blobs.push_back ({"under the root " + other.toStdString(), bytes});
    }

    for (const auto& blob : blobs)
    {
        SCOPED_TRACE (blob.kind);
        Hosted fresh;
        ASSERT_TRUE (makeHosted (fresh, row, nullptr, false));
        juce::MemoryBlock hostState;
        fresh->getStateInformation (hostState);
        ASSERT_TRUE (replaceComponentState (hostState, blob.bytes));
        fresh->setStateInformation (hostState.getData(), (int) hostState.getSize());

        juce::MemoryBlock after;
        fresh->getStateInformation (after);
        const auto restored = pluginState (after);
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getTagName(), tag);
        const auto values = storedValues (after);
        std::vector<std::string> faults;
        for (const auto& [id, value] : expected)
            if (values.count (id) == 0 || values.at (id) != value)
                faults.push_back ((id + " restores as " +
                                   (values.count (id) ? juce::String (values.at (id)) : "nothing") +
                                   ", not " + juce::String (value))
                                      .toStdString());
        EXPECT_TRUE (faults.empty()) << faults.size() << " faults:" << joined (faults);
    }
}

// A strict host's restore check: it sets raw values between the steps, saves, scrambles and
// restores, and every parameter must read back what was saved. An on/off or choice parameter
// must read one of its steps, also when the restore finds it already in the saved position.
TEST_P (HostPlugin, RestoreReadsBackTheSavedValuesOnTheirSteps)
{
    auto& row = *GetParam();
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, nullptr, false));
    auto& params = hosted->getParameters();
    const auto rawValue = [] (int index, float shift)
    { return std::fmod (0.137f + 0.618034f * (float) index + shift, 1.0f); };

    for (int i = 0; i < params.size(); ++i)
        params[i]->setValue (rawValue (i, 0.0f));
    juce::MemoryBlock saved;
    hosted->getStateInformation (saved);

    // What a host reads for that state: restored into a fresh instance.
    Hosted fresh;
    ASSERT_TRUE (makeHosted (fresh, row, nullptr, false));
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    std::vector<float> expected;
    std::vector<std::string> faults;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = fresh->getParameters()[i];
        expected.push_back (p->getValue());
        // The step a raw value selects: the nearest one.
        const int steps = p->getNumSteps();
        if (p->isDiscrete() && steps > 1)
        {
            const float step =
                (float) std::round (rawValue (i, 0.0f) * (float) (steps - 1)) / (float) (steps - 1);
            if (p->getValue() != step)
                faults.push_back ((p->getName (64) + " reads " + juce::String (p->getValue()) +
                                   ", not the step " + juce::String (step))
                                      .toStdString());
        }
    }
    EXPECT_TRUE (faults.empty()) << "set between steps and restored:" << joined (faults);

    // Scrambled by a little (a switch mostly stays in its position) and by half the range.
    for (float shift : {0.03f, 0.5f})
    {
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValue (rawValue (i, shift));
        hosted->setStateInformation (saved.getData(), (int) saved.getSize());
        faults.clear();
        for (int i = 0; i < params.size(); ++i)
            if (params[i]->getValue() != expected[(size_t) i])
                faults.push_back ((params[i]->getName (64) + " reads " +
                                   juce::String (params[i]->getValue()) + " instead of " +
                                   juce::String (expected[(size_t) i]))
                                      .toStdString());
        EXPECT_TRUE (faults.empty())
            << "restored after a scramble by " << shift << ":" << joined (faults);
    }
}

//==============================================================================
// Values a host or a damaged session may hold that are no parameter's: not finite, or outside
// 0..1 (normalised) or the range (plain).

// Attributes of the plug-in's state that spell a number that is not finite.
std::vector<std::string> nonFiniteTexts (const juce::MemoryBlock& hostState)
{
    std::vector<std::string> found;
    std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& e)
    {
        for (int a = 0; a < e.getNumAttributes(); ++a)
        {
            const auto text = e.getAttributeValue (a).trim().toLowerCase();
            const auto bare = text.trimCharactersAtStart ("+-");
            if (bare.startsWith ("nan") || bare.startsWith ("inf"))
                found.push_back ((e.getTagName() + " " + e.getStringAttribute ("id") + " " +
                                  e.getAttributeName (a) + "=\"" + text + "\"")
                                     .toStdString());
        }
        for (auto* child : e.getChildIterator())
            visit (*child);
    };
    if (auto xml = pluginState (hostState))
        visit (*xml);
    return found;
}

// A prepared instance playing noise, block by block, with what a host reads back of it.
struct Playing
{
    Hosted hosted;
    juce::AudioBuffer<float> audio;
    juce::int64 seed = 1;
    const PluginRow* row = nullptr;

    bool start (const PluginRow& plugin)
    {
        row = &plugin;
        if (!makeHosted (hosted, plugin, nullptr, false))
            return false;
        hosted.prepare (48000.0, 512);
        audio.setSize (bufferChannels (*hosted.instance), 512);
        return play();
    }

    // One block of noise; false (with a failure) when any output sample is not finite.
    bool play()
    {
        audio = noise (audio.getNumChannels(), 512, seed++);
        processInBlocks (*hosted.instance, audio, 512);
        for (int ch = 0; ch < hosted->getMainBusNumOutputChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (!std::isfinite (audio.getSample (ch, i)))
                {
                    ADD_FAILURE() << "channel " << ch << " sample " << i << " is "
                                  << audio.getSample (ch, i);
                    return false;
                }
        return true;
    }

    // The stored values; a failure when the state spells a number that is not finite.
    std::map<juce::String, float> stored()
    {
        juce::MemoryBlock state;
        hosted->getStateInformation (state);
        const auto texts = nonFiniteTexts (state);
        EXPECT_TRUE (texts.empty()) << "the saved state holds" << joined (texts);
        return storedValues (state);
    }

    void setAll (float normalised)
    {
        for (auto* p : hosted->getParameters())
            p->setValue (normalised);
        play();
        settle();
    }

    // Waits for the plug-in's own ticks: until the stored values have stood through two rounds
    // of blocks, each longer than a tick. Only for plug-ins that write parameters on a tick.
    void settle()
    {
        if (row == nullptr || row->followedOnATick.empty())
            return;
        auto last = stored();
        for (int round = 0, same = 0; round < 200 && same < 2; ++round)
        {
            juce::Thread::sleep (40);
            play();
            auto now = stored();
            same = now == last ? same + 1 : 0;
            last = std::move (now);
        }
    }

    bool followedOnATick (const juce::String& id) const
    {
        return row != nullptr &&
               std::find (row->followedOnATick.begin(), row->followedOnATick.end(), id) !=
                   row->followedOnATick.end();
    }
};

constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float infValue = std::numeric_limits<float>::infinity();

// A host sends NaN, +Inf, -Inf, 2 and -1 for each parameter in turn while the audio plays (the
// value reaches the plug-in in the audio callback and through its controller): the output stays
// finite, the saved state never holds such a number, a NaN leaves the value as it was, and 2 and
// -1 act as 1 and 0. An infinity is sent where the value already is at that end: JUCE's VST3
// controller limits it to 0..1 before the parameter sees it.
TEST_P (HostPlugin, NonFiniteAndOutOfRangeValuesNeverReachTheAudioOrTheState)
{
    auto& row = *GetParam();
    Playing playing;
    ASSERT_TRUE (playing.start (row));
    const auto defaults = playing.stored();
    ASSERT_FALSE (defaults.empty());

    std::vector<std::string> faults;
    for (const auto& entry : defaults)
    {
        const auto& id = entry.first;
        auto* p = findParameter (*playing.hosted.instance, id);
        ASSERT_NE (p, nullptr) << id;
        // What the plug-in's ticks made of it after the parameters before.
        float expected = playing.stored()[id];
        for (const auto& [sent, thenAsIf] :
             {std::pair{nanValue, nanValue}, std::pair{2.0f, 1.0f}, std::pair{infValue, nanValue},
              std::pair{-1.0f, 0.0f}, std::pair{-infValue, nanValue}})
        {
            p->setValue (sent);
            ASSERT_TRUE (playing.play()) << id << " set to " << sent;
            const float now = playing.stored()[id];
            if (!std::isnan (thenAsIf))
            {
                p->setValue (thenAsIf);
                ASSERT_TRUE (playing.play()) << id << " set to " << thenAsIf;
                expected = playing.stored()[id];
            }
            if (now != expected)
                faults.push_back ((id + " set to " + juce::String (sent) + " stores " +
                                   juce::String (now) + ", not " + juce::String (expected))
                                      .toStdString());
        }
        if (playing.followedOnATick (id))
            playing.settle();
    }
    EXPECT_TRUE (faults.empty()) << faults.size() << " faults:" << joined (faults);
}

// A damaged session: every stored value "nan", "inf", "-inf" or far outside its range, in the
// state as saved and in one without its root attributes (what older versions wrote, so the
// plug-in's migrations run on them). The audio stays finite, the next saved state holds no such
// number, and in the current form a value that is not finite leaves the parameter as it was and
// one outside the range takes the nearer end.
TEST_P (HostPlugin, DamagedStateValuesNeverReachTheAudioOrTheState)
{
    auto& row = *GetParam();
    Playing playing;
    ASSERT_TRUE (playing.start (row));
    playing.setAll (1.0f);
    const auto top = playing.stored();
    playing.setAll (0.0f);
    const auto bottom = playing.stored();
    playing.setAll (0.37f);
    juce::MemoryBlock saved;
    playing.hosted->getStateInformation (saved);
    const auto before = storedValues (saved);

    for (const char* text : {"nan", "inf", "-inf", "1e30", "-1e30"})
        for (const bool older : {false, true})
        {
            SCOPED_TRACE (juce::String ("every value ") + text +
                          (older ? ", no root attributes" : ""));
            auto xml = pluginState (saved);
            ASSERT_NE (xml, nullptr);
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                param->setAttribute ("value", text);
            if (older)
                xml->removeAllAttributes();
            auto damaged = saved;
            ASSERT_TRUE (replacePluginState (damaged, *xml));

            playing.hosted->setStateInformation (damaged.getData(), (int) damaged.getSize());
            ASSERT_TRUE (playing.play());
            playing.settle();
            const auto after = playing.stored();
            if (!older)
            {
                const double number = juce::String (text).getDoubleValue();
                std::vector<std::string> faults;
                for (const auto& [id, value] : before)
                {
                    // Its own ticks decide these from the others, as they would from any state.
                    if (std::find (row.writtenOnATick.begin(), row.writtenOnATick.end(), id) !=
                        row.writtenOnATick.end())
                        continue;
                    const float expected = !std::isfinite (number) ? value
                                           : number > 0            ? top.at (id)
                                                                   : bottom.at (id);
                    const auto got = after.find (id);
                    if (got == after.end() || got->second != expected)
                        faults.push_back (
                            (id + " restores " +
                             juce::String (got == after.end() ? nanValue : got->second) + ", not " +
                             juce::String (expected))
                                .toStdString());
                }
                EXPECT_TRUE (faults.empty()) << faults.size() << " faults:" << joined (faults);
            }
            playing.hosted->setStateInformation (saved.getData(), (int) saved.getSize());
            playing.play();
            playing.settle();
        }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostPlugin);
INSTANTIATE_TEST_SUITE_P (Family, HostPlugin, ::testing::ValuesIn (familyRows()), rowKey);

//==============================================================================
using LayoutParam = RowCase<LayoutCase>;
class HostLayout : public ::testing::TestWithParam<LayoutParam>
{
};

TEST_P (HostLayout, AcceptedAsTheRulesSay)
{
    auto& row = *GetParam().row;
    auto& c = *GetParam().item;
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, nullptr, false));
    ASSERT_EQ (hosted->checkBusesLayoutSupported (c.layout), c.accepted);
    if (!c.accepted)
        return;

    // An accepted layout also works: bypassed, every main output channel is its input.
    ASSERT_TRUE (hosted->setBusesLayout (c.layout));
    ASSERT_TRUE (setBypass (hosted, row, true));
    hosted.prepare (48000.0, 512);
    const auto input = noise (bufferChannels (*hosted.instance), 4096);
    auto audio = input;
    processInBlocks (*hosted.instance, audio, 512);
    expectDelayedCopy (input, audio, hosted->getMainBusNumOutputChannels(),
                       hosted->getLatencySamples());
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostLayout);
INSTANTIATE_TEST_SUITE_P (Family, HostLayout, ::testing::ValuesIn (allCases (&PluginRow::layouts)),
                          caseName<LayoutCase>);

//==============================================================================
using LatencyParam = RowCase<LatencyCase>;
class HostLatency : public ::testing::TestWithParam<LatencyParam>
{
};

TEST_P (HostLatency, ReportedEqualsMeasured)
{
    auto& row = *GetParam().row;
    auto& c = *GetParam().item;
    Hosted hosted;
    const auto playSilence = [&hosted]
    {
        juce::AudioBuffer<float> silence (bufferChannels (*hosted.instance), 512);
        silence.clear();
        processInBlocks (*hosted.instance, silence, 512);
    };
    switch (c.order)
    {
        case LatencyOrder::stateThenPrepare:
            ASSERT_TRUE (makeHosted (hosted, row, &c.configuration, c.offline));
            hosted.prepare (c.sampleRate, 512);
            break;
        case LatencyOrder::prepareThenState:
        {
            ASSERT_TRUE (makeHosted (hosted, row, nullptr, c.offline));
            hosted.prepare (c.sampleRate, 512);
            playSilence();
            juce::String error;
            ASSERT_TRUE (applyConfiguration (*hosted.instance, c.configuration, error)) << error;
            // A restore off the plug-in's message thread may report its latency from there, a
            // moment later; only a hang exceeds the bound.
            const auto until = juce::Time::getMillisecondCounter() + 5000;
            while (pluginLatency (*hosted.instance) != c.expectedLatency &&
                   juce::Time::getMillisecondCounter() < until)
                pumpMessages (5);
            settleLatency (*hosted.instance);
            break;
        }
        case LatencyOrder::preparedAt44100First:
            ASSERT_TRUE (makeHosted (hosted, row, &c.configuration, c.offline));
            hosted.prepare (44100.0, 512);
            playSilence();
            hosted->releaseResources();
            hosted.prepare (c.sampleRate, 512);
            break;
    }

    const int reported = hosted->getLatencySamples();
    EXPECT_EQ (reported, c.expectedLatency) << "reported latency";

    const int at = 1024;
    auto audio = juce::AudioBuffer<float> (bufferChannels (*hosted.instance),
                                           at + juce::jmax (reported, c.expectedLatency) + 4096);
    audio.clear();
    for (int ch = 0; ch < hosted->getMainBusNumInputChannels(); ++ch)
        audio.setSample (ch, at, 1.0f);
    processInBlocks (*hosted.instance, audio, 512);

    for (int ch = 0; ch < hosted->getMainBusNumOutputChannels(); ++ch)
    {
        const float* y = audio.getReadPointer (ch);
        int peak = 0;
        for (int i = 1; i < audio.getNumSamples(); ++i)
            if (std::abs (y[i]) > std::abs (y[peak]))
                peak = i;
        EXPECT_GT (std::abs (y[peak]), 0.5f)
            << "channel " << ch << ": the impulse did not come through";
        EXPECT_EQ (peak - at, reported) << "channel " << ch << ": measured delay";
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostLatency);
INSTANTIATE_TEST_SUITE_P (Family, HostLatency,
                          ::testing::ValuesIn (allCases (&PluginRow::latencyCases)),
                          caseName<LatencyCase>);

//==============================================================================
using ProcessingParam = RowCase<Configuration>;
class HostProcessing : public ::testing::TestWithParam<ProcessingParam>
{
};

constexpr int testLength = 16384;

TEST_P (HostProcessing, BypassGivesBackTheInput)
{
    auto& row = *GetParam().row;
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, GetParam().item, false));
    ASSERT_TRUE (setBypass (hosted, row, true));
    hosted.prepare (48000.0, 512);

    const auto input = noise (bufferChannels (*hosted.instance), testLength);
    auto audio = input;
    processInBlocks (*hosted.instance, audio, 512);
    expectDelayedCopy (input, audio, hosted->getMainBusNumOutputChannels(),
                       hosted->getLatencySamples());
}

TEST_P (HostProcessing, NonFiniteInputGivesFiniteOutput)
{
    auto& row = *GetParam().row;
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, GetParam().item, false));
    hosted.prepare (48000.0, 512);

    auto audio = noise (bufferChannels (*hosted.instance), testLength);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    audio.setSample (0, 100, nan);
    audio.setSample (audio.getNumChannels() - 1, 2000, inf);
    audio.setSample (0, 5000, -inf);
    for (int i = 8000; i < 8064; ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.setSample (ch, i, nan);
    processInBlocks (*hosted.instance, audio, 512);

    for (int ch = 0; ch < hosted->getMainBusNumOutputChannels(); ++ch)
    {
        for (int i = 0; i < testLength; ++i)
            if (!std::isfinite (audio.getSample (ch, i)))
            {
                ADD_FAILURE() << "channel " << ch << " sample " << i << " is "
                              << audio.getSample (ch, i);
                break;
            }
        // Still processing afterwards rather than muted for good.
        EXPECT_GT (audio.getMagnitude (ch, testLength - 2048, 2048), 0.01f) << "channel " << ch;
    }
}

TEST_P (HostProcessing, OutputDoesNotDependOnBlockSize)
{
    auto& row = *GetParam().row;
    constexpr int maxBlock = 4096;
    const auto render = [&] (int blockSize, juce::AudioBuffer<float>& audio)
    {
        Hosted hosted;
        // Offline: background designs are waited for, so the output is repeatable.
        if (!makeHosted (hosted, row, GetParam().item, true))
            return false;
        hosted.prepare (48000.0, maxBlock);
        audio = noise (bufferChannels (*hosted.instance), testLength);
        processInBlocks (*hosted.instance, audio, blockSize);
        return true;
    };

    juce::AudioBuffer<float> reference;
    ASSERT_TRUE (render (maxBlock, reference));
    for (int blockSize : {1, 7, 32, 64, 512})
    {
        juce::AudioBuffer<float> audio;
        ASSERT_TRUE (render (blockSize, audio));
        int channel = 0;
        const int at = firstDifference (reference, audio, audio.getNumChannels(), channel);
        EXPECT_EQ (at, -1) << "blocks of " << blockSize << " differ from blocks of " << maxBlock
                           << " from sample " << at << " in channel " << channel;
    }
}

//==============================================================================
// The audio thread as a strict host watches it. Every heap call and every lock or wait that the
// plug-in's code (its own and the framework's wrapper inside its module) makes on the audio
// thread while processBlock runs is counted, with nothing subtracted; calls the host's own code
// makes are told apart by the module that made them. Allowed: the framework's callback lock around
// processBlock, uncontended, once per block; in a block that delivers the host's automation, the
// framework's own locks while it tells a changed parameter's listeners (JUCE 7.0.5 notifies under
// the parameter's listener lock and the parameter tree's); in the thread's first block the
// platform's set-up of the module's thread-local storage (which may wait for another thread's
// set-up, once); and, uncontended, the locks the Windows
// build's emulated thread-local storage takes (a spin lock of the thread's own on every use of a
// thread_local variable, the set-up's in the first block; Linux's native one takes none).
// Everything else is a fault, reported with its call site. On Windows the plug-in's test copy
// counts its own calls (AllocationCounterWindows.cpp).

constexpr int automatedBlocks = 64; // the host moves parameters before each
constexpr int stillBlocks = 16;     // then nothing moves: only the callback lock is allowed
constexpr int watchedBlocks = automatedBlocks + stillBlocks;
constexpr int watchedBlockSize = 512;

struct AudioThreadReport
{
    std::int64_t heapCalls = 0, notificationLocks = 0, loaderHeapCalls = 0, threadStorageLocks = 0;
    std::vector<std::string> faults;
};

bool isSystemFrame (const CallFrame& frame)
{
    return isSystemModule (frame.module);
}

// Who made the call: the first frame past the counting code and the system libraries. Null when
// the call site is too short to tell (then it counts as the plug-in's).
const CallFrame* caller (const std::vector<CallFrame>& frames)
{
    for (auto& frame : frames)
        if (!isCountingFrame (frame) && !isSystemFrame (frame))
            return &frame;
    return nullptr;
}

bool madeByTheHost (const std::vector<CallFrame>& frames)
{
    static const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto* by = caller (frames);
    return by != nullptr && by->module == self;
}

// The platform setting up a module's thread-local storage on the thread's first use of it (the
// dynamic loader's __tls_get_addr on Linux, the runtime's emulated thread-local storage inside a
// Windows module): once per thread, whatever the module's code does.
bool madeByTheLoader (const std::vector<CallFrame>& frames)
{
    return madeSettingUpThreadStorage (frames);
}

std::string describe (const std::string& what, const std::vector<CallFrame>& frames)
{
    std::ostringstream out;
    out << what << ", at:";
    for (auto& frame : frames)
        if (!isCountingFrame (frame))
            out << "\n      " << frame.function << "  [" << frame.module.getFileName() << "]";
    return out.str();
}

void judgeBlock (const AudioThreadEvents& events, bool deliversAutomation, int block,
                 AudioThreadReport& report)
{
    const auto where = "block " + std::to_string (block) + ": ";
    if (events.recordedHeapCalls < events.allocations + events.releases ||
        events.recordedLocks < events.locks)
        report.faults.push_back (where + "more calls than could be recorded and told apart");

    for (int i = 0; i < events.recordedHeapCalls; ++i)
    {
        const auto frames = resolveCallSite (events.heapCalls[i]);
        if (madeByTheHost (frames))
            continue;
        if (block == 0 && madeByTheLoader (frames))
        {
            ++report.loaderHeapCalls;
            continue;
        }
        ++report.heapCalls;
        report.faults.push_back (where + describe ("heap call", frames));
    }

    int callbackLocks = 0;
    for (int i = 0; i < events.recordedLocks; ++i)
    {
        const auto& lock = events.lockEvents[i];
        const auto frames = resolveCallSite (lock.site);
        if (madeByTheHost (frames))
            continue;
        // The set-up in the thread's first block may wait for another thread's set-up (the
        // EQ's designer starting at that moment): once in the thread's life, never again.
        if (takenForThreadStorage (frames, block == 0) && (!lock.contended || block == 0))
        {
            ++report.threadStorageLocks;
            continue;
        }

        // The function that took it: past the lock class itself.
        juce::String taker;
        for (auto& frame : frames)
            if (!isCountingFrame (frame) && !isSystemFrame (frame) &&
                !frame.function.startsWith ("juce::CriticalSection::"))
            {
                taker = frame.function;
                break;
            }
        const bool callback = taker.contains ("JuceVST3Component::processAudio");
        const bool notification =
            taker.contains ("AudioProcessorParameter::sendValueChangedMessageToListeners") ||
            taker.contains ("AudioProcessorValueTreeState::ParameterAdapter");
        if (callback && ++callbackLocks == 1 && !lock.contended)
            continue;
        if (notification && deliversAutomation && !lock.contended)
        {
            ++report.notificationLocks;
            continue;
        }
        report.faults.push_back (
            where +
            describe (lock.function + std::string (lock.contended ? " (contended)" : ""), frames));
    }
    if (callbackLocks == 0)
        report.faults.push_back (where + "no callback lock seen: is the counting working?");
}

// Runs the prepared instance for `watchedBlocks` blocks on a thread of its own, as a host's audio
// thread; the host moves the `automate` parameters before each of the first `automatedBlocks`
// (delivered to the plug-in inside processBlock, as automation is during playback), and before
// one of the still blocks it switches processing off and on there, as hosts do at a transport
// stop and start.
constexpr int restartedBlock = automatedBlocks + stillBlocks / 2;

AudioThreadReport watchProcessing (juce::AudioPluginInstance& instance,
                                   const std::vector<juce::AudioProcessorParameter*>& automate)
{
    const auto source = noise (bufferChannels (instance), watchedBlockSize);
    std::vector<AudioThreadEvents> perBlock ((size_t) watchedBlocks);
    RawPlugin raw (instance);
    EXPECT_TRUE (raw.valid());
    std::thread audioThread (
        [&]
        {
            auto audio = source;
            juce::MidiBuffer midi;
            for (int block = 0; block < watchedBlocks; ++block)
            {
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    audio.copyFrom (ch, 0, source, ch, 0, source.getNumSamples());
                if (block < automatedBlocks)
                    for (auto* p : automate)
                        p->setValue (0.3f + 0.05f * (float) (block % 8));

                ScopedAllocationCounter counter;
                if (block == restartedBlock)
                {
                    raw.setProcessing (false);
                    raw.setProcessing (true);
                }
                instance.processBlock (audio, midi);
                perBlock[(size_t) block] = counter.events();
            }
        });
    audioThread.join();

    AudioThreadReport report;
    for (int block = 0; block < watchedBlocks; ++block)
        judgeBlock (perBlock[(size_t) block], block < automatedBlocks && !automate.empty(), block,
                    report);
    return report;
}

TEST_P (HostProcessing, AudioThreadNeitherAllocatesNorLocks)
{
    if (!allocationCounterAvailable())
        GTEST_SKIP() << "audio-thread counting is compiled out in this build";
    auto& row = *GetParam().row;
    const auto& config = *GetParam().item;

    // With a sidechain bus, both with it disabled and enabled.
    std::vector<std::optional<bool>> keyStates{std::nullopt};
    if (row.inputBuses.size() > 1)
        keyStates = {false, true};
    for (auto key : keyStates)
    {
        Hosted hosted;
        ASSERT_TRUE (makeHosted (hosted, row, &config, false, countedBundle (row.bundle)));
        const CountedModule counted (row.bundle);
        ASSERT_TRUE (counted.bound()) << counted.error;
        auto layout = hosted->getBusesLayout();
        if (key)
        {
            layout.inputBuses.getReference (1) =
                *key ? row.inputBuses[1].defaultLayout : juce::AudioChannelSet::disabled();
            ASSERT_TRUE (hosted->setBusesLayout (layout)) << "key " << *key;
        }
        hosted.prepare (48000.0, watchedBlockSize);

        std::vector<juce::AudioProcessorParameter*> automated;
        for (auto& id : row.automated)
        {
            auto* p = findParameter (*hosted.instance, id);
            ASSERT_NE (p, nullptr) << id;
            automated.push_back (p);
        }

        const auto report = watchProcessing (*hosted.instance, automated);
        const auto keyText = key ? (*key ? " (sidechain enabled)" : " (sidechain disabled)") : "";
        EXPECT_EQ (report.heapCalls, 0)
            << "heap calls over " << watchedBlocks << " blocks" << keyText;
        EXPECT_TRUE (report.faults.empty()) << report.faults.size() << " faults on the audio thread"
                                            << keyText << ":" << joined (report.faults, 6);
        const juce::String suffix = key && *key ? "Keyed" : "";
        RecordProperty (("notificationLocks" + suffix).toStdString(),
                        (int) report.notificationLocks);
        RecordProperty (("loaderHeapCalls" + suffix).toStdString(), (int) report.loaderHeapCalls);
        RecordProperty (("threadStorageLocks" + suffix).toStdString(),
                        (int) report.threadStorageLocks);
    }
}

// Where the counting is linked into a test copy of the module (Windows), the copy's own heap
// calls and locks on the armed thread are seen, with call sites naming the code that made them,
// and another thread's are not: a probe that counts nothing, or everything, fails here.
TEST_P (HostPlugin, CountedModuleCountsItsOwnCallsOnTheArmedThreadOnly)
{
    auto& row = *GetParam();
    Hosted hosted;
    ASSERT_TRUE (makeHosted (hosted, row, nullptr, false, countedBundle (row.bundle)));
    const CountedModule counted (row.bundle);
    ASSERT_TRUE (counted.bound()) << counted.error;
    if (!counted.exercise())
        GTEST_SKIP() << "the program itself counts every module here";
    EXPECT_GT (counted.redirectedImports(), 0);

    AudioThreadEvents elsewhere, here;
    {
        ScopedAllocationCounter counter;
        std::thread other ([&] { counted.exercise(); });
        other.join();
        elsewhere = counter.events();
        counted.exercise();
        here = counter.events();
    }
    EXPECT_EQ (elsewhere.allocations + elsewhere.releases + elsewhere.locks, 0)
        << "another thread's calls were counted";

    // operator new and malloc, each released; a std::mutex, a critical section, an event.
    EXPECT_EQ (here.allocations, 2);
    EXPECT_EQ (here.releases, 2);
    juce::StringArray locks;
    for (int i = 0; i < here.recordedLocks; ++i)
    {
        const auto& lock = here.lockEvents[i];
        locks.add (lock.function + juce::String (lock.contended ? " (contended)" : ""));
    }
    EXPECT_EQ (locks.joinIntoString (", "),
               "pthread_mutex_lock, EnterCriticalSection, WaitForSingleObject");

    const auto module = scannerPath (countedBundle (row.bundle));
    const auto expectMadeByTheExercise = [&] (const CallSite& site, const std::string& what)
    {
        // Past the counting code, inside the module (a std::mutex's own frames may stand
        // between).
        const auto frames = resolveCallSite (site);
        bool named = false;
        for (auto& frame : frames)
        {
            if (isCountingFrame (frame))
                continue;
            if (frame.module != module)
                break;
            if (frame.function.contains ("exercise"))
            {
                named = true;
                break;
            }
        }
        EXPECT_TRUE (named) << describe (what, frames);
    };
    for (int i = 0; i < here.recordedHeapCalls; ++i)
        expectMadeByTheExercise (here.heapCalls[i], "heap call " + std::to_string (i));
    for (int i = 0; i < here.recordedLocks; ++i)
        expectMadeByTheExercise (here.lockEvents[i].site, here.lockEvents[i].function);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostProcessing);
INSTANTIATE_TEST_SUITE_P (Family, HostProcessing,
                          ::testing::ValuesIn (allCases (&PluginRow::processing)),
                          caseName<Configuration>);

//==============================================================================
using PresetStateParam = RowCase<PresetStateCase>;
class HostPresetState : public ::testing::TestWithParam<PresetStateParam>
{
};

// Restores a host state and saves it twice: at once, while the plug-in may still be handing its
// preset selection to its own message thread, and after its messages had time to run. Both saves
// must agree, so a restore that only holds until the deferred part runs (or only after) fails.
juce::MemoryBlock restoreAndSave (Hosted& hosted, const juce::MemoryBlock& state)
{
    hosted->setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock atOnce;
    hosted->getStateInformation (atOnce);

    settleLatency (*hosted.instance);
    pumpMessages (250);
    juce::MemoryBlock later;
    hosted->getStateInformation (later);
    if (atOnce != later)
        ADD_FAILURE() << "the state saved right after the restore differs from the one saved once "
                         "the plug-in's messages ran; "
                      << changedLines (atOnce, later);
    return later;
}

// Every root attribute and parameter value of `expected` in the plug-in state of `hostState`.
void expectPluginState (const juce::MemoryBlock& hostState, const juce::XmlElement& expected,
                        const juce::NamedValueSet& properties, const char* which)
{
    auto xml = pluginState (hostState);
    ASSERT_NE (xml, nullptr) << which;
    std::vector<std::string> faults;
    for (auto& property : properties)
    {
        const auto name = property.name.toString();
        if (xml->getStringAttribute (name) != property.value.toString())
            faults.push_back ((name + " is \"" + xml->getStringAttribute (name) +
                               "\" instead of \"" + property.value.toString() + "\"")
                                  .toStdString());
    }
    for (auto* want : expected.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = want->getStringAttribute ("id");
        const double value = want->getDoubleAttribute ("value");
        auto* got = xml->getChildByAttribute ("id", id);
        if (got == nullptr)
            faults.push_back ((id + " is missing").toStdString());
        else if (std::abs (got->getDoubleAttribute ("value") - value) >
                 1.0e-5 * juce::jmax (1.0, std::abs (value)))
            faults.push_back ((id + " is " + got->getStringAttribute ("value") + " instead of " +
                               juce::String (value))
                                  .toStdString());
    }
    EXPECT_TRUE (faults.empty()) << which << ": " << faults.size() << " faults:" << joined (faults);
}

// A project saved after a preset load comes back with that preset's values and selection, and
// keeps them through a second save and restore into a fresh instance.
TEST_P (HostPresetState, SurvivesRestoreSaveAndRestoreAgain)
{
    auto& row = *GetParam().row;
    auto& c = *GetParam().item;

    Hosted blank;
    ASSERT_TRUE (makeHosted (blank, row, nullptr, false));
    juce::MemoryBlock project;
    blank->getStateInformation (project);
    auto xml = pluginState (project);
    ASSERT_NE (xml, nullptr);
    for (auto& property : c.stateProperties)
        xml->setAttribute (property.name, property.value.toString());
    for (auto& [id, value] : c.values)
    {
        auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << "the saved state has no parameter " << id;
        param->setAttribute ("value", (double) value);
    }
    ASSERT_TRUE (replacePluginState (project, *xml));

    Hosted first;
    ASSERT_TRUE (makeHosted (first, row, nullptr, false));
    const auto saved = restoreAndSave (first, project);
    expectPluginState (saved, *xml, c.stateProperties, "first save");

    Hosted second;
    ASSERT_TRUE (makeHosted (second, row, nullptr, false));
    const auto again = restoreAndSave (second, saved);
    expectPluginState (again, *xml, c.stateProperties, "second save");

    if (saved != again)
        ADD_FAILURE() << "the fresh instance saves a different state; "
                      << changedLines (saved, again);
    for (int i = 0; i < first->getParameters().size(); ++i)
        EXPECT_EQ (first->getParameters()[i]->getValue(), second->getParameters()[i]->getValue())
            << first->getParameters()[i]->getName (64);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostPresetState);
INSTANTIATE_TEST_SUITE_P (Family, HostPresetState,
                          ::testing::ValuesIn (allCases (&PluginRow::presetStates)),
                          caseName<PresetStateCase>);

} // namespace
} // namespace ov::hosttest
