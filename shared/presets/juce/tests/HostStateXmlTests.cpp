/*
 * Checks which host state blobs readHostStateXml takes and which it refuses. Blobs are made with
 * JUCE's own writer, then altered: the length field rewritten, the end cut off or bytes appended.
 * Each test walks a table of cases and prints the failing one, first for damage to the blob, then
 * for the root tag.
 */
#include <ov_presets/HostStateXml.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
// The XML must be well formed, as the parsed result is dereferenced. The block holds 4 header
// bytes, the length in bytes 4 to 7, the text and a zero.
juce::MemoryBlock binaryOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

juce::MemoryBlock withLength (juce::MemoryBlock block, juce::uint32 length)
{
    // Word 1 is the length, stored little-endian; the block is a copy, so the caller's stays as it
    // was.
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
    return block;
}

bool reads (const juce::MemoryBlock& block, const char* tag = "PARAMS")
{
    return ov::presets::readHostStateXml (block.getData(), (int) block.getSize(), tag) != nullptr;
}
} // namespace

// Only a whole state reads, its text taken as JUCE takes it (the next min(length, size - 8)
// bytes); anything JUCE's lenient reader would take for one (or assert on) is refused.
TEST (HostStateXml, ReadsWholeStatesAsJuceReadsTheirLength)
{
    const auto state = binaryOf (R"(<PARAMS a="1" b="two"><PARAM id="x" value="0.5"/></PARAMS>)");
    const auto xml =
        ov::presets::readHostStateXml (state.getData(), (int) state.getSize(), "PARAMS");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "x")->getDoubleAttribute ("value"), 0.5);

    const int size = (int) state.getSize();
    // Skips the 8 header bytes and leaves off the final zero, hence size - 9.
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, size - 9);
    const int rootTagCut = 8 + text.indexOf ("b=\"");
    // Had indexOf found nothing, the cut would be at 8 - 1 = 7, inside the header, and the cut
    // cases would test nothing of the tag.
    ASSERT_GT (rootTagCut, 8);
    auto padded = state;
    padded.append ("\0\0\0\0", 4); // some hosts hand back more than was stored
    auto trailing = state;
    trailing.append ("<X/>", 4); // bytes after the terminating zero are not the text

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        bool read;
    };
    // The text is size - 9 bytes long, so a length of size - 12 loses its last 3. Rewriting the
    // length to match a cut text shows that the text itself is judged, not just the length. In the
    // last row 0xc3 opens a two-byte character that 0x28 cannot finish, and the literal is split
    // so that the A is not read as part of the hex escape.
    const Case cases[] = {
        {"whole", state, true},
        {"empty root", binaryOf ("<PARAMS/>"), true},
        {"padded with zeros", padded, true},
        {"bytes after the zero", withLength (trailing, (juce::uint32) (size - 8 + 4)), true},
        {"length beyond the blob", withLength (state, (juce::uint32) size), true},
        {"length 2^31 - 1", withLength (state, 0x7fffffffu), true},
        {"no terminating zero, length beyond",
         withLength (juce::MemoryBlock (state.getData(), (size_t) (size - 1)), 1000), true},
        {"length JUCE reads as negative", withLength (state, 0x80000000u), false},
        {"zero length", withLength (state, 0), false},
        {"length short of the text", withLength (state, (juce::uint32) (size - 12)), false},
        {"cut inside the root tag", juce::MemoryBlock (state.getData(), (size_t) rootTagCut),
         false},
        {"cut, length rewritten",
         withLength (juce::MemoryBlock (state.getData(), (size_t) rootTagCut),
                     (juce::uint32) (rootTagCut - 8)),
         false},
        {"cut inside a child", juce::MemoryBlock (state.getData(), (size_t) (size - 14)), false},
        {"header only", juce::MemoryBlock ("VC2!\x05\0\0\0", 8), false},
        {"no header", juce::MemoryBlock ("<PARAMS/>", 9), false},
        {"not UTF-8",
         juce::MemoryBlock ("VC2!\x07\0\0\0<\xc3\x28"
                            "A/>\0",
                            16),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (reads (c.block), c.read) << c.what;

    EXPECT_EQ (ov::presets::readHostStateXml (nullptr, 100, "PARAMS"), nullptr);
    EXPECT_EQ (ov::presets::readHostStateXml (state.getData(), -1, "PARAMS"), nullptr);
}

// A plug-in keeps refusing another plug-in's root; only where it compares without regard to
// case, or takes any root, does another root read, and then as the plug-in's own.
TEST (HostStateXml, RootTagIsComparedAsThePlugInSays)
{
    using ov::presets::RootTag;
    struct Case
    {
        const char* stored;
        RootTag match;
        bool read;
    };
    // PARAMSX and PARAMETERS begin like the accepted tag, so they show that ignoring case still
    // compares the whole name.
    const Case cases[] = {
        {"PARAMS", RootTag::exact, true},
        {"params", RootTag::exact, false},
        {"PARAMETERS", RootTag::exact, false},
        {"OVEQ", RootTag::exact, false},
        {"PARAMS", RootTag::ignoringCase, true},
        {"params", RootTag::ignoringCase, true},
        {"Params", RootTag::ignoringCase, true},
        {"PARAMSX", RootTag::ignoringCase, false},
        {"PARAMETERS", RootTag::ignoringCase, false},
        {"OVEQ", RootTag::unchecked, true},
        {"params", RootTag::unchecked, true},
    };
    for (const auto& c : cases)
    {
        const auto block = binaryOf ("<" + juce::String (c.stored) + R"( a="1"><PARAM id="x"/></)" +
                                     c.stored + ">");
        const auto xml = ov::presets::readHostStateXml (block.getData(), (int) block.getSize(),
                                                        "PARAMS", c.match);
        EXPECT_EQ (xml != nullptr, c.read) << c.stored << " " << (int) c.match;
        if (xml != nullptr)
        {
            // Whatever accepted root was stored, the result carries the plug-in's tag: OVEQ comes
            // back as PARAMS, its attributes kept.
            EXPECT_EQ (xml->getTagName(), "PARAMS") << c.stored;
            EXPECT_EQ (xml->getIntAttribute ("a"), 1) << c.stored;
        }
    }
}
