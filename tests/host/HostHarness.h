#pragma once

#include "AllocationCounter.h"
#include "HostPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace Steinberg::Vst
{
class IAudioProcessor;
class IComponent;
} // namespace Steinberg::Vst

namespace ov::hosttest
{
/** What the module's factory tells a host about its audio-effect class. */
struct FactoryClassInfo
{
    juce::String factoryVendor, factoryUrl, factoryEmail;
    juce::String name, category, subCategories, vendor, version;
    juce::uint8 classId[16]{};
};

/** Loads the module as a host would (ModuleEntry, GetPluginFactory) and reads its first audio
    effect class; empty with `error` set when the module or class is missing. */
std::optional<FactoryClassInfo> readFactoryClass (const juce::File& module, juce::String& error);

// What differs between a Linux module (ELF, .so) and a Windows one (PE, a DLL): HostModuleLinux.cpp
// and HostModuleWindows.cpp.

/** Names of the symbols the module exports to other modules: on Linux those its dynamic symbol
    table defines (global, weak or process-wide unique), on Windows its export table's; empty
    with `error` set when the file is no module of this platform. */
juce::StringArray exportedSymbols (const juce::File& module, juce::String& error);

/** The entry points a VST3 module of this platform exports, sorted: GetPluginFactory with
    ModuleEntry and ModuleExit on Linux, InitDll and ExitDll on Windows. */
juce::StringArray moduleEntryPoints();

/** Calls the module's own entry point as a host does before GetPluginFactory; false with
    `error` set when it is missing or fails. */
bool enterModule (juce::DynamicLibrary& library, juce::String& error);

/** Calls the module's exit point. */
void exitModule (juce::DynamicLibrary& library);

/** What JUCE's VST3 scanner takes for a bundle: the .vst3 folder on Linux, the DLL inside it on
    Windows (JUCE 7.0.5's Windows host opens the path it is given as the module). */
juce::File scannerPath (const juce::File& bundle);

/** A frame of a call site: the function (demangled; local ones too where the module keeps its
    symbol table, else "?") and the module whose code it is. */
struct CallFrame
{
    juce::String function;
    juce::File module;
};

/** The frames of a call site, innermost first. On Windows the names come from the module's own
    COFF symbol table; a frame without one reads "+0x<offset>" into its module. */
std::vector<CallFrame> resolveCallSite (const CallSite& site);

/** A frame of the counting code itself: the replaced calls and ov::hosttest::counting, in this
    program on Linux, in a module's probe on Windows. */
bool isCountingFrame (const CallFrame& frame);

/** A module of the system: the C library and its kin on Linux, Windows's own DLLs. */
bool isSystemModule (const juce::File& module);

/** A heap call of the platform setting up a module's thread-local storage for the thread's first
    use of it: the dynamic loader on Linux, the runtime's emulated thread-local storage inside a
    Windows module (GCC's, through winpthreads' thread-specific data). */
bool madeSettingUpThreadStorage (const std::vector<CallFrame>& frames);

/** A lock the platform takes for a thread_local variable: none on Linux; on Windows the emulated
    thread-local storage reads winpthreads' thread-specific data under a spin lock of the thread's
    own on every use, and, on the thread's first use (`firstUse`), also takes the locks of its
    set-up. */
bool takenForThreadStorage (const std::vector<CallFrame>& frames, bool firstUse);

/** The plug-in's description as JUCE's VST3 scanner reports it for the bundle folder. */
std::optional<juce::PluginDescription> describe (const juce::File& bundle, juce::String& error);

/** A fresh instance through juce::AudioPluginFormatManager, not yet prepared. */
std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::File& bundle,
                                                           juce::String& error);

/** The .vst3 folder that holds a module: <Name>.vst3/Contents/x86_64-linux/<Name>.so, or
    <Name>.vst3/Contents/x86_64-win/<Name>.vst3 on Windows. */
juce::File bundleOf (const juce::File& module);

/** Names of the programs the plug-in lists through its VST3 unit info (one entry per program
    of every program list); empty when it offers no program list. */
juce::StringArray programNames (juce::AudioPluginInstance& instance);

/** The latency the plug-in itself reports now (IAudioProcessor::getLatencySamples), or -1. */
int pluginLatency (juce::AudioPluginInstance& instance);

/** The module's own component and audio processor of an instance, called as a host that talks
    VST3 itself calls them: JUCE's hosting reset() also deactivates and activates the plug-in,
    and its setStateInformation insists on the message thread. */
class RawPlugin
{
public:
    explicit RawPlugin (juce::AudioPluginInstance& instance);
    ~RawPlugin();
    RawPlugin (const RawPlugin&) = delete;
    RawPlugin& operator= (const RawPlugin&) = delete;

    bool valid() const noexcept { return component != nullptr && processor != nullptr; }
    /** IAudioProcessor::setProcessing; true when the plug-in accepts it. */
    bool setProcessing (bool on);
    /** IComponent::setState with the plug-in's own state bytes, on the calling thread. */
    bool setState (const juce::MemoryBlock& pluginState);

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};

/** Runs the host's message loop, as a host keeps doing, until the latency the host holds equals
    the one the plug-in reports (its change notice has arrived) or `timeoutMs` passed. */
void settleLatency (juce::AudioPluginInstance& instance, int timeoutMs = 2000);

/** The host parameter whose VST3 id belongs to the plug-in's parameter id string. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance,
                                              const juce::String& id);

/** VST3 id under which JUCE's wrapper exposes the parameter id string (what hosts store in
    their automation). */
juce::String hostParameterId (const juce::String& id);

/** Sets the bus layout (before preparing), state properties through a state round trip, then
    the parameters. False (with error)
    when the state cannot be edited or a parameter is missing. */
bool applyConfiguration (juce::AudioPluginInstance& instance, const Configuration& config,
                         juce::String& error);

/** The plug-in's own state XML inside a host state blob (JUCE's VST3 host wraps the component
    state), as text; empty when there is none. */
juce::String pluginStateXml (const juce::MemoryBlock& hostState);

/** The same, parsed; null when there is none. */
std::unique_ptr<juce::XmlElement> pluginState (const juce::MemoryBlock& hostState);

/** The plug-in's own state bytes inside a host state blob, as the plug-in wrote them. */
std::optional<juce::MemoryBlock> componentState (const juce::MemoryBlock& hostState);

/** Replaces the plug-in's state inside a host state blob; false when the blob holds none. */
bool replacePluginState (juce::MemoryBlock& hostState, const juce::XmlElement& pluginXml);

/** The same with any bytes as the plug-in's state. */
bool replaceComponentState (juce::MemoryBlock& hostState, const juce::MemoryBlock& state);

/** Runs the host's message loop for `milliseconds`, as a host keeps doing between calls. */
void pumpMessages (int milliseconds);

/** Calls processBlock over `audio` in place, in blocks of `blockSize` (the last may be shorter).
    The buffer must have as many channels as the instance's wider direction. */
void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio,
                      int blockSize);

/** Channels a processBlock buffer needs for the instance's current layout. */
int bufferChannels (const juce::AudioPluginInstance& instance);

/** Deterministic noise, amplitude 0.25, in every channel. */
juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed = 1);

/** Index of the first sample where two buffers differ (bit for bit) in the first `channels`
    channels, or -1; `channel` receives the channel. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                     int channels, int& channel);
/** One instance, prepared again for every case: a host that stops, starts and plays anew. It
    runs offline, so a plug-in may finish background work first and every render repeats. */
struct ReplayedInstance
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool prepared = false;

    ReplayedInstance() = default;
    ReplayedInstance (const ReplayedInstance&) = delete;
    ReplayedInstance& operator= (const ReplayedInstance&) = delete;
    ~ReplayedInstance();

    /** The plug-in of `row` with `base` applied; false (with a failure) when it can't be. */
    bool create (const PluginRow& row, const std::vector<ParameterSetting>& base);
    /** Sets a parameter as a host does; false (with a failure) when there is no such one. */
    bool set (const juce::String& id, float normalised);
};

} // namespace ov::hosttest
