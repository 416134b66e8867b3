#include "engine/dsp/ParameterRamp.h"

#include <gtest/gtest.h>

using namespace marlo;

using marlo::ParameterRamp;

TEST (ParameterRamp, RampsLinearlyAndLandsExactlyOnTarget)
{
    ParameterRamp ramp;
    ramp.settleAt (0.0f);
    ramp.setTarget (1.0f);

    for (int i = 1; i < 441; ++i)
        EXPECT_NEAR (ramp.next(), (float) i / 441.0f, 1.0e-5f) << "step " << i;

    EXPECT_EQ (ramp.next(), 1.0f);
    EXPECT_EQ (ramp.next(), 1.0f);
    EXPECT_EQ (ramp.current, 1.0f);
    EXPECT_FALSE (ramp.isRunning());
}

TEST (ParameterRamp, RetargetingToThePresentTargetDoesNotRestart)
{
    ParameterRamp ramp;
    ramp.settleAt (0.0f);
    ramp.setTarget (1.0f);
    for (int i = 0; i < 100; ++i)
        ramp.next();

    const int left = ramp.countdown;
    ramp.setTarget (1.0f);
    EXPECT_EQ (ramp.countdown, left);
}

TEST (ParameterRamp, ResetRetimesAndEndsTheGlide)
{
    ParameterRamp ramp;
    ramp.setTarget (0.7f);
    ramp.next();
    ramp.reset (48000.0);

    EXPECT_EQ (ramp.steps, 480);
    EXPECT_EQ (ramp.current, 0.7f);
    EXPECT_FALSE (ramp.isRunning());
    EXPECT_EQ (ramp.next(), 0.7f);
}

TEST (ParameterRamp, NanAlwaysCountsAsANewTarget)
{
    ParameterRamp ramp;
    ramp.setTarget (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (ramp.isRunning());
}
