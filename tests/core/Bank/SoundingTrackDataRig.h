#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Bank/AuxTrack.h"
#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/SstManager.h"
#include "Engine/Context/Context.h"
#include "SubRate/Mixer/Mixer.h"
#include "core/Bank/TrackPerformanceStandIn.h"

namespace Quorvane::Testing {

// An engine context with the mixer (its eight track slots), a
// sounding-track manager without its timer, a mixer budget of `kBudgetTracks`
// track costs, and a performance of the tests' own with one aux and one
// instrument track.
class SoundingTrackDataRig : public testing::Test {
protected:
    static constexpr int kBudgetTracks = 16;
    static constexpr int kAux = 0;
    static constexpr int kInstrument = 1;

    SoundingTrackDataRig()
    {
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER,
                                              std::uint64_t{kBudgetTracks} * SoundingTrackData::kFixedMixerCost);
        performance.AddTracks({TrackType::Aux, TrackType::Instrument});
    }

    AuxTrack& Aux() { return *dynamic_cast<AuxTrack*>(performance.TrackAt(kAux).GetTrack()); }
    InstrumentTrack& Instrument()
    {
        return *dynamic_cast<InstrumentTrack*>(performance.TrackAt(kInstrument).GetTrack());
    }

    // One sub-rate block: the count advances, then every data steps.
    template <class Data>
    void Block(const std::vector<Data*>& data)
    {
        context.GetSubrateBlockCount().Advance();
        for (Data* d : data)
            d->ProcessSubRate();
    }

    Mixer::ChannelAllocator& Slots() { return mixer.GetChannelAllocator(); }
    SystemCost::Budget MixerBudget() { return context.GetSystemCost().GetBudget(FixedCostKind::MIXER); }

    Context context;
    Context::ScopedInstall install{&context};
    Mixer& mixer = Mixer::Install(context);
    SstManager& manager = SstManager::Install(context, SstManager::Options{false});
    TrackPerformanceStandIn performance;
};

} // namespace Quorvane::Testing
