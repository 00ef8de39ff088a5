#pragma once

namespace ov::testing
{
/** Number of JUCE assertions logged so far in this process. Every assertion also fails the
    test that was running, so they cannot go unseen in a release build. */
int juceAssertionCount();

/** Lets a test that deliberately provokes an assertion say so (the count still rises). */
struct ExpectJuceAssertions
{
    ExpectJuceAssertions();
    ~ExpectJuceAssertions();
};
} // namespace ov::testing
