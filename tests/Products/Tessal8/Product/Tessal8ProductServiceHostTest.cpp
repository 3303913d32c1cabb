#include "Products/Tessal8/Product/Tessal8ProductServiceHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <thread>

#include "Database/SoundLibrary.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Modules/Effects/ParametricEQ/EffectParametricEQ.h"
#include "Products/Common/MainLib/ProductServiceImpl.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Products/Tessal8/Product/Tessal8ProductHardware.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"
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

    // Starts the unpaced driver and makes the performance the sounding-track
    // manager's current, active one.
    void StartPerformance()
    {
        mDriver = std::make_unique<UnpacedEngineDriver>(Schedule());
        ASSERT_TRUE(mDriver->Start());
        OnControlThread([this] {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            mSst->ChangeCurrentPerformance(mPerformance.get());
        });
        const auto active = [this] {
            return mSst->GetCurrentPerformance() == mPerformance.get() &&
                   mPerformance->GetState() == SstStateMachine::Active;
        };
        RunUntil(active, 2000);
        ASSERT_TRUE(active());
        Run(4);
    }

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
        mSequencer = sequencer;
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

    ProductHardware mProduct;
    std::unique_ptr<Server> mServer;
    std::unique_ptr<ProductServiceImpl> mService;
    QX5WaveSequencer* mSequencer = nullptr;
};

void ExpectLane(const Msg::GetPatchSequencerLaneStatusResponse_LaneStatus& lane, const LaneSetting& setting)
{
    EXPECT_EQ(lane.num_steps(), setting.steps);
    EXPECT_EQ(lane.start_step(), setting.start);
    EXPECT_EQ(lane.end_step(), setting.end);
    EXPECT_EQ(lane.loop_start_step(), setting.loopStart);
    EXPECT_EQ(lane.loop_end_step(), setting.loopEnd);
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
        // The value lanes in their processing order: find the two set up
        // by their step counts; every other lane is the sequencer's own.
        int sample = -1;
        int volume = -1;
        for (int i = 0; i < status.value_lane_status_size(); ++i) {
            if (status.value_lane_status(i).num_steps() == kSampleLane.steps)
                sample = i;
            else if (status.value_lane_status(i).num_steps() == kVolumeLane.steps)
                volume = i;
        }
        ASSERT_GE(sample, 0);
        ASSERT_GE(volume, 0);
        ExpectLane(status.value_lane_status(sample), kSampleLane);
        ExpectLane(status.value_lane_status(volume), kVolumeLane);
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

} // namespace
} // namespace Quorvane::Tessal8
