#pragma once

#include "dsp/Clean.h"
#include "processor/BrelixProcessor.h"
