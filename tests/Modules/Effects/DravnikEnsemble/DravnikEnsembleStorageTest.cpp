// The Dravnik Ensemble's stored form: the table's cases read and written,
// a round trip, and a written message as protoc decodes it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Modules/Effects/DravnikEnsemble/EffectAlgorithmDravnikEnsemble.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Message = ZarnProtocolMessage::DravnikEnsembleEffect;

Message Stored(EffectDravnikEnsemble& effect)
{
    // Starting from an empty message means every field found later was written by Store itself.
    Message message;
    effect.Store(message);
    return message;
}

TEST(DravnikEnsembleStorageTest, ReadsTheTablesCases)
{
    // A field missing from the message is read as 0, not as the parameter's default: a new effect
    // starts enabled with Wet/Dry and Depth at 50, yet the empty message must give 0, 0, 0.
    struct Case {
        const char* what;
        std::function<void(Message&)> fill;
        int enable;
        int wetDry;
        int depth;
    } cases[] = {
        {"empty message", [](Message&) {}, 0, 0, 0},
        {"common only",
         [](Message& m) {
             m.mutable_common()->mutable_enable()->set_value(true);
             m.mutable_common()->mutable_wet_dry_signed_percent()->set_value(70.0f);
         },
         1, 70, 0},
        {"depth 33", [](Message& m) { m.mutable_depth_percent()->set_value(33.0f); }, 0, 0, 33},
        {"depth 12.5 halves to even", [](Message& m) { m.mutable_depth_percent()->set_value(12.5f); }, 0, 0, 12},
        {"depth 13.5 halves to even", [](Message& m) { m.mutable_depth_percent()->set_value(13.5f); }, 0, 0, 14},
        {"depth 250 clipped", [](Message& m) { m.mutable_depth_percent()->set_value(250.0f); }, 0, 0, 100},
        {"depth -1 clipped", [](Message& m) { m.mutable_depth_percent()->set_value(-1.0f); }, 0, 0, 0},
        {"wet/dry -20 clipped",
         [](Message& m) { m.mutable_common()->mutable_wet_dry_signed_percent()->set_value(-20.0f); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own rig, so no value recalled by an earlier case can satisfy a later
        // one.
        auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
        Message message;
        c.fill(message);
        rig->GetEffectAs<EffectDravnikEnsemble>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable);
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry);
        EXPECT_EQ(rig->GetParameter("Depth"), c.depth);
    }
}

TEST(DravnikEnsembleStorageTest, WritesAndReadsBack)
{
    auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
    auto& effect = rig->GetEffectAs<EffectDravnikEnsemble>();
    Message message = Stored(effect);
    EXPECT_TRUE(message.common().enable().value());
    EXPECT_EQ(message.common().wet_dry_signed_percent().value(), 50.0f);
    EXPECT_EQ(message.depth_percent().value(), 50.0f);
    // The modulation list is present in the stored message even though this test sets up no
    // modulation.
    EXPECT_TRUE(message.depth_percent().has_modulation_list());

    // All three values differ from the defaults 50, 50 and on, so a Recall that skipped a field
    // would show up in the second rig.
    rig->SetParameter("Depth", 87);
    rig->SetParameter("Wet/Dry", 13);
    rig->SetEnabled(false);
    const std::string bytes = Stored(effect).SerializeAsString();
    auto other = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
    // ParseFromString clears the message first, so the defaults stored in it above cannot leak
    // into the recall. A failed parse ends the test here, before a half-filled message is
    // recalled.
    ASSERT_TRUE(message.ParseFromString(bytes));
    other->GetEffectAs<EffectDravnikEnsemble>().Recall(message);
    EXPECT_EQ(other->GetParameter("Depth"), 87);
    EXPECT_EQ(other->GetParameter("Wet/Dry"), 13);
    EXPECT_EQ(other->GetParameter("Enable"), 0);
}

TEST(DravnikEnsembleStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
    // A depth of 0 is the hard case: protobuf can leave a scalar at its default out of the bytes,
    // but the message wrapped around it has a presence of its own and must still be written.
    rig->SetParameter("Depth", 0);
    const std::string bytes = Stored(rig->GetEffectAs<EffectDravnikEnsemble>()).SerializeAsString();
    // The decoder works from the bytes, the full message name and the schema file, so it checks
    // the stored form without relying on the effect's own Recall.
    const std::string text =
        Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.DravnikEnsembleEffect",
                                     "Effects/DravnikEnsemble/DravnikEnsembleEffect.proto");
    // The opening brace asks for a nested message, not a plain scalar. The search looks through
    // the whole text, so one modulation list at any place is enough.
    for (const char* field : {"common {", "enable {", "wet_dry_signed_percent {", "depth_percent {",
                              "modulation_list {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    // A failure of the tool is reported inside the returned text, hence the separate search for
    // its marker.
    EXPECT_EQ(text.find("(the tool failed)"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
