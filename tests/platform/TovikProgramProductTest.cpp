/*
 * Checks what the product does when one performance replaces another, and which optional features
 * it turns on. The damper value has to pass from the old performance to the new one, so that a
 * pedal held during the change keeps its effect.
 */
#include "platform/TovikProgramProduct.h"

#include <gtest/gtest.h>

#include <memory>

#include "Bank/Performance.h"
#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"

namespace Quorvane {
namespace {

class TovikProgramProductTest : public testing::Test {
protected:
    void TearDown() override
    {
        oldPerformance->SetActive(false);
        newPerformance->SetActive(false);
    }

    Context context;
    // Members are built in this order and destroyed in reverse, so the context is installed for
    // the whole life of the product and both performances.
    Context::ScopedInstall install{&context};
    TovikProgramProduct product;
    std::unique_ptr<Performance> oldPerformance = std::make_unique<Performance>("Old");
    std::unique_ptr<Performance> newPerformance = std::make_unique<Performance>("New");
};

TEST_F(TovikProgramProductTest, TheNewPerformanceHearsTheOldOnesDamper)
{
    // The 0 between two pressed values shows that a released pedal is passed on too, replacing the
    // 127 left by the round before. 90 shows that the value is kept, not reduced to on or off.
    for (int damper : {127, 0, 90}) {
        SCOPED_TRACE(damper);
        oldPerformance->SetActive(true);
        newPerformance->SetActive(true);
        // 0xB0 is a control change on the first MIDI channel, and controller 64 is the damper
        // pedal.
        oldPerformance->HandleMidiMessage(MidiMessageContext{},
                                          MidiMessage(0xB0, 64, static_cast<std::uint8_t>(damper)));
        ASSERT_EQ(oldPerformance->GetChannelValues(0).GetController(64), damper);
        product.PerformanceChanged(oldPerformance.get(), *newPerformance);
        EXPECT_EQ(newPerformance->GetChannelValues(0).GetController(64), damper);
    }
    // Without an old performance the damper is up.
    product.PerformanceChanged(nullptr, *newPerformance);
    // The new performance still held 90 from the last round, so the 0 is written by this call.
    EXPECT_EQ(newPerformance->GetChannelValues(0).GetController(64), 0);
}

TEST_F(TovikProgramProductTest, TheVectorEnvelopeRunsAndThePhysicsStepAndMidiHandlerDoNot)
{
    EXPECT_TRUE(product.IsPerformanceVectorEGEnabled());
    EXPECT_FALSE(product.IsTouchPadPhysicsEnabled());
    EXPECT_EQ(product.GetPerformanceMidiHandler(), nullptr);
}

} // namespace
} // namespace Quorvane
