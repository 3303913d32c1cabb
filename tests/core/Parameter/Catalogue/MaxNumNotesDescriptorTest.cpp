/*
 * Checks a note-count descriptor whose maximum is not fixed but follows the note limit held by the
 * installed engine context. The tests that need a limit create a ProductContext, and the
 * descriptor then clips stored numbers, texts and displayed values to it. Zero is a setting of its
 * own, shown as "Dynamic".
 */
#include "Parameter/Catalogue/MaxNumNotesDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"

namespace Quorvane {
namespace MaxNumNotesDescriptorTests {

ParameterValue Int(int v)
{
    return ParameterValue(std::int32_t{v});
}

// An engine context of a product that plays `voices` notes, as the engine
// context sets it up.
struct ProductContext {
    explicit ProductContext(int voices)
    {
        context.GetComponents().Emplace<ProductNoteLimit>().limit.store(std::min(voices, 64));
    }
    // Declared before install, which is given its address: members are built in this order and
    // destroyed in reverse, so the context outlives the installation.
    Context context;
    Context::ScopedInstall install{&context};
};

TEST(MaxNumNotesDescriptorTest, MaximumFollowsTheProductCappedAt64)
{
    MaxNumNotesDescriptor& descriptor = MaxNumNotesDescriptor::GetInstance();
    // Must come before the loop, while no context is installed.
    EXPECT_EQ(descriptor.GetMaximumInt(), 0);  // no engine context
    struct Case {
        int voices;
        int maximum;
    };
    for (const Case& c : {Case{16, 16}, Case{64, 64}, Case{128, 64}}) {
        // Lives for one pass of the loop, so each case starts with its own limit; 128 voices are
        // stored as 64.
        ProductContext product(c.voices);
        EXPECT_EQ(descriptor.GetMaximumInt(), c.maximum);
        // A stored 64 comes back clipped to the product's limit.
        EXPECT_EQ(descriptor.ConvertValueFromStorage(Int(64)).GetAsInt(), c.maximum);
    }
}

TEST(MaxNumNotesDescriptorTest, ZeroIsDynamic)
{
    ProductContext product(32);
    MaxNumNotesDescriptor& descriptor = MaxNumNotesDescriptor::GetInstance();
    // Compared as a std::string so that the characters count, not the pointers.
    EXPECT_EQ(descriptor.GetName(), std::string("Voice Assign Max Num Notes"));
    EXPECT_EQ(descriptor.ConvertValueToText(Int(0)), "Dynamic");
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue()), "Dynamic");
    EXPECT_EQ(descriptor.ConvertValueToText(Int(8)), "8");
    // 40 exceeds the product's 32 notes, so the text shows the clipped value.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(40)), "32");
    EXPECT_EQ(descriptor.ConvertTextToValue("Dynamic").GetAsInt(), 0);
    EXPECT_EQ(descriptor.ConvertTextToValue("12").GetAsInt(), 12);
    EXPECT_EQ(descriptor.ConvertTextToValue("99").GetAsInt(), 32);
    EXPECT_EQ(descriptor.GetMinimumInt(), 0);
}

TEST(MaxNumNotesDescriptorTest, TakesItsIdBetweenMonoPriorityAndUnisonVoices)
{
    const VoiceAssignmentDescriptors& d = GetVoiceAssignmentDescriptors();
    // The instance is the group's own member, so the ids checked below are those of the same
    // object.
    EXPECT_EQ(&MaxNumNotesDescriptor::GetInstance(), &d.maxNumNotes);
    EXPECT_EQ(d.maxNumNotes.GetID(), d.monoPriority.GetID() + 1);
    EXPECT_EQ(d.numUnisonVoices.GetID(), d.maxNumNotes.GetID() + 1);
}

} // namespace MaxNumNotesDescriptorTests
} // namespace Quorvane
