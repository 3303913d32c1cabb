/*
 * Attaches the gain parameter to an owner, checks its default, then recalls a series of stored
 * numbers and checks both the value taken and the value that would be stored again.
 */
#include "SubRate/Components/Filter/FilterInternalGainParameter.h"

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace {

TEST(FilterInternalGainParameterTest, AttachStoreAndRecall)
{
    Context context;
    Context::ScopedInstall install(&context);
    ServerObject owner("Model");
    FilterInternalGainParameter gain;
    gain.AttachTo(owner);
    ASSERT_EQ(owner.GetNumChildren(), 1);
    EXPECT_STREQ(owner.GetChildObject(0)->GetName(), "Gain");
    EXPECT_EQ(gain.GetIntValue(), FilterInternalGainParameter::kDefault);
    EXPECT_EQ(gain.GetStoredValue(), ZarnProtocolMessage::FILTER_INTERNAL_GAIN_HALF);
    EXPECT_EQ(gain.GetValueAsText(gain.GetValue()), "Normal, 1-osc input");

    struct Case {
        int stored;
        int value;
        ZarnProtocolMessage::FilterInternalGain written;
    };
    // The stored numbers 7 and -1 match no setting and are taken as 2, so they are written back as
    // HALF and not as the number that was read.
    const Case cases[] = {
        {0, 0, ZarnProtocolMessage::FILTER_INTERNAL_GAIN_HIGH},
        {1, 1, ZarnProtocolMessage::FILTER_INTERNAL_GAIN_UNITY},
        {3, 3, ZarnProtocolMessage::FILTER_INTERNAL_GAIN_QUARTER},
        {2, 2, ZarnProtocolMessage::FILTER_INTERNAL_GAIN_HALF},
        {7, 2, ZarnProtocolMessage::FILTER_INTERNAL_GAIN_HALF},
        {-1, 2, ZarnProtocolMessage::FILTER_INTERNAL_GAIN_HALF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Starts from a value other than the expected one (0 when 2 is expected, otherwise 2), so
        // a recall that changed nothing would fail.
        gain.SetValue(ParameterValue(std::int32_t{c.value == 2 ? 0 : 2}), Object::DIRECT);
        gain.RecallStoredValue(c.stored);
        EXPECT_EQ(gain.GetIntValue(), c.value);
        EXPECT_EQ(gain.GetStoredValue(), c.written);
    }
    // The parameter is a local declared after the owner and is destroyed first, so it is detached
    // while both still exist.
    owner.RemoveChildObjects(0, 1, false);
}

} // namespace
} // namespace Quorvane
