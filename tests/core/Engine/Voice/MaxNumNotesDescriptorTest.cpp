/*
 * Checks the limits and the text form of the note-count parameter, whose maximum comes from the
 * voice count of the installed engine context, up to 64. The descriptor is one shared instance, so
 * the tests change its answers by installing different contexts.
 */
#include "Engine/Voice/MaxNumNotesDescriptor.h"

#include <gtest/gtest.h>

#include "Engine/EngineContext.h"

namespace Quorvane {
namespace {

ParameterValue Int(int v)
{
    return ParameterValue(std::int32_t{v});
}

TEST(MaxNumNotesDescriptorTest, MaximumFollowsTheProductCappedAt64)
{
    MaxNumNotesDescriptor& descriptor = MaxNumNotesDescriptor::GetInstance();
    EXPECT_EQ(descriptor.GetMaximumInt(), 0);  // no engine context
    struct Case {
        int voices;
        int maximum;
    };
    // A new context per case shows that the maximum is looked up at each call: 128 voices give 64,
    // while 16 give 16.
    for (const Case& c : {Case{16, 16}, Case{64, 64}, Case{128, 64}}) {
        EngineContext::Options options;
        options.voiceCount = c.voices;
        EngineContext context(options);
        Context::ScopedInstall install(&context);
        EXPECT_EQ(descriptor.GetMaximumInt(), c.maximum);
        // A stored 64 comes back clipped to the product's limit.
        EXPECT_EQ(descriptor.ConvertValueFromStorage(Int(64)).GetAsInt(), c.maximum);
    }
}

TEST(MaxNumNotesDescriptorTest, ZeroIsDynamic)
{
    EngineContext::Options options;
    options.voiceCount = 32;
    EngineContext context(options);
    Context::ScopedInstall install(&context);
    MaxNumNotesDescriptor& descriptor = MaxNumNotesDescriptor::GetInstance();
    EXPECT_EQ(descriptor.GetName(), std::string("Voice Assign Max Num Notes"));
    EXPECT_EQ(descriptor.ConvertValueToText(Int(0)), "Dynamic");
    // An empty value reads like 0.
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue()), "Dynamic");
    EXPECT_EQ(descriptor.ConvertValueToText(Int(8)), "8");
    // Values above the 32 voices are clipped in both directions: 40 is shown as "32", and the text
    // "99" is read as 32.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(40)), "32");
    EXPECT_EQ(descriptor.ConvertTextToValue("Dynamic").GetAsInt(), 0);
    EXPECT_EQ(descriptor.ConvertTextToValue("12").GetAsInt(), 12);
    EXPECT_EQ(descriptor.ConvertTextToValue("99").GetAsInt(), 32);
    EXPECT_EQ(descriptor.GetMinimumInt(), 0);
}

} // namespace
} // namespace Quorvane
