#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "PcmOscTestFixture.h"

namespace Quorvane {
namespace PcmOscStartVoicesTests {

using Testing::PcmOscTestFixture;

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

// Everything a start writes into one lane of both blocks; a streaming ring
// only as whether the lane has one (each start takes a ring of its own).
std::vector<double> LaneImage(const PcmOscSubRateParams& sub, const PcmOscAudioRateParams& audio, int lane)
{
    std::vector<double> image = {
        static_cast<double>(sub.lastVoicePitch[lane]),
        static_cast<double>(sub.zoneBasePitch[lane]),
        static_cast<double>(sub.cachedIncrement[lane]),
        static_cast<double>(sub.stereo[lane]),
        static_cast<double>(reinterpret_cast<std::uintptr_t>(sub.sampleSource[lane])),
        static_cast<double>(sub.startFrame[lane]),
        static_cast<double>(sub.consumedAtLastRequest[lane]),
        static_cast<double>(sub.rootKey[lane]),
        static_cast<double>(sub.cacheHeld[lane]),
        static_cast<double>(sub.cacheReverse[lane]),
        static_cast<double>(sub.fixedPitch[lane]),
        static_cast<double>(sub.zoneTune[lane]),
        static_cast<double>(sub.stepPitch[lane]),
        static_cast<double>(sub.startBlock[lane]),
        static_cast<double>(reinterpret_cast<std::uintptr_t>(audio.sampleData[lane])),
        static_cast<double>(audio.framesInMemory[lane]),
        static_cast<double>(audio.loopStart[lane]),
        static_cast<double>(audio.lastFrame[lane]),
        static_cast<double>(audio.loopLength[lane]),
        static_cast<double>(audio.targetIncrement[lane]),
        static_cast<double>(audio.initialIncrement[lane]),
        static_cast<double>(audio.snapMask[lane]),
        static_cast<double>(audio.loopTuneFactor[lane]),
        static_cast<double>(audio.gainLeft[lane]),
        static_cast<double>(audio.gainRight[lane]),
        static_cast<double>(audio.bytesPerSample[lane]),
        static_cast<double>(audio.channelSelect[lane]),
        audio.streamingBuffer[lane] != nullptr ? 1.0 : 0.0,
        static_cast<double>(audio.sampleWordMask[lane]),
        static_cast<double>(audio.oneShot[lane]),
        static_cast<double>(audio.keepVoiceAtEnd[lane]),
        static_cast<double>(audio.encoded[lane]),
        static_cast<double>(audio.stereo[lane]),
    };
    for (int channel = 0; channel < PcmOscAudioRateParams::kChannels; ++channel) {
        image.push_back(audio.decoderCoefficientA[channel][lane]);
        image.push_back(audio.decoderCoefficientB[channel][lane]);
        image.push_back(audio.decoderInitialPrevious1[channel][lane]);
        image.push_back(audio.decoderInitialPrevious2[channel][lane]);
    }
    return image;
}

class PcmOscStartVoicesTest : public PcmOscTestFixture {
protected:
    struct LaneStart {
        int note;
        int velocity;
        int zone;
    };

    // The four lanes of one vector started (together or one by one), their
    // images in the order of `lanes` with the users of each lane's start
    // cache once the posted holds have run, the lanes freed again; also the
    // hold tasks the starts posted.
    std::vector<std::vector<double>> StartFour(const LaneStart (&lanes)[4], bool together, std::size_t& posted)
    {
        Drain();
        Voice* started[4] = {};
        std::int32_t keyPitches[4] = {};
        for (int i = 0; i < 4; ++i) {
            started[i] = &AddVoice(lanes[i].note, lanes[i].velocity, lanes[i].zone);
            keyPitches[started[i]->GetVectorLane() & 3] = KeyPitch(lanes[i].note);
        }
        if (together) {
            osc->StartVoices(started, 4, sub, audio, keyPitches, Float4(0.5f));
        } else {
            for (Voice* voice : started)
                osc->StartVoice(*voice, sub, audio, KeyPitch(voice->GetNote()), Float4(0.5f));
        }
        posted = mContext.GetSubrateTaskQueue().GetQueuedCount();
        Drain();
        std::vector<std::vector<double>> images;
        for (Voice* voice : started) {
            const int lane = voice->GetVectorLane() & 3;
            images.push_back(LaneImage(sub, audio, lane));
            const SampleStartCache* cache =
                sub.sampleSource[lane] != nullptr ? sub.sampleSource[lane]->FindStartCache(sub.startFrame[lane], false)
                                                  : nullptr;
            images.back().push_back(cache != nullptr ? cache->GetReferenceCount() : -1);
        }
        for (Voice* voice : started) {
            osc->Free(sub, audio, voice->GetVectorLane() & 3);
            voices.pool.FreeVoice(*voice);
        }
        Drain();
        return images;
    }
};

// The lanes a vector starts together read what they share once: every lane
// ends as it would when started on its own, whether the lanes share their
// key zone, play different key zones or zones, or each take a ring; the
// lanes that hold one start cache hold it through one task, with the same
// users once it has run.
TEST_F(PcmOscStartVoicesTest, LanesStartedTogetherEndAsLanesStartedOneByOne)
{
    struct Case {
        const char* what;
        int zones[2];  // the set's two zones (-1: none)
        bool alternate;
        LaneStart lanes[4];
    };
    const Case cases[] = {
        {"one key zone, unison", {kMemory, -1}, false, {{60, 100, 0}, {60, 100, 0}, {60, 100, 0}, {60, 100, 0}}},
        {"two key zones interleaved", {kSplit, -1}, false, {{40, 90, 0}, {70, 100, 0}, {40, 90, 0}, {70, 30, 0}}},
        {"four keys of one zone", {kMemory, -1}, false, {{48, 100, 0}, {52, 100, 0}, {55, 100, 0}, {59, 100, 0}}},
        {"a chord over two key zones", {kSplit, -1}, false, {{55, 100, 0}, {59, 80, 0}, {62, 100, 0}, {66, 80, 0}}},
        {"two velocity zones", {kMemory, kOneShot}, false, {{60, 100, 0}, {60, 100, 1}, {62, 20, 1}, {60, 64, 0}}},
        {"a streamed sample", {kStrict, -1}, false, {{60, 100, 0}, {60, 100, 0}, {64, 100, 0}, {60, 100, 0}}},
        {"stereo and a channel", {kStereo, kStereoRight}, false, {{69, 100, 0}, {69, 50, 1}, {69, 50, 0}, {69, 1, 1}}},
        {"the alternate offset", {kLong, -1}, true, {{60, 100, 0}, {60, 100, 0}, {67, 100, 0}, {60, 100, 0}}},
        {"a reversed sample and none", {kReversed, -1}, false, {{60, 100, 0}, {60, 100, 1}, {60, 100, 0}, {60, 1, 1}}},
        {"a zone without a multisample", {kMemory, -1}, false, {{60, 100, 1}, {60, 100, 0}, {60, 100, 1}, {61, 100, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        osc->GetMultiSampleSet().Recall(ZarnProtocolMessage::MultiSampleSet());
        for (int zone : c.zones) {
            MultiSampleSetVelocityZone& added = AddZone(zone);
            added.GetAlternateStartOffsetParameter().SetValue(Int(4), Object::DIRECT);
        }
        osc->GetUseAlternateOffset().SetValue(Int(c.alternate ? 1 : 0), Object::DIRECT);
        AcquireCaches();
        std::size_t postedTogether = 0;
        std::size_t postedAlone = 0;
        const auto together = StartFour(c.lanes, true, postedTogether);
        const auto alone = StartFour(c.lanes, false, postedAlone);
        ASSERT_EQ(together.size(), alone.size());
        for (std::size_t i = 0; i < together.size(); ++i)
            EXPECT_EQ(together[i], alone[i]) << "lane start " << i;
        EXPECT_LE(postedTogether, postedAlone);
    }
}

// Four lanes of one key zone hold its start cache through one task; lanes of
// two key zones through one task per cache.
TEST_F(PcmOscStartVoicesTest, LanesSharingAStartCachePostOneHold)
{
    struct Case {
        const char* what;
        int zone;
        LaneStart lanes[4];
        std::size_t holds;
    };
    const Case cases[] = {
        {"one key zone, unison", kMemory, {{60, 100, 0}, {60, 100, 0}, {60, 100, 0}, {60, 100, 0}}, 1},
        {"a chord in one key zone", kMemory, {{48, 100, 0}, {52, 100, 0}, {55, 100, 0}, {59, 90, 0}}, 1},
        {"two key zones", kSplit, {{40, 90, 0}, {70, 100, 0}, {40, 90, 0}, {70, 30, 0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        osc->GetMultiSampleSet().Recall(ZarnProtocolMessage::MultiSampleSet());
        AddZone(c.zone);
        AcquireCaches();
        std::size_t posted = 0;
        StartFour(c.lanes, true, posted);
        EXPECT_EQ(posted, c.holds);
    }
}

// A hold the full task ring refuses leaves every lane that shares it silent
// without its cache, each counted, as lanes started one by one are.
TEST_F(PcmOscStartVoicesTest, ARefusedSharedHoldLeavesItsLanesSilent)
{
    AddZone(kMemory);
    AcquireCaches();
    Voice* started[3] = {&AddVoice(60), &AddVoice(64), &AddVoice(67)};
    std::int32_t keyPitches[4] = {};
    for (Voice* voice : started)
        keyPitches[voice->GetVectorLane() & 3] = KeyPitch(voice->GetNote());
    SubrateTaskQueue& queue = mContext.GetSubrateTaskQueue();
    {
        AudioThreadScope audioThread(mContext);
        ASSERT_TRUE(queue.IsAudioPostThread());
        while (queue.PostFromAudio(kNoObjectId, [] {})) {
        }
        osc->StartVoices(started, 3, sub, audio, keyPitches, Float4(1.0f));
    }
    for (Voice* voice : started) {
        const int lane = voice->GetVectorLane() & 3;
        EXPECT_EQ(audio.sampleData[lane], nullptr) << "lane " << lane;
        EXPECT_EQ(sub.sampleSource[lane], nullptr) << "lane " << lane;
        EXPECT_EQ(sub.cacheHeld[lane], 0) << "lane " << lane;
    }
    EXPECT_EQ(osc->GetRefusedCacheTaskCount(), 3u);
    Drain();
}

} // namespace PcmOscStartVoicesTests
} // namespace Quorvane
