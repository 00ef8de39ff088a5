// The output spectrum behind the response curve.

#include "PluginEditor.h"

#include "EqGraph.h"

void OrvaneEQAudioProcessorEditor::updateSpectrum() {}

void complexFft (float*, float*, int) {}
