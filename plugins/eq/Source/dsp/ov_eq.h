#pragma once

// The equaliser's signal processing in one include.

#include "DelayLine.h"
#include "EqEngine.h"
#include "EqSettings.h"
#include "TripleBuffer.h"
#include "design/BandDesign.h"
