/*
 * Hosts a VST3 module from the outside for tests, partly through JUCE's plug-in hosting and partly
 * through the raw VST3 interfaces beneath it. An instance is scanned, created, then configured in
 * the order bus layout, state, parameters, and finally fed audio in blocks. State edits unwrap two
 * layers, the host's XML blob and the component bytes inside it, change the inner one and wrap it
 * up again. Raw interface pointers are reached through a visitor on the instance, and the code
 * here that keeps one holds a reference of its own. The latency and message helpers run JUCE's
 * message loop by hand while they wait. Failures come back as an error string, an empty result or
 * false, and ReplayedInstance turns them into test failures.
 */
#include "HostHarness.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace juce
{
// JUCE's own message dispatch step (juce_events), which its modal loops use.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ov::hosttest
{
namespace
{
juce::String fromVst (const Steinberg::char16* text)
{
    // The length isn't passed, so the text must end in a zero; programNames hands in a zeroed
    // String128 for this.
    return juce::String (juce::CharPointer_UTF16 (
        reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

juce::String fromAscii (const char* text, size_t maxLength)
{
    // The factory's texts are fixed-size char arrays, and one filled to its last byte has no
    // terminating zero. strnlen stops at the array's end, so a full 64-byte field gives 64 bytes
    // and no read beyond it.
    return juce::String::fromUTF8 (text, (int) strnlen (text, maxLength));
}

// Releases a VST3 interface pointer when leaving scope.
template <typename Interface>
struct Held
{
    // One reference, owned: either returned by a call such as GetPluginFactory or written here by
    // queryInterface, which adds a reference for the caller. A Held must not be copied, or the
    // same reference would be released twice.
    Interface* p = nullptr;
    ~Held()
    {
        if (p != nullptr)
            p->release();
    }
};
} // namespace

//==============================================================================
std::optional<FactoryClassInfo> readFactoryClass (const juce::File& module, juce::String& error)
{
    // Closes the module on every return path. What is returned must therefore own its data and not
    // point into the module.
    juce::DynamicLibrary library;
    if (!module.existsAsFile() || !library.open (module.getFullPathName()))
    {
        error = "cannot open " + module.getFullPathName();
        return {};
    }

    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
    if (getFactory == nullptr)
    {
        error = "the module lacks GetPluginFactory";
        return {};
    }
    // A module that failed to enter is not exited; exitModule below pairs only with a successful
    // entry.
    if (!enterModule (library, error))
        return {};

    std::optional<FactoryClassInfo> result;
    {
        // The inner scope releases the factory interfaces before exitModule runs, because their
        // code and data belong to the module.
        Held<Steinberg::IPluginFactory> factory{getFactory()};
        if (factory.p == nullptr)
            error = "GetPluginFactory returned nothing";
        else
        {
            // IPluginFactory2 is optional. Without it the class's subcategories, vendor and
            // version stay empty, while the rest still comes from the base interface.
            Held<Steinberg::IPluginFactory2> factory2;
            factory.p->queryInterface (Steinberg::IPluginFactory2_iid,
                                       reinterpret_cast<void**> (&factory2.p));

            Steinberg::PFactoryInfo factoryInfo{};
            factory.p->getFactoryInfo (&factoryInfo);

            // Stops at the first audio class. With a controller class at index 0 and audio classes
            // at 1 and 2, index 1 is reported and 2 is not read.
            for (Steinberg::int32 i = 0; i < factory.p->countClasses() && !result; ++i)
            {
                Steinberg::PClassInfo info{};
                if (factory.p->getClassInfo (i, &info) != Steinberg::kResultOk ||
                    std::strcmp (info.category, "Audio Module Class") != 0)
                    continue;

                FactoryClassInfo out;
                out.factoryVendor = fromAscii (factoryInfo.vendor, sizeof (factoryInfo.vendor));
                out.factoryUrl = fromAscii (factoryInfo.url, sizeof (factoryInfo.url));
                out.factoryEmail = fromAscii (factoryInfo.email, sizeof (factoryInfo.email));
                out.name = fromAscii (info.name, sizeof (info.name));
                out.category = fromAscii (info.category, sizeof (info.category));
                std::memcpy (out.classId, info.cid, sizeof (out.classId));

                Steinberg::PClassInfo2 info2{};
                // The same index i addresses the same class in both factory interfaces, so these
                // fields extend the entry just read.
                if (factory2.p != nullptr &&
                    factory2.p->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
                {
                    out.subCategories =
                        fromAscii (info2.subCategories, sizeof (info2.subCategories));
                    out.vendor = fromAscii (info2.vendor, sizeof (info2.vendor));
                    out.version = fromAscii (info2.version, sizeof (info2.version));
                }
                result = out;
            }
            if (!result)
                error = "no audio effect class in the factory";
        }
    }
    // Reached also when the factory was null or had no audio class, since the module has been
    // entered by then.
    exitModule (library);
    return result;
}

juce::File bundleOf (const juce::File& module)
{
    // Three steps up: from Name.vst3/Contents/x86_64-linux/Name.so to x86_64-linux, to Contents,
    // to Name.vst3. Only the path is worked out; nothing checks that the folder exists.
    return module.getParentDirectory().getParentDirectory().getParentDirectory();
}

std::optional<juce::PluginDescription> describe (const juce::File& bundle, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, scannerPath (bundle).getFullPathName());
    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }
    // Returns a copy, as the array deletes its descriptions on leaving. When a bundle holds
    // several plug-ins, the first one stands for it.
    return *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::File& bundle,
                                                           juce::String& error)
{
    auto description = describe (bundle, error);
    if (!description)
        return nullptr;

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    // 48000 Hz and blocks of 512 are only the values given at creation; a caller still has to
    // prepare the instance before processing.
    auto instance = formats.createPluginInstance (*description, 48000.0, 512, error);
    // Guarantees that a null result always comes with some text in error.
    if (instance == nullptr && error.isEmpty())
        error = "createPluginInstance failed";
    return instance;
}

// Finds the VST3 component behind JUCE's instance, or null when the instance isn't a VST3 one, as
// the visitor's VST3 callback then doesn't run. No reference is added here, so the pointer is
// borrowed and a caller that keeps it must call addRef, as RawPlugin does.
static Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = client.getIComponentPtr();
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

// Asks the plug-in directly on each call, whereas the instance's getLatencySamples gives the value
// the host holds. settleLatency depends on that difference.
int pluginLatency (juce::AudioPluginInstance& instance)
{
    auto* component = componentOf (instance);
    if (component == nullptr)
        return -1;
    Held<Steinberg::Vst::IAudioProcessor> processor;
    component->queryInterface (Steinberg::Vst::IAudioProcessor_iid,
                               reinterpret_cast<void**> (&processor.p));
    return processor.p != nullptr ? (int) processor.p->getLatencySamples() : -1;
}

RawPlugin::RawPlugin (juce::AudioPluginInstance& instance)
    : component (componentOf (instance))
{
    if (component == nullptr)
        return;
    // The borrowed pointer becomes an owned reference, matched by the release in the destructor.
    // The processor needs no addRef, since queryInterface already adds one. If that query fails,
    // processor stays null and valid() is false.
    component->addRef();
    component->queryInterface (Steinberg::Vst::IAudioProcessor_iid,
                               reinterpret_cast<void**> (&processor));
}

RawPlugin::~RawPlugin()
{
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
        component->release();
}

bool RawPlugin::setProcessing (bool on)
{
    return processor != nullptr && processor->setProcessing (on) == Steinberg::kResultOk;
}

bool RawPlugin::setState (const juce::MemoryBlock& pluginState)
{
    if (component == nullptr)
        return false;
    // Starts with one reference, ours. Releasing it after the call lets the stream outlive this
    // method only if the plug-in took a reference of its own.
    auto* stream = new Steinberg::MemoryStream();
    Steinberg::int32 written = 0;
    stream->write (const_cast<void*> (pluginState.getData()), (Steinberg::int32) pluginState.getSize(),
                   &written);
    const bool done = component->setState (stream) == Steinberg::kResultOk;
    stream->release();
    return done;
}

void settleLatency (juce::AudioPluginInstance& instance, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Both sides are read again on each turn, so a plug-in that changes its latency meanwhile is
    // followed. Running out of time is not reported; a caller that needs to know must compare the
    // two values itself.
    while (instance.getLatencySamples() != pluginLatency (instance) &&
           juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::StringArray programNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    auto* component = componentOf (instance);
    if (component == nullptr)
        return names;

    Held<Steinberg::Vst::IUnitInfo> units;
    component->queryInterface (Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units.p));
    if (units.p == nullptr)
        return names;

    // The lists are joined in order: with lists of 3 and 2 programs, the second list's first name
    // lands at index 3.
    for (Steinberg::int32 list = 0; list < units.p->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info{};
        if (units.p->getProgramListInfo (list, info) != Steinberg::kResultOk)
            continue;
        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name{};
            if (units.p->getProgramName (info.id, program, name) == Steinberg::kResultOk)
                names.add (fromVst (name));
            else
                names.add ({});
        }
    }
    return names;
}

//==============================================================================
juce::String hostParameterId (const juce::String& id)
{
    // JUCE's VST3 wrapper: the 32-bit hash of the id string with the top bit cleared.
    return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance,
                                              const juce::String& id)
{
    const auto wanted = hostParameterId (id);
    // The hosted parameters carry the hashed number as their id, so the plug-in's own string must
    // be hashed before comparing. Parameters that aren't hosted ones are passed over.
    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return p;
    return nullptr;
}

// Steps are not rolled back: on false, whatever was applied before the failing step stays in the
// instance.
bool applyConfiguration (juce::AudioPluginInstance& instance, const Configuration& config,
                         juce::String& error)
{
    if (config.layout && !instance.setBusesLayout (*config.layout))
    {
        error = "the bus layout of " + config.name + " was refused";
        return false;
    }
    // The round trip edits only the named attributes and leaves the rest of the saved state as the
    // plug-in wrote it. Without properties the state is not touched at all.
    if (!config.stateProperties.isEmpty())
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        auto pluginXml = pluginState (hostState);
        if (pluginXml == nullptr)
        {
            error = "the host state holds no plug-in state XML";
            return false;
        }
        for (auto& property : config.stateProperties)
            pluginXml->setAttribute (property.name, property.value.toString());
        if (!replacePluginState (hostState, *pluginXml))
        {
            error = "the host state has no component state";
            return false;
        }
        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    // Comes after the state is restored, because a restore could otherwise overwrite the values
    // set here.
    for (auto& setting : config.parameters)
    {
        auto* p = findParameter (instance, setting.id);
        if (p == nullptr)
        {
            error = "no host parameter for " + setting.id;
            return false;
        }
        // Text wins over the number when both are given; the plug-in's own parser then turns it
        // into the normalised value.
        const float value =
            setting.text.isNotEmpty() ? p->getValueForText (setting.text) : setting.normalised;
        p->setValueNotifyingHost (value);
    }
    return true;
}

namespace
{
// JUCE's VST3 host wraps the component state, base64, in an "IComponent" child of its own XML.
std::unique_ptr<juce::XmlElement> hostStateXml (const juce::MemoryBlock& hostState)
{
    return juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
}
} // namespace

std::optional<juce::MemoryBlock> componentState (const juce::MemoryBlock& hostState)
{
    auto head = hostStateXml (hostState);
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock state;
    // Fails in the same way for a blob that isn't JUCE's XML, for one without the child element,
    // and for text that doesn't decode.
    if (component == nullptr || !state.fromBase64Encoding (component->getAllSubText()))
        return {};
    return state;
}

std::unique_ptr<juce::XmlElement> pluginState (const juce::MemoryBlock& hostState)
{
    const auto state = componentState (hostState);
    if (!state)
        return nullptr;
    // Works only for a plug-in that saves its state with copyXmlToBinary; other bytes give null,
    // though componentState still returns them.
    return juce::AudioProcessor::getXmlFromBinary (state->getData(), (int) state->getSize());
}

juce::String pluginStateXml (const juce::MemoryBlock& hostState)
{
    auto xml = pluginState (hostState);
    return xml != nullptr ? xml->toString() : juce::String();
}

bool replacePluginState (juce::MemoryBlock& hostState, const juce::XmlElement& pluginXml)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (pluginXml, state);
    return replaceComponentState (hostState, state);
}

// Everything that can fail is checked before the blob is changed, so on false hostState is still
// as it was. Other elements of the host's XML are kept.
bool replaceComponentState (juce::MemoryBlock& hostState, const juce::MemoryBlock& state)
{
    auto head = hostStateXml (hostState);
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return false;
    // componentState reads all text under the element joined together, so old text left here would
    // be run into the new encoding.
    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());

    // The parsed tree owns its data, so the blob it came from can be emptied and rewritten.
    hostState.reset();
    juce::AudioProcessor::copyXmlToBinary (*head, hostState);
    return true;
}

// Unlike settleLatency, this waits out the full time even when the queue is empty; with 0 it
// returns without dispatching anything.
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

//==============================================================================
int bufferChannels (const juce::AudioPluginInstance& instance)
{
    // At least 1, so an instance without audio channels still gets a usable buffer. One input and
    // two outputs give 2, because processBlock reads and writes the same channels.
    return juce::jmax (1, instance.getTotalNumInputChannels(),
                       instance.getTotalNumOutputChannels());
}

void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio,
                      int blockSize)
{
    juce::MidiBuffer midi;
    const int total = audio.getNumSamples();
    // With 1100 samples and a block size of 512, blocks start at 0, 512 and 1024, and the last
    // holds 76. blockSize must be above zero, or start would never advance.
    for (int start = 0; start < total; start += blockSize)
    {
        // Refers to the caller's channels: no copy and no allocation per block.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                        start, juce::jmin (blockSize, total - start));
        instance.processBlock (block, midi);
    }
}

juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed)
{
    juce::AudioBuffer<float> audio (channels, samples);
    juce::Random random (seed);
    // One generator fills the channels in turn, so they differ from each other. nextFloat gives 0
    // up to but not including 1, which maps to -0.25 up to 0.25. Changing the sample count changes
    // the content of every channel after the first.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    return audio;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                     int channels, int& channel)
{
    // Samples beyond the shorter buffer are not compared, so a difference in length alone gives
    // -1.
    const int n = juce::jmin (a.getNumSamples(), b.getNumSamples());
    int first = -1;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = a.getReadPointer (c);
        const float* y = b.getReadPointer (c);
        // Later channels are searched only before the earliest difference so far. If channel 0
        // differs at 40 and channel 1 at 12, the result is 12 in channel 1; on a tie the lower
        // channel stays.
        for (int i = 0; i < n && (first < 0 || i < first); ++i)
            if (std::memcmp (x + i, y + i, sizeof (float)) != 0)
            {
                first = i;
                channel = c;
                break;
            }
    }
    return first;
}
ReplayedInstance::~ReplayedInstance()
{
    // Neither create nor set changes prepared, so the code that prepares the instance has to set
    // it for this release to happen.
    if (instance != nullptr && prepared)
        instance->releaseResources();
}

bool ReplayedInstance::create (const PluginRow& row, const std::vector<ParameterSetting>& base)
{
    juce::String error;
    instance = createInstance (row.bundle, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << error;
        return false;
    }
    instance->setNonRealtime (true);
    Configuration config;
    config.parameters = base;
    if (!applyConfiguration (*instance, config, error))
    {
        ADD_FAILURE() << error;
        // The instance stays set after this failure, so callers must go by the returned value and
        // not by the pointer.
        return false;
    }
    return true;
}

bool ReplayedInstance::set (const juce::String& id, float normalised)
{
    // Needs a successful create first, as the instance is dereferenced unchecked.
    auto* p = findParameter (*instance, id);
    if (p == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        return false;
    }
    p->setValueNotifyingHost (normalised);
    return true;
}

} // namespace ov::hosttest
