#include "Products/Tessal8/Product/Tessal8ProductServiceHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Database/SoundLibrary.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Modules/Effects/ParametricEQ/EffectParametricEQ.h"
#include "Products/Common/MainLib/ProductServiceImpl.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Products/Tessal8/Product/Tessal8ProductHardware.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Step.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "platform/PerformanceTestRig.h"
#include "rpcz/Server/ReplyCapture.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::Tessal8 {
namespace {

namespace Msg = ZarnProtocolMessage::CommonProduct;
using CommonProduct::ProductServiceImpl;
using Testing::Call;
using ZarnProtocolMessage::RESULT_NO_OBJECT;
using ZarnProtocolMessage::RESULT_OK;

// The wave sequence a layer plays: steps and positions of its lanes.
struct LaneSetting {
    int steps;
    int start;
    int end;
    int loopStart;
    int loopEnd;
};
constexpr int kSequencedLayer = 2;
constexpr LaneSetting kSampleLane{6, 1, 4, 2, 3};
constexpr LaneSetting kVolumeLane{4, 0, 3, 1, 2};
constexpr LaneSetting kTimingLane{5, 0, 4, 1, 3};
// The master lane has no step list: its steps are its start to its end.
constexpr LaneSetting kMasterLane{8, 0, 7, 2, 5};
// The timing lane runs in Time mode: blocks per step, and the master
// duration in blocks ("Use Master" off: the master never restarts).
constexpr int kStepBlocks = 24;
constexpr int kMasterBlocks = 1500;

// The magnitude of a section {b0, b1, b2, a1, a2} (feedback added) at
// `hertz` for 48000 Hz.
double Magnitude(const Msg::GetMasterEQCoeffsResponse_Band& band, double hertz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hertz / 48000.0);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = double(band.b0()) + double(band.b1()) * z1 + double(band.b2()) * z2;
    const std::complex<double> denominator = 1.0 - double(band.a1()) * z1 - double(band.a2()) * z2;
    return std::abs(numerator / denominator);
}

double FromDecibels(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

// The instrument's service on a running engine: the sounding performance is
// the rig's default, conformed to the product's four layers, with the master
// Parametric EQ at its place and a wave sequence on one layer; the product
// is installed in the context and makes the service's host. Every call
// runs on a control thread while this thread runs periods.
class Tessal8ProductServiceHostTest : public Testing::PerformanceTestRig {
protected:
    void RegisterAlgorithms(EffectAlgorithmManager& manager) override { RegisterEffectAlgorithms(manager); }

    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        if (HasFatalFailure())
            return;
        SoundLibrary::DeleteInstance();
        ASSERT_NE(SoundLibrary::GetInstance(), nullptr);
        ASSERT_TRUE(SoundLibrary::GetInstance()->OpenDatabase());
        Tessal8Conformance().ConformRecalledPerformance(*mPerformance);
        ASSERT_EQ(mPerformance->GetTracks().GetSignalCount(), 4);
        ASSERT_NE(MasterEQ(), nullptr);
        SetUpWaveSequence();
        if (HasFatalFailure())
            return;

        ProductBaseWithBonjour::Install(*mContext, &mProduct);
        mServer = std::make_unique<Server>(mContext->GetServerRoot(), "_test._tcp");
        mService = std::make_unique<ProductServiceImpl>(*mServer, mProduct.MakeProductServiceHost(*mServer));
        StartPerformance();
    }

    void TearDown() override
    {
        mService.reset();
        mServer.reset();
        if (mContext)
            ProductBaseWithBonjour::Install(*mContext, nullptr);
        PerformanceTestRig::TearDown();
        SoundLibrary::DeleteInstance();
    }

    void StartPerformance() { StartActive(); }

    EffectParametricEQ* MasterEQ()
    {
        InsertEffectGroup& inserts = mPerformance->GetAudioOutputs().GetChannel(0)->GetPreFaderEffects().GetInsertEffects();
        if (inserts.GetSlotCount() <= Product::kMasterEQIndex)
            return nullptr;
        DynamicInsertEffect* slot = inserts.GetSlot(Product::kMasterEQIndex);
        return slot != nullptr ? dynamic_cast<EffectParametricEQ*>(slot->GetEffect()) : nullptr;
    }

    static void Set(IntParameter& parameter, int value)
    {
        parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    }
    static void Set(SequenceControlStepIndex& index, int value)
    {
        index.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    }
    // A band of the master EQ: on or off, its type (bands 1 and 4), its
    // frequency, Q and gain in their stored units.
    void SetBand(int band, bool on, int type, int hertz, int qTenths, int gainTenths)
    {
        EffectParametricEQ::BandBase& target = MasterEQ()->GetBand(band);
        target.GetEnable().SetValue(ParameterValue(on), Object::DIRECT);
        if (target.HasType())
            Set(target.GetType(), type);
        Set(target.GetFrequency(), hertz);
        Set(target.GetQ(), qTenths);
        Set(target.GetGain(), gainTenths);
    }

    static void Apply(SequenceControl& control, const LaneSetting& setting)
    {
        // End first, so that the lower indexes may take their places.
        Set(*control.GetEndStepIndex(), setting.end);
        Set(control.GetLoopEndStepIndex(), setting.loopEnd);
        Set(*control.GetStartStepIndex(), setting.start);
        Set(control.GetLoopStartStepIndex(), setting.loopStart);
    }
    static void Apply(RhythmicStepGeneratorLaneBase& lane, const LaneSetting& setting)
    {
        DynamicSizeObjectGroupBase* steps = lane.GetStepList();
        ASSERT_NE(steps, nullptr);
        if (steps->GetNumChildren() > 0)
            steps->DeleteChildObject(0, steps->GetNumChildren(), Object::DIRECT);
        steps->CreateChildObjectsDirectly(0, setting.steps);
        Apply(lane.GetSequenceControl(), setting);
    }

    // The sequenced layer's first velocity layer becomes a wave sequence
    // with the settings above (before any period runs).
    void SetUpWaveSequence()
    {
        Object* track = mPerformance->FindObjectByPath(("Tracks|" + std::to_string(kSequencedLayer) + "|Object").c_str());
        ASSERT_NE(track, nullptr);
        const std::string zone = "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|";
        Object* type = track->FindObjectByPath((zone + "Type").c_str());
        ASSERT_NE(type, nullptr);
        type->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
        auto* sequencer = dynamic_cast<QX5WaveSequencer*>(track->FindObjectByPath((zone + "Object|Wave Sequence").c_str()));
        ASSERT_NE(sequencer, nullptr);
        RhythmicStepGeneratorLaneBase* sample = sequencer->FindLaneOfType(kLaneTypeSample);
        RhythmicStepGeneratorLaneBase* volume = sequencer->FindLaneOfType(kLaneTypeVolume);
        ASSERT_NE(sample, nullptr);
        ASSERT_NE(volume, nullptr);
        Apply(*sample, kSampleLane);
        Apply(*volume, kVolumeLane);
        Apply(sequencer->GetTimingLane(), kTimingLane);
        Apply(sequencer->GetMasterControlObject().GetSequenceControl(), kMasterLane);
        // A note plays: every Sample step on the sine, the timing lane and
        // the Sample lane loop without end, the timing in Time mode.
        const Uuid sine(QuorvaneTools::BankIdentifier(kOwner, kBank, QuorvaneTools::kIdentifierKindMultiSample,
                                                      QuorvaneTools::kStandardSineA4Position));
        auto& samples = static_cast<QX5Lane&>(*sample);
        for (int i = 0; i < kSampleLane.steps; ++i)
            samples.GetSteps().GetStepAt(i)->GetMultiSampleParameter().SetValue(ParameterValue(sine), Object::DIRECT);
        auto& timing = static_cast<TimingLane&>(sequencer->GetTimingLane());
        Set(timing.GetMode(), TimingLane::kTimeMode);
        Set(timing.GetXFadeType(), TimingLane::kXFadeOff);
        for (int i = 0; i < kTimingLane.steps; ++i)
            Set(timing.GetSteps().GetStepAt(i)->GetDurationTime(), kStepBlocks);
        Set(timing.GetSequenceControl().GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
        Set(sample->GetSequenceControl().GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
        Set(sequencer->GetMasterControlObject().GetDurationTime(), kMasterBlocks);
        mSequencer = sequencer;
        mSample = sample;
        mVolume = volume;
        auto* instrument = dynamic_cast<InstrumentTrack*>(mPerformance->GetTracks().GetTrack(kSequencedLayer)->GetTrack());
        ASSERT_NE(instrument, nullptr);
        mSequencedPatch = instrument->GetProgramContainer().GetProgram().GetPatches().GetSlot(0)->GetPatch();
        ASSERT_NE(mSequencedPatch, nullptr);
    }

    // `call` on a control thread while periods run here.
    template <class Response, class Work>
    Response OnEngine(Work&& work)
    {
        Response response;
        OnControlThread([&] { response = work(); });
        return response;
    }
    Msg::GetMasterEQCoeffsResponse ReadMasterEQ()
    {
        return OnEngine<Msg::GetMasterEQCoeffsResponse>(
            [this] { return Call(*mService, &ProductServiceImpl::GetMasterEQCoeffs, {}); });
    }
    Msg::GetPatchSequencerLaneStatusResponse ReadLanes(int layer, bool findNewest)
    {
        Msg::GetPatchSequencerLaneStatusRequest request;
        request.set_layer_index(layer);
        request.set_find_newest(findNewest);
        return OnEngine<Msg::GetPatchSequencerLaneStatusResponse>(
            [&] { return Call(*mService, &ProductServiceImpl::GetPatchSequencerLaneStatus, request); });
    }

    // ReadLanes, holding the engine still from the moment the read ran on
    // the sub-rate side: no period runs after it until the next Run, so the
    // notes' states read here afterwards are the ones the read saw. A read
    // that could not be held so (another transaction ran first) is made
    // again.
    Msg::GetPatchSequencerLaneStatusResponse ReadLanesAndHold(int layer, bool findNewest)
    {
        Msg::GetPatchSequencerLaneStatusRequest request;
        request.set_layer_index(layer);
        request.set_find_newest(findNewest);
        SubrateTransactionFifo& fifo = mContext->GetSubrateTransactionFifo();
        for (int attempt = 0; attempt < 20; ++attempt) {
            Msg::GetPatchSequencerLaneStatusResponse response;
            std::atomic<bool> done{false};
            std::thread client([&] {
                Context::ScopedInstall install(mContext.get());
                response = Call(*mService, &ProductServiceImpl::GetPatchSequencerLaneStatus, request);
                done.store(true, std::memory_order_release);
            });
            bool held = false;
            while (!done.load(std::memory_order_acquire)) {
                // The client queues its read without a period; a period runs
                // only then (or when the client waits for something else).
                for (int wait = 0; wait < 2000 && fifo.GetQueuedCount() == 0 && !done.load(std::memory_order_acquire);
                     ++wait)
                    ::usleep(100);
                const bool queued = fifo.GetQueuedCount() > 0;
                RunPeriodsOnly(1);
                held = false;
                if (!queued)
                    continue;
                // The queued transaction ran: the answer follows without a
                // period when it was the read.
                for (int wait = 0; wait < 2000 && !done.load(std::memory_order_acquire); ++wait)
                    ::usleep(100);
                held = done.load(std::memory_order_acquire);
            }
            client.join();
            if (held)
                return response;
        }
        ADD_FAILURE() << "the read could not be held";
        return {};
    }

    // The active notes of the sequenced layer's patch, oldest first.
    std::vector<const WaveSequencerSubRateParams*> PlayingNotes() const
    {
        std::vector<const WaveSequencerSubRateParams*> notes;
        const WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPool::Find(*mContext);
        if (pool == nullptr)
            return notes;
        using List = WaveSequencerSubRateParamsPool::RecordList;
        for (int slot = 0; slot < WaveSequencerSubRateParamsPool::kSlotCount; ++slot) {
            for (const WaveSequencerSubRateParams* note = pool->GetSlotList(slot).GetFirst(); note != nullptr;
                 note = List::GetNext(note)) {
                if (note->IsActive() && note->GetFirstVoice() != nullptr &&
                    note->GetFirstVoice()->GetPatch() == mSequencedPatch)
                    notes.push_back(note);
            }
        }
        return notes;
    }

    // Runs periods until the sequenced layer has `count` active notes.
    void RunUntilPlaying(std::size_t count)
    {
        for (int period = 0; period < 2000 && PlayingNotes().size() != count; ++period)
            Run(1);
        ASSERT_EQ(PlayingNotes().size(), count);
    }

    ProductHardware mProduct;
    std::unique_ptr<Server> mServer;
    std::unique_ptr<ProductServiceImpl> mService;
    QX5WaveSequencer* mSequencer = nullptr;
    RhythmicStepGeneratorLaneBase* mSample = nullptr;
    RhythmicStepGeneratorLaneBase* mVolume = nullptr;
    VoicePatch* mSequencedPatch = nullptr;
};

void ExpectPositions(const Msg::GetPatchSequencerLaneStatusResponse_LaneStatus& lane, const LaneSetting& setting)
{
    EXPECT_EQ(lane.num_steps(), setting.steps);
    EXPECT_EQ(lane.start_step(), setting.start);
    EXPECT_EQ(lane.end_step(), setting.end);
    EXPECT_EQ(lane.loop_start_step(), setting.loopStart);
    EXPECT_EQ(lane.loop_end_step(), setting.loopEnd);
}

void ExpectLane(const Msg::GetPatchSequencerLaneStatusResponse_LaneStatus& lane, const LaneSetting& setting)
{
    ExpectPositions(lane, setting);
    // No voice plays the sequence.
    EXPECT_EQ(lane.current_step(), -1);
    EXPECT_EQ(lane.current_seq_control_step(), -1);
}

void ExpectEmptyLane(const Msg::GetPatchSequencerLaneStatusResponse_LaneStatus& lane)
{
    EXPECT_EQ(lane.num_steps(), 0);
    for (int step : {lane.current_step(), lane.start_step(), lane.end_step(), lane.loop_start_step(),
                     lane.loop_end_step(), lane.current_seq_control_step()})
        EXPECT_EQ(step, -1);
}

TEST_F(Tessal8ProductServiceHostTest, TheMasterEQReadOutAnswersTheSoundingMasterEQAndFollowsItsChanges)
{
    // Band 1 off; band 2 +6 dB at 1 kHz; band 3 -3 dB at 4 kHz; band 4 a
    // high cut at 8 kHz.
    Edit([&] {
        SetBand(0, false, 1, 80, 10, 0);
        SetBand(1, true, 0, 1000, 10, 60);
        SetBand(2, true, 0, 4000, 20, -30);
        SetBand(3, true, 2, 8000, 10, 0);
    });

    // The read-out is a transaction of the sub-rate fifo: while no period
    // runs the call waits.
    Msg::GetMasterEQCoeffsResponse first;
    std::atomic<bool> answered{false};
    std::thread client([&] {
        Context::ScopedInstall install(mContext.get());
        first = Call(*mService, &ProductServiceImpl::GetMasterEQCoeffs, {});
        answered.store(true, std::memory_order_release);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered.load(std::memory_order_acquire));
    while (!answered.load(std::memory_order_acquire))
        RunPeriodsOnly(1);
    client.join();

    ASSERT_EQ(first.result(), RESULT_OK);
    ASSERT_EQ(first.band_size(), 4);
    // A band that is off is the pass-through section.
    EXPECT_EQ(first.band(0).b0(), 1.0f);
    EXPECT_EQ(first.band(0).b1(), 0.0f);
    EXPECT_EQ(first.band(0).b2(), 0.0f);
    EXPECT_EQ(first.band(0).a1(), 0.0f);
    EXPECT_EQ(first.band(0).a2(), 0.0f);
    // The peaking bands have their gain at their frequency and none far off.
    EXPECT_NEAR(Magnitude(first.band(1), 1000.0), FromDecibels(6.0), 1e-3);
    EXPECT_NEAR(Magnitude(first.band(1), 0.0), 1.0, 1e-3);
    EXPECT_NEAR(Magnitude(first.band(2), 4000.0), FromDecibels(-3.0), 1e-3);
    EXPECT_NEAR(Magnitude(first.band(2), 0.0), 1.0, 1e-3);
    // The cut is a Butterworth low-pass: -3 dB at its frequency.
    EXPECT_NEAR(Magnitude(first.band(3), 8000.0), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(Magnitude(first.band(3), 0.0), 1.0, 1e-3);
    EXPECT_LT(Magnitude(first.band(3), 20000.0), 0.1);

    // Changed values read back changed.
    Edit([&] {
        SetBand(0, true, 0, 200, 10, 90);
        SetBand(1, true, 0, 2000, 10, -90);
        SetBand(2, false, 0, 4000, 20, -30);
    });
    const Msg::GetMasterEQCoeffsResponse changed = ReadMasterEQ();
    ASSERT_EQ(changed.result(), RESULT_OK);
    ASSERT_EQ(changed.band_size(), 4);
    EXPECT_NEAR(Magnitude(changed.band(0), 200.0), FromDecibels(9.0), 1e-3);
    EXPECT_NEAR(Magnitude(changed.band(1), 2000.0), FromDecibels(-9.0), 1e-3);
    EXPECT_NEAR(Magnitude(changed.band(1), 0.0), 1.0, 1e-3);
    EXPECT_EQ(changed.band(2).b0(), 1.0f);
    EXPECT_EQ(changed.band(2).a1(), 0.0f);
    EXPECT_EQ(changed.band(3).SerializeAsString(), first.band(3).SerializeAsString());

    // Nothing sounding: four pass-through sections.
    OnControlThread([this] {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        mSst->ShutdownPerformances();
    });
    OnControlThread([this] { mSst->DeactivateAllPerformances(); });
    RunUntil([this] { return mSst->GetCurrentPerformance() == nullptr; }, 2000);
    ASSERT_EQ(mSst->GetCurrentPerformance(), nullptr);
    const Msg::GetMasterEQCoeffsResponse silent = ReadMasterEQ();
    EXPECT_EQ(silent.result(), RESULT_OK);
    ASSERT_EQ(silent.band_size(), 4);
    for (const auto& band : silent.band()) {
        EXPECT_EQ(band.b0(), 1.0f);
        EXPECT_EQ(band.b1(), 0.0f);
        EXPECT_EQ(band.a2(), 0.0f);
    }
}

TEST_F(Tessal8ProductServiceHostTest, LaneStatusReportsTheWaveSequenceOfALayerAsItsPatchHoldsIt)
{
    for (bool findNewest : {true, false}) {
        SCOPED_TRACE(findNewest);
        const Msg::GetPatchSequencerLaneStatusResponse status = ReadLanes(kSequencedLayer, findNewest);
        ASSERT_EQ(status.result(), RESULT_OK);
        ASSERT_EQ(status.value_lane_status_size(), 6);
        // The value lanes in lane order (their slots), whatever order the
        // sequencer processes them in.
        ExpectLane(status.value_lane_status(mSample->GetStateIndex()), kSampleLane);
        ExpectLane(status.value_lane_status(mVolume->GetStateIndex()), kVolumeLane);
        ExpectLane(status.master_lane_status(), kMasterLane);
        ExpectLane(status.timing_lane_status(), kTimingLane);
        EXPECT_EQ(status.master_duration_percent_complete(), 0.0f);
    }

    // A layer whose program plays no wave sequence: found, every lane empty.
    const Msg::GetPatchSequencerLaneStatusResponse plain = ReadLanes(0, true);
    EXPECT_EQ(plain.result(), RESULT_OK);
    ASSERT_EQ(plain.value_lane_status_size(), 6);
    for (const auto& lane : plain.value_lane_status())
        ExpectEmptyLane(lane);
    ExpectEmptyLane(plain.master_lane_status());
    ExpectEmptyLane(plain.timing_lane_status());

    // Layers outside the four-layer performance: no object, no lanes.
    for (int layer : {4, 9, -1}) {
        SCOPED_TRACE(layer);
        const Msg::GetPatchSequencerLaneStatusResponse outside = ReadLanes(layer, true);
        EXPECT_EQ(outside.result(), RESULT_NO_OBJECT);
        EXPECT_EQ(outside.value_lane_status_size(), 0);
        EXPECT_FALSE(outside.has_master_lane_status());
        EXPECT_FALSE(outside.has_timing_lane_status());
    }

    // The animation values carry the same lanes per requested layer.
    Msg::GetAnimationValuesRequest animation;
    animation.add_layer_index(kSequencedLayer);
    animation.add_layer_index(9);
    const Msg::GetAnimationValuesResponse values = OnEngine<Msg::GetAnimationValuesResponse>(
        [&] { return Call(*mService, &ProductServiceImpl::GetAnimationValues, animation); });
    EXPECT_EQ(values.result(), RESULT_OK);
    ASSERT_EQ(values.layer_values_size(), 2);
    EXPECT_EQ(values.layer_values(0).sequence_status().result(), RESULT_OK);
    ExpectLane(values.layer_values(0).sequence_status().timing_lane_status(), kTimingLane);
    EXPECT_EQ(values.layer_values(1).sequence_status().result(), RESULT_NO_OBJECT);
    EXPECT_EQ(values.layer_values(1).sequence_status().value_lane_status_size(), 0);

    // Moved positions read back moved.
    constexpr LaneSetting kMovedTiming{kTimingLane.steps, 1, 3, 2, 2};
    Edit([&] { Apply(mSequencer->GetTimingLane().GetSequenceControl(), kMovedTiming); });
    ExpectLane(ReadLanes(kSequencedLayer, true).timing_lane_status(), kMovedTiming);
}

// A read of a playing note's lanes: the current steps its state holds (no
// lane is randomized, so each value lane and the master play their records'
// steps; the timing lane plays the step it last made current), the lanes'
// positions as set, and the part of the master duration that has run.
void ExpectNote(const Msg::GetPatchSequencerLaneStatusResponse& status, const WaveSequencerSubRateParams& note,
                int sampleRecord, int volumeRecord)
{
    using Params = RhythmicStepGeneratorSubRateParams;
    ASSERT_EQ(status.result(), RESULT_OK);
    ASSERT_EQ(status.value_lane_status_size(), 6);
    const auto& timing = status.timing_lane_status();
    ExpectPositions(timing, kTimingLane);
    EXPECT_EQ(timing.current_step(), note.timing.soundingStep);
    EXPECT_EQ(timing.current_seq_control_step(), note.records[Params::kTimingRecord].step);
    const auto& master = status.master_lane_status();
    ExpectPositions(master, kMasterLane);
    EXPECT_EQ(master.current_step(), note.records[Params::kMasterRecord].step);
    EXPECT_EQ(master.current_seq_control_step(), note.records[Params::kMasterRecord].step);
    const auto& sample = status.value_lane_status(sampleRecord);
    ExpectPositions(sample, kSampleLane);
    EXPECT_EQ(sample.current_step(), note.records[sampleRecord].step);
    EXPECT_EQ(sample.current_seq_control_step(), note.records[sampleRecord].step);
    const auto& volume = status.value_lane_status(volumeRecord);
    ExpectPositions(volume, kVolumeLane);
    EXPECT_EQ(volume.current_step(), note.records[volumeRecord].step);
    EXPECT_EQ(volume.current_seq_control_step(), note.records[volumeRecord].step);
    EXPECT_EQ(status.master_duration_percent_complete(),
              static_cast<float>(1.0 - note.timing.masterCountdown / note.timing.masterLength));
}

// While a note plays the layer's wave sequence the lanes are that note's:
// the current steps move on step by step and the master duration's part
// rises from 0 towards 1; once the note's voices have ended the lanes are
// the settings again, without current steps.
TEST_F(Tessal8ProductServiceHostTest, LaneStatusFollowsThePlayingNoteUntilItsVoicesEnd)
{
    const int sampleRecord = mSample->GetStateIndex();
    const int volumeRecord = mVolume->GetStateIndex();
    Send(0x90, 60, 100);
    RunUntilPlaying(1);

    // Per read: the timing lane's current step and how many step changes
    // the note had made by then.
    std::vector<std::pair<int, int>> timingSteps;
    float complete = 0.0f;
    for (int read = 0; read < 6; ++read) {
        SCOPED_TRACE(read);
        for (bool findNewest : {true, false}) {
            const Msg::GetPatchSequencerLaneStatusResponse status = ReadLanesAndHold(kSequencedLayer, findNewest);
            const std::vector<const WaveSequencerSubRateParams*> notes = PlayingNotes();
            ASSERT_EQ(notes.size(), 1u);
            ExpectNote(status, *notes.front(), sampleRecord, volumeRecord);
            if (findNewest) {
                timingSteps.emplace_back(status.timing_lane_status().current_step(),
                                         notes.front()->timing.stepCounter);
                EXPECT_GT(status.master_duration_percent_complete(), complete);
                EXPECT_LT(status.master_duration_percent_complete(), 1.0f);
                complete = status.master_duration_percent_complete();
            }
        }
        Run(kStepBlocks);
    }
    // The note moves on between the reads, into the loop over steps 1 to 3:
    // a step or two further is another step, three further the same one.
    for (std::size_t i = 1; i < timingSteps.size(); ++i) {
        SCOPED_TRACE(i);
        const int changes = timingSteps[i].second - timingSteps[i - 1].second;
        EXPECT_GT(changes, 0);
        EXPECT_GE(timingSteps[i].first, kTimingLane.loopStart);
        EXPECT_LE(timingSteps[i].first, kTimingLane.loopEnd);
        if (timingSteps[i - 1].first >= kTimingLane.loopStart) {
            EXPECT_EQ(timingSteps[i].first != timingSteps[i - 1].first, changes % 3 != 0);
        }
    }

    Send(0x80, 60, 0);
    for (int period = 0; period < 20000 && !PlayingNotes().empty(); ++period)
        RunPeriodsOnly(1);
    ASSERT_TRUE(PlayingNotes().empty());
    Run(1);
    for (bool findNewest : {true, false}) {
        SCOPED_TRACE(findNewest);
        const Msg::GetPatchSequencerLaneStatusResponse status = ReadLanes(kSequencedLayer, findNewest);
        ASSERT_EQ(status.result(), RESULT_OK);
        ExpectLane(status.value_lane_status(sampleRecord), kSampleLane);
        ExpectLane(status.value_lane_status(volumeRecord), kVolumeLane);
        ExpectLane(status.master_lane_status(), kMasterLane);
        ExpectLane(status.timing_lane_status(), kTimingLane);
        EXPECT_EQ(status.master_duration_percent_complete(), 0.0f);
    }
}

// Two notes started a step and a half apart: `find_newest` true reads the
// later note, false the earlier one, each with its own steps and with the
// earlier note further through its master duration.
TEST_F(Tessal8ProductServiceHostTest, LaneStatusReadsTheNewestOrTheEarliestNote)
{
    const int sampleRecord = mSample->GetStateIndex();
    const int volumeRecord = mVolume->GetStateIndex();
    Send(0x90, 60, 100);
    RunUntilPlaying(1);
    RunPeriodsOnly(kStepBlocks * 3 / 2);
    Send(0x90, 64, 100);
    RunUntilPlaying(2);

    for (int read = 0; read < 4; ++read) {
        SCOPED_TRACE(read);
        const Msg::GetPatchSequencerLaneStatusResponse newest = ReadLanesAndHold(kSequencedLayer, true);
        std::vector<const WaveSequencerSubRateParams*> notes = PlayingNotes();
        ASSERT_EQ(notes.size(), 2u);
        ExpectNote(newest, *notes.back(), sampleRecord, volumeRecord);
        // The earlier note, at the same moment, is elsewhere.
        EXPECT_NE(newest.timing_lane_status().current_step(), notes.front()->timing.soundingStep);
        EXPECT_LT(newest.master_duration_percent_complete(),
                  static_cast<float>(1.0 - notes.front()->timing.masterCountdown / notes.front()->timing.masterLength));

        const Msg::GetPatchSequencerLaneStatusResponse oldest = ReadLanesAndHold(kSequencedLayer, false);
        notes = PlayingNotes();
        ASSERT_EQ(notes.size(), 2u);
        ExpectNote(oldest, *notes.front(), sampleRecord, volumeRecord);
        EXPECT_NE(oldest.timing_lane_status().current_step(), notes.back()->timing.soundingStep);
        EXPECT_GT(oldest.master_duration_percent_complete(), newest.master_duration_percent_complete());
        Run(kStepBlocks / 2);
    }
    Send(0x80, 60, 0);
    Send(0x80, 64, 0);
}

} // namespace
} // namespace Quorvane::Tessal8
