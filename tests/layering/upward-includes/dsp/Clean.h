#pragma once

// Mentions processor/ and widgets/ in a comment only: not an include.
#include "dsp/Buffer.h"
#include "voice/editorial/Notes.h"
#include <juce_audio_basics/juce_audio_basics.h>
