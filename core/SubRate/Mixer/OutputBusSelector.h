#pragma once

#include <array>
#include <atomic>
#include <utility>

#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

// Chooses where a track output or a track send goes: "None", the mixer's
// audio outputs, the performance's buses, then the performance's aux tracks
// other than the selector's own track (descriptor "Output Bus Selector").
// An aux track routes to the mixer channel slot it sounds in, or nowhere
// while it does not sound.
class OutputBusSelector : public MixerSignalSelector {
public:
    static constexpr int kOutputGroup = 1;
    static constexpr int kBusGroup = 2;
    static constexpr int kAuxTrackGroup = 3;
    // The "Type" of an aux track.
    static constexpr int kAuxTrackType = 2;

    // The aux tracks of the performance, as track indices in track-list
    // order (a performance holds at most four tracks).
    class AuxTrackSourceGroup : public SourceGroup {
    public:
        static constexpr int kCapacity = 4;

        explicit AuxTrackSourceGroup(OutputBusSelector& selector) : SourceGroup(1, 0), mSelector(selector) {}

        MixerRouteCode GetRouteCode(const SignalPosition& position) const override;
        std::string GetEntryName(const SignalPosition& position) const override;
        void StoreIdentifier(Identifier& identifier, const SignalPosition& position) const override;
        bool MatchIdentifier(const Identifier& identifier, SignalPosition& position) const override;

        // Lists, in track order, every track whose "Type" is Aux and whose
        // concrete track is not the selector's own; empty without a
        // performance.
        void Rebuild();
        // On the list: the position of the first entry >= first, and the
        // number of entries in [first, first + count).
        std::pair<int, int> FindRange(int first, int count) const;
        // The list position of a track index, or -1.
        int FindPosition(int trackIndex) const;
        // The track index at a list position, or -1.
        int GetTrackIndex(int position) const;

    private:
        OutputBusSelector& mSelector;
        std::array<std::atomic<int>, kCapacity> mTracks{};
    };

    // `parameterName` must outlive the selector; `ownTrack` is the concrete
    // track that owns it (null for none).
    OutputBusSelector(const char* parameterName, MixerPerformance* performance, int mode, Object* ownTrack);
    ~OutputBusSelector() override;

    Object* GetOwnTrack() const { return mOwnTrack; }

    int GetAuxTrackIndex(const SignalPosition& position) const override;
    void TracksAdded(int index, int count) override;
    void TracksRemoved(int index, int count) override;
    void TracksRearranged(const std::vector<int>& oldToNew) override;
    void TrackTypeChanged(int trackIndex) override;
    BusSourceGroup* GetBusSourceGroup() override { return &mBusGroup; }
    int GetBusRouteFlag() const override { return 0; }

private:
    Object* const mOwnTrack;
    OutputSourceGroup mOutputGroup;
    BusSourceGroup mBusGroup;
    AuxTrackSourceGroup mAuxGroup;
};

} // namespace Quorvane
