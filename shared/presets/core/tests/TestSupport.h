#pragma once

#include <ovpreset/Preset.h>

#include "ov_test_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace ovpreset::test
{

inline std::uint32_t floatBits (float f)
{
    std::uint32_t u;
    std::memcpy (&u, &f, sizeof (u));
    return u;
}

/** Field by field, floats bit for bit. */
inline void expectSamePreset (const Preset& expected, const Preset& actual)
{
    EXPECT_EQ (expected.name, actual.name);
    EXPECT_EQ (expected.factory, actual.factory);
    EXPECT_EQ (expected.source, actual.source);
    EXPECT_EQ (expected.category, actual.category);
    EXPECT_EQ (expected.plugin, actual.plugin);
    EXPECT_EQ (expected.format, actual.format);
    EXPECT_EQ (expected.stateVersion, actual.stateVersion);
    EXPECT_EQ (expected.bandAlloc, actual.bandAlloc);
    EXPECT_EQ (expected.fileName, actual.fileName);
    EXPECT_EQ (expected.shipped, actual.shipped);
    ASSERT_EQ (expected.values.size(), actual.values.size());
    for (std::size_t i = 0; i < expected.values.size(); ++i)
    {
        EXPECT_EQ (expected.values[i].id, actual.values[i].id);
        EXPECT_EQ (floatBits (expected.values[i].value), floatBits (actual.values[i].value))
            << expected.values[i].id << ": " << expected.values[i].value << " vs "
            << actual.values[i].value;
    }
}

/** Whether a growth ratio measures the code: not under Wine, whose heap takes longer per block
    the more blocks are live, so that a node-based container alone grows by about ten times for
    four times the nodes there. */
inline bool growthIsMeasurable() { return ! ov::testing::runsUnderWine(); }

/** Far from both 4 (linear) and 16 (quadratic). */
inline constexpr double quadraticGrowth = 8.0;

/** CPU time of the calling thread: time the scheduler gave to other work is not counted. */
inline double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1.0e-9 * double (t.tv_nsec);
}

/** The smallest step threadSeconds() moves by: about a microsecond on Linux, 10 to 16 ms under
    Wine. */
inline double threadClockStep()
{
    static const double step = []
    {
        double least = 1.0;
        for (int i = 0; i < 3; ++i)
        {
            const auto start = threadSeconds();
            double now = start;
            while (now == start)
                now = threadSeconds();
            least = std::min (least, now - start);
        }
        return least;
    }();
    return step;
}

/** How much longer `large` takes than `small` (the same work on four times the input): the
    ratio of the fastest of several interleaved runs of each, in the thread's CPU time. Load and
    sanitizers only add time, and to both alike, so this stays near 4 for linear work and near 16
    for quadratic work where a fixed time limit fails on a slow machine. A round that still lands
    above the quadratic mark (a burst of cache or frequency noise) is measured again, up to three
    rounds; quadratic work stays above it in every round. Keep both inputs small enough to stay
    in the caches (a few hundred kB): beyond that, memory traffic alone bends a linear ratio
    upwards. */
template <typename Small, typename Large>
double growthRatio (Small&& small, Large&& large, int runs = 15)
{
    // Each measurement spans many steps of the clock (Wine's steps by 10 to 16 ms): short work
    // is repeated, and its time is the mean of the repetitions.
    const auto seconds = [] (auto& work)
    {
        const auto start = threadSeconds();
        int repetitions = 0;
        double elapsed = 0.0;
        do
        {
            work();
            ++repetitions;
            elapsed = threadSeconds() - start;
        } while (elapsed < 10.0 * threadClockStep());
        return elapsed / repetitions;
    };
    double least = std::numeric_limits<double>::max();
    for (int round = 0; round < 3 && least >= quadraticGrowth; ++round)
    {
        double fastestSmall = std::numeric_limits<double>::max();
        double fastestLarge = fastestSmall;
        for (int run = 0; run < runs; ++run)
        {
            fastestSmall = std::min (fastestSmall, seconds (small));
            fastestLarge = std::min (fastestLarge, seconds (large));
        }
        least = std::min (least, fastestLarge / std::max (fastestSmall, 1.0e-9));
    }
    return least;
}

inline std::string readFixture (const std::string& name)
{
    std::ifstream in (std::string (OV_TEST_SOURCE_DIR) + "/tests/fixtures/" + name,
                      std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/** A parameter host over a few plain parameters; records every set in order. */
struct FakeHost : ParameterHost
{
    std::vector<std::string> ids;
    std::map<std::string, float> values, defaults;
    std::vector<std::string> setCalls;

    FakeHost (std::initializer_list<std::tuple<std::string, float, float>> params)
    {
        for (const auto& [id, value, def] : params)
        {
            ids.push_back (id);
            values[id] = value;
            defaults[id] = def;
        }
    }

    const std::vector<std::string>& parameterIds() const override { return ids; }
    float getValue (const std::string& id) const override
    {
        auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
    float getDefaultValue (const std::string& id) const override
    {
        auto it = defaults.find (id);
        return it != defaults.end() ? it->second : 0.0f;
    }
    void setValue (const std::string& id, float v) override
    {
        setCalls.push_back (id);
        if (values.count (id) != 0)
            values[id] = v;
    }
};

/** An in-memory preset folder. It refuses names that are not plain file names (a path
    separator, NUL or another control byte) and counts them, and can be told to fail. */
struct MemFs : FileSystem
{
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, std::string>> recycleBin; // name, content
    std::set<std::string> unreadable;
    bool failWrites = false, failRecycle = false, failRemove = false;
    int writes = 0, recycles = 0, removes = 0, badNames = 0;

    bool plainName (const std::string& name)
    {
        bool ok = !name.empty();
        for (char ch : name)
            if (const auto c = static_cast<unsigned char> (ch);
                c < 0x20 || c == 0x7f || c == '/' || c == '\\')
                ok = false;
        if (!ok)
            ++badNames;
        return ok;
    }

    std::vector<std::string> listFiles() override
    {
        std::vector<std::string> names;
        for (const auto& f : files)
            names.push_back (f.first);
        return names;
    }
    bool exists (const std::string& name) override
    {
        return plainName (name) && files.count (name) != 0;
    }
    bool readFile (const std::string& name, std::string& text) override
    {
        if (!plainName (name) || files.count (name) == 0 || unreadable.count (name) != 0)
            return false;
        text = files[name];
        return true;
    }
    bool writeFileAtomically (const std::string& name, const std::string& text) override
    {
        if (!plainName (name) || failWrites)
            return false;
        ++writes;
        files[name] = text;
        return true;
    }
    bool removeFile (const std::string& name) override
    {
        if (!plainName (name) || failRemove || files.count (name) == 0)
            return false;
        ++removes;
        recycleBin.emplace_back (name, files[name]);
        files.erase (name);
        return true;
    }
    bool recycleOldVersion (const std::string& name) override
    {
        if (!plainName (name) || failRecycle || files.count (name) == 0)
            return false;
        ++recycles;
        recycleBin.emplace_back (name, files[name]);
        return true;
    }
};

} // namespace ovpreset::test
