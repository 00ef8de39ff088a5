#include <ov_presets/HostStateXml.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock binaryOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

juce::MemoryBlock withLength (juce::MemoryBlock block, juce::uint32 length)
{
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
    return block;
}

bool reads (const juce::MemoryBlock& block, const char* tag = "PARAMS")
{
    return ov::presets::readHostStateXml (block.getData(), (int) block.getSize(), tag) != nullptr;
}
} // namespace

// Only a whole state of the plug-in's own root reads; anything JUCE's lenient reader would take
// for one (or assert on) is refused.
TEST (HostStateXml, ReadsOnlyWholeStatesOfItsRoot)
{
    const auto state = binaryOf (R"(<PARAMS a="1" b="two"><PARAM id="x" value="0.5"/></PARAMS>)");
    const auto empty = binaryOf ("<PARAMS/>");
    ASSERT_TRUE (reads (state));
    EXPECT_TRUE (reads (empty));
    EXPECT_EQ (ov::presets::readHostStateXml (state.getData(), (int) state.getSize(), "PARAMS")
                   ->getChildByAttribute ("id", "x")
                   ->getDoubleAttribute ("value"),
               0.5);

    auto padded = state;
    padded.append ("\0\0\0\0", 4); // some hosts hand back more than was stored
    EXPECT_TRUE (reads (padded));

    EXPECT_FALSE (reads (state, "params"));
    EXPECT_FALSE (reads (state, "OVEQ"));
    EXPECT_FALSE (reads (binaryOf ("<params/>")));

    const int size = (int) state.getSize();
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, size - 9);
    const int rootTagCut = 8 + text.indexOf ("b=\"");
    ASSERT_GT (rootTagCut, 8);
    struct Cut
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Cut refused[] = {
        {"cut inside the root tag", juce::MemoryBlock (state.getData(), (size_t) rootTagCut)},
        {"cut, length rewritten",
         withLength (juce::MemoryBlock (state.getData(), (size_t) rootTagCut),
                     (juce::uint32) (rootTagCut - 8))},
        {"cut inside a child", juce::MemoryBlock (state.getData(), (size_t) (size - 14))},
        {"length beyond the blob", withLength (state, (juce::uint32) size)},
        {"zero length", withLength (state, 0)},
        {"header only", juce::MemoryBlock ("VC2!\x05\0\0\0", 8)},
        {"no header", juce::MemoryBlock ("<PARAMS/>", 9)},
        {"not UTF-8", juce::MemoryBlock ("VC2!\x07\0\0\0<\xc3\x28"
                                         "A/>\0",
                                         16)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE (reads (c.block)) << c.what;

    EXPECT_EQ (ov::presets::readHostStateXml (nullptr, 100, "PARAMS"), nullptr);
    EXPECT_EQ (ov::presets::readHostStateXml (state.getData(), -1, "PARAMS"), nullptr);
}
