#include "dsp/EqEngine.h"
