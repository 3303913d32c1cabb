#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"

#include <gtest/gtest.h>

#include <memory>

#include "Database/MultiSampleSet.h"
#include "Engine/Context/Context.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "FakeWaveSequenceZoneContent.h"

namespace Quorvane {
namespace {

using Entry = MultiSampleSetVelocityZoneBase::Entry;
using Testing::FakeWaveSequenceZoneContent;
using Testing::ScopedFakeZoneContentMaker;

ZarnProtocolMessage::WaveSequencer StoredSequence()
{
    ZarnProtocolMessage::WaveSequencer sequence;
    sequence.set_name("Rising");
    sequence.set_copied_from_uuid(std::string(16, '\x5a'));
    sequence.mutable_rhythmic_step_generator();
    return sequence;
}

class WaveSequenceVelocityZoneTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

// Without a maker the zone has no content: a stored sequence comes back
// unchanged, the other kind of entry reads as the default sequence, and the
// sample queries answer no.
TEST_F(WaveSequenceVelocityZoneTest, WithoutAMakerTheZoneKeepsTheMessageItRead)
{
    WaveSequenceVelocityZone zone("Wave Sequence", 2);
    EXPECT_EQ(zone.GetContent(), nullptr);
    EXPECT_EQ(zone.GetNumChildren(), 3) << "Level, Detune and Velocity Zone only";

    Entry stored;
    *stored.mutable_wave_sequencer() = StoredSequence();
    zone.Recall(stored);
    Entry written;
    zone.Store(written);
    EXPECT_EQ(written.SerializeAsString(), stored.SerializeAsString());

    Entry other;
    other.mutable_multisample_reference()->set_uuid(std::string(16, '\x01'));
    zone.Recall(other);
    EXPECT_EQ(zone.GetWaveSequencerMessage().ByteSizeLong(), 0u);
    Entry empty;
    zone.Store(empty);
    EXPECT_EQ(empty.zone_multisample_type_case(), Entry::kWaveSequencer);
    EXPECT_EQ(empty.wave_sequencer().ByteSizeLong(), 0u);

    EXPECT_FALSE(zone.HasReverseSample());
    EXPECT_FALSE(zone.UsesLoadableCaches());
    zone.AcquireStartCaches(nullptr, true);
    zone.ReleaseStartCaches();
}

// With a maker every new zone makes its content with its name and index;
// the content's object is the zone's last child and goes with the zone. A
// slot turned into a wave sequence names its own place in the list.
TEST_F(WaveSequenceVelocityZoneTest, TheContentIsMadeWithTheZonesNameAndIndexAndIsItsLastChild)
{
    ScopedFakeZoneContentMaker maker;
    const int made = FakeWaveSequenceZoneContent::Made();
    const int destroyed = FakeWaveSequenceZoneContent::Destroyed();
    {
        WaveSequenceVelocityZone zone("Wave Sequence", 3);
        FakeWaveSequenceZoneContent* content = FakeWaveSequenceZoneContent::Last();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(FakeWaveSequenceZoneContent::Made(), made + 1);
        EXPECT_EQ(zone.GetContent(), content);
        EXPECT_STREQ(content->name, "Wave Sequence");
        EXPECT_EQ(content->index, 3);
        ASSERT_EQ(zone.GetNumChildren(), 4);
        EXPECT_EQ(zone.GetChildObject(3), &content->object);
        EXPECT_EQ(content->object.GetParent(), &zone);
    }
    EXPECT_EQ(FakeWaveSequenceZoneContent::Destroyed(), destroyed + 1);

    DynamicMultiSampleSetVelocityZoneList::Install();
    {
        MultiSampleSet set("Set");
        ASSERT_EQ(set.GetVelocityLayers().CreateChildObject(-1, 3, Object::DIRECT), 3);
        DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 2);
        slot->GetTypeParameter().SetValue(
            ParameterValue(std::int32_t{DynamicMultiSampleSetVelocityZone::kWaveSequenceType}), Object::DIRECT);
        auto* zone = dynamic_cast<WaveSequenceVelocityZone*>(slot->GetZone());
        ASSERT_NE(zone, nullptr);
        ASSERT_NE(zone->GetContent(), nullptr);
        EXPECT_EQ(static_cast<FakeWaveSequenceZoneContent*>(zone->GetContent())->index, 2);
    }
    DynamicMultiSampleSetVelocityZoneList::Uninstall();
}

// Storage goes through the content: a stored sequence is handed to it (the
// other kind of entry hands it the default sequence) and the entry written
// is the content's; the zone keeps no message of its own.
TEST_F(WaveSequenceVelocityZoneTest, StoreAndRecallGoThroughTheContent)
{
    ScopedFakeZoneContentMaker maker;
    WaveSequenceVelocityZone zone("Wave Sequence", 0);
    auto* content = static_cast<FakeWaveSequenceZoneContent*>(zone.GetContent());
    ASSERT_NE(content, nullptr);

    struct Case {
        const char* what;
        Entry entry;
        std::string recalled;
    };
    Case cases[] = {{"a stored sequence", {}, StoredSequence().SerializeAsString()},
                    {"a multisample entry", {}, std::string()},
                    {"an empty entry", {}, std::string()}};
    *cases[0].entry.mutable_wave_sequencer() = StoredSequence();
    cases[1].entry.mutable_multisample_reference()->set_uuid(std::string(16, '\x01'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        content->ClearCalls();
        content->recalled.set_name("stale");
        zone.Recall(c.entry);
        EXPECT_EQ(content->Calls(), "R");
        EXPECT_EQ(content->recalled.SerializeAsString(), c.recalled);
    }

    content->ClearCalls();
    Entry written;
    zone.Store(written);
    EXPECT_EQ(content->Calls(), "W");
    ASSERT_EQ(written.zone_multisample_type_case(), Entry::kWaveSequencer);
    EXPECT_EQ(written.wave_sequencer().name(), "Fake Sequence");
    EXPECT_EQ(zone.GetWaveSequencerMessage().ByteSizeLong(), 0u);
}

// The sample queries and the start caches are the content's.
TEST_F(WaveSequenceVelocityZoneTest, SampleQueriesAndStartCachesGoToTheContent)
{
    ScopedFakeZoneContentMaker maker;
    WaveSequenceVelocityZone zone("Wave Sequence", 0);
    auto* content = static_cast<FakeWaveSequenceZoneContent*>(zone.GetContent());
    ASSERT_NE(content, nullptr);
    for (const bool answer : {false, true}) {
        content->reverseSample = answer;
        content->loadableCaches = !answer;
        EXPECT_EQ(zone.HasReverseSample(), answer);
        EXPECT_EQ(zone.UsesLoadableCaches(), !answer);
    }

    PoolObject::LoadStatusListener listener;
    zone.AcquireStartCaches(&listener, false);
    EXPECT_EQ(content->listener, &listener);
    zone.AcquireStartCaches(nullptr, true);
    EXPECT_EQ(content->listener, nullptr);
    zone.ReleaseStartCaches();
    EXPECT_EQ(content->Calls(), "ALF");
    EXPECT_FALSE(zone.IsReverseOneShot());
    EXPECT_EQ(zone.GetMultiSample(), nullptr);
}

} // namespace
} // namespace Quorvane
