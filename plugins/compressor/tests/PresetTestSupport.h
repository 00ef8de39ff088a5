#pragma once

// Fixtures of the preset tests: a tree with the compressor's parameters that records host
// gestures, a temporary folder, and small file helpers.

#include "CompressorParameters.h"
#include "presets/PresetStore.h"
#include "presets/PresetValues.h"

#include <ov_test_env.h>
#include <ov_test_files.h>
#include <ov_test_home.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>


namespace ovc::testing
{
namespace fs = std::filesystem;

using ScopedEnv = ov::testing::ScopedEnvironmentVariable;

/** A processor owning the compressor's tree; counts the gestures each parameter receives. */
struct PresetTreeHost : ov::testing::StubProcessor, juce::AudioProcessorListener
{
    PresetTreeHost()
        : tree (*this, nullptr, "PARAMS", ovc::createParameterLayout())
    {
        addListener (this);
    }
    ~PresetTreeHost() override { removeListener (this); }

    juce::RangedAudioParameter& param (const char* id) { return *tree.getParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    /** Every parameter to the same off-centre normalised value, and the gesture log cleared. */
    void setAllTo (float normalised)
    {
        for (auto* p : getParameters())
            p->setValueNotifyingHost (normalised);
        begun.clear();
        ended.clear();
    }

    std::set<std::string> gestured() const
    {
        std::set<std::string> ids;
        for (const auto& [id, n] : begun)
            ids.insert (id);
        return ids;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*,
                                const juce::AudioProcessorListener::ChangeDetails&) override
    {
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begun[idOf (index)];
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ended[idOf (index)];
    }

    std::string idOf (int index)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[index]);
        return p->getParameterID().toStdString();
    }

    juce::AudioProcessorValueTreeState tree;
    std::map<std::string, int> begun, ended;
};

/** A fresh folder under the test's temporary home, removed afterwards. */
struct TempFolder
{
    TempFolder()
    {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("ovcomp-presets-" + std::to_string (::getpid()) + "-" + std::to_string (++counter));
        fs::remove_all (path);
        fs::create_directories (path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all (path, ec);
    }

    fs::path path;
};

/** A record with every value away from its default, each one a short decimal that the file's six
    decimals and the parameters' steps both keep exactly; bypass and the I/O gains are set too,
    though neither a file nor a load carries them. */
inline ovc::PresetValues fullRecord()
{
    ovc::PresetValues v;
    v.charMode = 4;
    v.instrument = 3;
    v.drumSub = 5;
    v.threshold = -31.5f;
    v.ratio = 2.5f;
    v.attack = 0.5f;
    v.release = 1234.5f;
    v.knee = 12.5f;
    v.makeup = -6.5f;
    v.mix = 37.5f;
    v.hpfOn = true;
    v.hpfHz = 150.0f;
    v.autoTC = true;
    v.colour = 12.5f;
    v.bypass = true;
    v.inputGain = 5.0f;
    v.outputGain = -5.0f;
    v.vcaAttack = 2;
    v.vcaRelease = 3;
    v.vcaAuto = false;
    v.vcaRatio = 2;
    v.fetAttack = 0.25f;
    v.fetRelease = 500.0f;
    v.fetRatio = 3;
    v.vmAttack = 30.0f;
    v.vmRecovery = 4;
    v.vmMode = 1;
    v.optoLearn = false;
    return v;
}

inline std::string readAll (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}

inline void writeAll (const fs::path& path, const std::string& text)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary) << text;
}

/** The names of a folder's entries, in UTF-8. */
inline std::set<std::string> entriesOf (const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it (folder, ec), end; !ec && it != end; it.increment (ec))
        names.insert (ovc::utf8FromPath (it->path().filename()));
    return names;
}

inline std::string fixtureText (const char* name)
{
    return readAll (fs::path (OV_TEST_SOURCE_DIR) / "tests" / "fixtures" / name);
}
} // namespace ovc::testing
