/*
 * Exercises the piano type edit switch, which enables or disables the objects registered with it.
 * Two objects are registered and one is left out; the cases then run in order, because each
 * depends on the flag the previous one left.
 */
#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace PianoTypeEditRegistryTests {

TEST(PianoTypeEditRegistryTest, RegisteredObjectsFollowTheSwitchInOrder)
{
    Context context;
    Context::ScopedInstall install(&context);
    ServerObject first("Keybed Size");
    ServerObject second("Output Select");
    ServerObject other("Other");
    SetPianoTypeEditEnabled(false);
    RegisterPianoTypeEditObject(&first);
    RegisterPianoTypeEditObject(&second);
    // Registering the same object twice must still let one unregister call below release it.
    RegisterPianoTypeEditObject(&first);

    const struct {
        bool flag;
        bool firstEnabled;  // before the call, set by hand to see whether the call touches it
        bool expected;
    } cases[] = {
        {true, false, true},
        {true, false, false},  // the same value again changes nothing
        {false, true, false},
        {true, false, true},
    };
    for (const auto& c : cases) {
        first.SetEnabled(c.firstEnabled);
        SetPianoTypeEditEnabled(c.flag);
        EXPECT_EQ(GetPianoTypeEditEnabled(), c.flag);
        EXPECT_EQ(first.IsEnabled(), c.expected) << c.flag;
        EXPECT_EQ(second.IsEnabled(), c.flag) << c.flag;
        EXPECT_TRUE(other.IsEnabled());
    }

    UnregisterPianoTypeEditObject(&first);
    UnregisterPianoTypeEditObject(&second);
    // The last case left the flag on, so this is a real change that would disable anything still
    // registered.
    SetPianoTypeEditEnabled(false);
    EXPECT_TRUE(first.IsEnabled());
    EXPECT_TRUE(second.IsEnabled());
}

} // namespace PianoTypeEditRegistryTests
} // namespace Quorvane
