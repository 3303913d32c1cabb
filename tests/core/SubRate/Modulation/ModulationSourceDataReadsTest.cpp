/*
 * Compares two ways of reading the data that modulation sources work on: the direct reads, which
 * go by the layout of the data or the kind of the source, and the accessors and GetValue, which
 * serve as the reference. DataSet builds one example of each sort of data, and the tests run every
 * read over them. The results have to be identical, not merely close, so a change to an accessor
 * or to a source's formula needs the same change in the direct read.
 */
#include "SubRate/Modulation/ModulationSourceDataReads.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "SubRate/Modulation/ChannelModulationSources.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Modulation/SourceTestData.h"

namespace Quorvane {
namespace {

using Testing::FakeVoiceData;


std::array<std::int32_t, 4> Lanes(Int4 value)
{
    return Testing::LanesOf(value);
}

// Copies four lanes out of the pointer, so that comparisons look at the contents and not at
// addresses. At least four values must be readable there.
std::array<std::int32_t, 4> Lanes(const std::int32_t* lanes)
{
    return {lanes[0], lanes[1], lanes[2], lanes[3]};
}

// Every kind of data the sources are given: voice vectors over channel
// values, over another implementation's channel data and without an owner;
// channel values (with and without the per-channel flag); another
// implementation of the data.
struct DataSet {
    // Fills the data with values that differ from each other and partly lie outside the usual
    // range, so that a swapped field, a lost fraction or a missing clamp in one of the two ways
    // shows up as a difference.
    DataSet()
    {
        channel.SetController(1, 90);
        // Lies between two whole controller steps, so a read that drops the fraction would give
        // another value.
        channel.SetHighResolutionController(1, 90.25);
        channel.SetController(2, 30);
        channel.SetController(7, 0);
        channel.SetController(10, 200);  // out of the 7-bit range: the formula path
        channel.NoteOn(64, 99);
        // Release velocity 17 against velocity 99: a read that takes one for the other cannot
        // pass.
        channel.NoteOff(64, 17);
        channel.NoteOn(40, 12);
        channel.channelVoiceCount = 3;
        flagged.SetController(74, 127);
        flagged.perChannelFlag = true;
        flagged.NoteOn(100, 140);  // velocity beyond 127
        other.channel = &channel;
        other.notes = {10, 127, 0, 61};
        // Includes 300, and the release velocities include -4. Both ways must treat such lanes
        // alike, whatever they make of them.
        other.velocities = {0, 64, 127, 300};
        other.releaseVelocities = {1, 65, 126, -4};
        otherChannel.channel = &flagged;

        // The owner gets its channel data before the first note, so the vector taken below is one
        // that sounds over these values.
        fixture.allocator.GetVectorOwner().channelValues = &channel;
        fixture.blockCount.Advance();
        // Three notes cannot fill the four lanes of a vector, so lanes without a note are compared
        // too. Only note 72 is released, which sets its release velocity apart from the others.
        fixture.allocator.NoteOn(0, 60, 100);
        fixture.allocator.NoteOn(0, 72, 64);
        fixture.allocator.NoteOn(0, 30, 1);
        fixture.allocator.NoteOff(72, 77);
        overChannel = fixture.allocator.GetClusters().GetFirst()->voices.GetFirst()->GetVector();

        otherFixture.allocator.GetVectorOwner().channelValues = &otherChannel;
        otherFixture.blockCount.Advance();
        otherFixture.allocator.NoteOn(0, 50, 120);
        overOther = otherFixture.allocator.GetClusters().GetFirst()->voices.GetFirst()->GetVector();
    }
    // Runs before any member is destroyed, so the voices end while the allocators and the channel
    // data they point to still exist.
    ~DataSet()
    {
        fixture.allocator.StopAllVoices();
        otherFixture.allocator.StopAllVoices();
    }

    // The pointers lead into this object, which must outlive the list. The names only label
    // failures.
    std::vector<std::pair<std::string, const ModulationSourceData*>> All() const
    {
        return {{"vector over channel values", overChannel},
                {"vector over other channel data", overOther},
                {"vector without owner", &ownerless},
                {"channel values", &channel},
                {"channel values, per-channel flag", &flagged},
                {"other data", &other},
                {"other data over flagged channel", &otherChannel}};
    }

    // Declared before the fixtures and therefore destroyed after them, because the vector owners
    // hold pointers to this data.
    ChannelValues channel;
    ChannelValues flagged;
    FakeVoiceData other;
    FakeVoiceData otherChannel;
    Testing::VoiceFixture fixture{4};
    Testing::VoiceFixture otherFixture{4};
    // Default constructed and never given to an allocator, it covers reads that find no owner to
    // ask for channel data.
    SoundingVoiceVector ownerless;
    const SoundingVoiceVector* overChannel = nullptr;
    const SoundingVoiceVector* overOther = nullptr;
};

TEST(ModulationSourceDataReadsTest, EveryReadAnswersWhatTheAccessorAnswers)
{
    DataSet set;
    // All() hands these pointers out unchecked and the loop dereferences them, so a missing vector
    // has to stop the test here.
    ASSERT_NE(set.overChannel, nullptr);
    ASSERT_NE(set.overOther, nullptr);
    for (const auto& [name, data] : set.All()) {
        SCOPED_TRACE(name);
        // Compares pointers: both ways must arrive at the same ChannelValues object, or both at
        // null.
        EXPECT_EQ(SourceDataReads::ChannelValuesOf(*data), data->GetChannelValues());
        EXPECT_EQ(Lanes(SourceDataReads::VelocitiesOf(*data)), Lanes(data->GetVelocities()));
        EXPECT_EQ(Lanes(SourceDataReads::ReleaseVelocitiesOf(*data)), Lanes(data->GetReleaseVelocities()));
        EXPECT_EQ(Lanes(SourceDataReads::NoteNumbersOf(*data)), Lanes(data->GetNoteNumbers()));
        EXPECT_EQ(SourceDataReads::PerChannelFlagOf(*data), data->GetPerChannelFlag());
        EXPECT_EQ(SourceDataReads::VoiceVectorOf(*data), data->GetVoiceVector());
        // Shared by the two calls below, so each result is copied by Lanes before the next call
        // can overwrite it. The flag picks release velocities when true.
        std::int32_t scratch[4];
        EXPECT_EQ(Lanes(SourceDataReads::VelocityLanesOf(*data, false, scratch)), Lanes(data->GetVelocities()));
        EXPECT_EQ(Lanes(SourceDataReads::VelocityLanesOf(*data, true, scratch)), Lanes(data->GetReleaseVelocities()));
    }
    // Makes sure the set really covers the three layouts; otherwise the loop could pass without
    // having tried one of them.
    EXPECT_EQ(set.overChannel->GetLayout(), ModulationSourceData::Layout::kVoiceVector);
    EXPECT_EQ(set.channel.GetLayout(), ModulationSourceData::Layout::kChannelValues);
    EXPECT_EQ(set.other.GetLayout(), ModulationSourceData::Layout::kOther);
}

// The modulations read the channel sources by kind, without the virtual
// call: bit for bit the source's own value, for every channel id and data.
TEST(ModulationSourceDataReadsTest, ChannelSourcesReadByKindGiveTheirOwnValues)
{
    DataSet set;
    const ChannelModulationSources& sources = ChannelModulationSources::GetInstance();
    for (int id = 5; id < 256; ++id) {
        const ModulationSource* source = sources.GetSource(id);
        if (source == nullptr)
            continue;
        // A source of kind kVirtual would leave the comparison below without a read by kind to
        // test.
        EXPECT_NE(source->GetKind(), ModulationSource::Kind::kVirtual) << "id " << id;
        EXPECT_EQ(source->GetCategory(), ModulationSource::CATEGORY_OTHER) << "id " << id;
        for (const auto& [name, data] : set.All()) {
            // Compares bit patterns, since == would accept 0.0 for -0.0 and would reject two equal
            // NaNs.
            EXPECT_EQ(Testing::BitsOf(ChannelModulationSources::ReadValue(*source, *data)), Testing::BitsOf(source->GetValue(*data, 0)))
                << source->GetName(id) << " on " << name;
        }
    }
}

// A vector read as such (its layout known): every read and every channel
// source answers what the accessors and the source's own value answer.
TEST(ModulationSourceDataReadsTest, VectorsReadAsSuchAnswerTheSame)
{
    DataSet set;
    const ChannelModulationSources& sources = ChannelModulationSources::GetInstance();
    const std::pair<std::string, const SoundingVoiceVector*> vectors[] = {
        {"vector over channel values", set.overChannel},
        {"vector over other channel data", set.overOther},
        {"vector without owner", &set.ownerless}};
    for (const auto& [name, vector] : vectors) {
        SCOPED_TRACE(name);
        ASSERT_NE(vector, nullptr);
        // The same object seen through its base class gives the expected side, while the reads
        // under test get it with its vector type.
        const ModulationSourceData& data = *vector;
        EXPECT_EQ(SourceDataReads::ChannelValuesOf(*vector), data.GetChannelValues());
        EXPECT_EQ(Lanes(SourceDataReads::NoteNumbersOf(*vector)), Lanes(data.GetNoteNumbers()));
        EXPECT_EQ(SourceDataReads::PerChannelFlagOf(*vector), data.GetPerChannelFlag());
        EXPECT_EQ(SourceDataReads::VoiceVectorOf(*vector), data.GetVoiceVector());
        std::int32_t scratch[4];
        EXPECT_EQ(Lanes(SourceDataReads::VelocityLanesOf(*vector, false, scratch)), Lanes(data.GetVelocities()));
        EXPECT_EQ(Lanes(SourceDataReads::VelocityLanesOf(*vector, true, scratch)), Lanes(data.GetReleaseVelocities()));
        for (int id = 5; id < 256; ++id) {
            const ModulationSource* source = sources.GetSource(id);
            if (source == nullptr)
                continue;
            EXPECT_EQ(Testing::BitsOf(ChannelModulationSources::ReadValue(*source, *vector)), Testing::BitsOf(source->GetValue(data, 0)))
                << source->GetName(id);
        }
    }
}

} // namespace
} // namespace Quorvane
