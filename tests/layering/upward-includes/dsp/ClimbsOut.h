#pragma once
#include "../../widgets/MarloKnob.h"
