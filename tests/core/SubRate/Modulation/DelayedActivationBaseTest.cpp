/*
 * Exercises the state, stamp and flag kept by a delayed activation, and the reporting of a failed
 * one. A failure sets the enabling parameter back to 0 and logs an error, either within the call
 * or, when reported from the audio thread, once the context's queued tasks are drained.
 */
#include "SubRate/Modulation/DelayedActivationBase.h"

#include <gtest/gtest.h>

#include <thread>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"

namespace Quorvane {
namespace {

// The overrides do nothing of their own, as the tests only use what the base class provides.
class Activation : public DelayedActivationBase {
public:
    void OnActivationComplete() override {}
    void Deactivate() override {}
    bool IsReadyToActivate() override { return true; }
};

TEST(DelayedActivationBaseTest, StateStampAndFlag)
{
    Activation activation;
    EXPECT_EQ(activation.GetActivationState(), DelayedActivationBase::OFF);
    activation.SetActivationState(DelayedActivationBase::DEACTIVATION_PENDING);
    // The stamp sits 16 steps before the 32-bit counter wraps. 5 is 21 steps later although it is
    // the smaller number, so a plain >= comparison would fail here.
    activation.SetActivationStamp(0xFFFFFFF0u);
    EXPECT_FALSE(activation.IsStampReached(0xFFFFFFEFu));
    EXPECT_TRUE(activation.IsStampReached(0xFFFFFFF0u));
    EXPECT_TRUE(activation.IsStampReached(5u));  // past the wrap
    activation.SetDeactivateAfterActivation(true);
    EXPECT_TRUE(activation.GetDeactivateAfterActivation());
    EXPECT_EQ(activation.GetActivationState(), DelayedActivationBase::DEACTIVATION_PENDING);
}

TEST(DelayedActivationBaseTest, AFailureResetsTheStateParameterAtOnceOrLaterFromTheAudioSide)
{
    Context context;
    Context::ScopedInstall install(&context);
    BasicParameterDescriptor descriptor("Enable", 0, 1, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false);
    IntParameter enable;
    enable.Initialize("Enable", &descriptor, ParameterValue(std::int32_t{1}), 1);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(DelayedActivationBase::ReportActivationFailure(&enable, "Insufficient Fixed Cost For Test"));
    EXPECT_EQ(enable.GetIntValue(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: Insufficient Fixed Cost For Test"), std::string::npos);

    enable.SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    // The report is deferred only if the registry is running and the calling thread has recorded
    // itself as block runner.
    context.GetAudioThreadRegistry().SetRunning(true);
    bool queued = false;
    std::thread audio([&] {
        context.GetAudioThreadRegistry().RecordBlockRunner();
        queued = DelayedActivationBase::ReportActivationFailure(&enable, "Insufficient Fixed Cost For Test");
    });
    // Joining first makes it safe to read the flag the thread wrote.
    audio.join();
    context.GetAudioThreadRegistry().SetRunning(false);
    EXPECT_TRUE(queued);
    EXPECT_EQ(enable.GetIntValue(), 1);  // not yet
    // Capturing starts only now, so the error text found below must come from the drain.
    testing::internal::CaptureStderr();
    EXPECT_EQ(context.DrainSubrateTasks(), 1u);
    EXPECT_EQ(enable.GetIntValue(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);
}

} // namespace
} // namespace Quorvane
