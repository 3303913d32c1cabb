#pragma once

#include <type_traits>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Quorvane {

class RhythmicStepGeneratorDurationParameterDescriptor;
class TimingLaneHost;

// How a value-lane slot makes, writes and reads the lane object of one kind.
struct RhythmicStepGeneratorLaneKind {
    using Message = ZarnProtocolMessage::RhythmicStepGeneratorLane;

    // A new lane object (named "Object") with the slot's lane index as its
    // state index and the slot's loop-only flag.
    RhythmicStepGeneratorLaneBase* (*create)(int stateIndex, bool loopOnly) = nullptr;
    // Selects the kind's case of `message` and writes the lane into it.
    void (*write)(RhythmicStepGeneratorLaneBase& lane, Message& message) = nullptr;
    // Reads the lane from its case of `message`, or from the default
    // instance of the kind's message when another case (or none) is set.
    void (*read)(RhythmicStepGeneratorLaneBase& lane, const Message& message) = nullptr;
    // The Gate lane: the gate of the current step in percent for the voice
    // lane (sub-rate side); null for the other kinds.
    int (*getGatePercent)(RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData* voices, int voiceLane,
                          RhythmicStepGeneratorSubRateParams& state) = nullptr;
    // The Sample lane: the first step waits `delay` ticks for the master, so
    // the lane holds its start back by as much (sub-rate side); null for the
    // other kinds.
    void (*onStartDelay)(RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData* voices, int voiceLane,
                         RhythmicStepGeneratorSubRateParams& state, double delay) = nullptr;
};

// How a step generator makes, writes and reads its timing lane and talks to
// it beyond the lane operations.
struct RhythmicStepGeneratorTimingLaneKind {
    using Message = ZarnProtocolMessage::TimingLane;

    // A new timing lane (named "Timing Lane", state index 7).
    RhythmicStepGeneratorLaneBase* (*create)(bool loopOnly) = nullptr;
    void (*write)(RhythmicStepGeneratorLaneBase& lane, Message& message) = nullptr;
    void (*read)(RhythmicStepGeneratorLaneBase& lane, const Message& message) = nullptr;
    // The generator that keeps the lane's time (null: none).
    void (*setHost)(RhythmicStepGeneratorLaneBase& lane, TimingLaneHost* host) = nullptr;
    // Whether "Mode" is Tempo.
    bool (*isTempoMode)(const RhythmicStepGeneratorLaneBase& lane) = nullptr;
    // Every timing step's duration parameters follow the mode.
    void (*applyTimingMode)(RhythmicStepGeneratorLaneBase& lane, bool tempoMode) = nullptr;
    // Every timing step's "Duration Time" takes `descriptor` (the
    // generator's step time). Control side.
    void (*setStepDurationDescriptor)(RhythmicStepGeneratorLaneBase& lane,
                                      const RhythmicStepGeneratorDurationParameterDescriptor& descriptor) = nullptr;
    // Whether the step playing (after the step map) is a "Rest" step
    // (sub-rate side).
    bool (*isRestStep)(RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData* voices, int voiceLane,
                       RhythmicStepGeneratorSubRateParams& state) = nullptr;
    // Whether the step the timing record stands on (after the step map) is
    // a "Rest" step: the step a starting sequence is about to play, before
    // the timing lane has made it current (sub-rate side).
    bool (*isRecordStepRest)(RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData* voices, int voiceLane,
                             RhythmicStepGeneratorSubRateParams& state) = nullptr;
};

// The table of lane kinds the value-lane slots and the step generators
// build from: one entry per lane type 0 .. 11 and one for the timing lane.
// The built-in table is empty: the lane classes enter their entries
// through RegisterRhythmicStepGeneratorLanes (MakeLaneKind gives the usual
// one). A kind without an entry gets a plain lane frame that stores
// nothing of its own; types 0, 1 and 2 use the entry of the volume lane
// (type 7), as the Off slots hold a volume lane.
//
// Control side: SetKind and SetTimingLaneKind replace entries for the
// program's lifetime (tests put their own lanes in); call them before
// slots or generators are built.
class RhythmicStepGeneratorLaneFactory {
public:
    static constexpr int kTypeCount = 12;
    static constexpr int kVolumeType = 7;

    RhythmicStepGeneratorLaneFactory() = delete;

    // The entry used for `type` (the volume lane's for 0 .. 2; an empty
    // entry outside 0 .. 11).
    static RhythmicStepGeneratorLaneKind GetKind(int type);
    static void SetKind(int type, const RhythmicStepGeneratorLaneKind& kind);
    // The built-in (empty) entries again, timing lane included.
    static void ResetKinds();
    // Never null: the kind's lane, else a plain lane frame.
    static RhythmicStepGeneratorLaneBase* CreateLane(int type, int stateIndex, bool loopOnly);

    static const RhythmicStepGeneratorTimingLaneKind& GetTimingLaneKind();
    static void SetTimingLaneKind(const RhythmicStepGeneratorTimingLaneKind& kind);
    // Never null: the timing lane, else a plain lane frame of state index 7.
    static RhythmicStepGeneratorLaneBase* CreateTimingLane(bool loopOnly);
};

// The entry of a lane class `Lane` constructible from (name, state index,
// loop-only), named "Object", or from (state index, loop-only), that stores itself as `KindMessage` (Store / Recall, as
// TypedStorableObjectBase has them) in the case `Case` of the slot message,
// reached through `Mutable` and `Get`.
template <class Lane, class KindMessage, int Case,
          KindMessage* (ZarnProtocolMessage::RhythmicStepGeneratorLane::*Mutable)(),
          const KindMessage& (ZarnProtocolMessage::RhythmicStepGeneratorLane::*Get)() const>
RhythmicStepGeneratorLaneKind MakeLaneKind()
{
    using Message = ZarnProtocolMessage::RhythmicStepGeneratorLane;
    RhythmicStepGeneratorLaneKind kind;
    kind.create = [](int stateIndex, bool loopOnly) -> RhythmicStepGeneratorLaneBase* {
        if constexpr (std::is_constructible_v<Lane, const char*, int, bool>)
            return new Lane("Object", stateIndex, loopOnly);
        else
            return new Lane(stateIndex, loopOnly);
    };
    kind.write = [](RhythmicStepGeneratorLaneBase& lane, Message& message) {
        static_cast<Lane&>(lane).Store(*(message.*Mutable)());
    };
    kind.read = [](RhythmicStepGeneratorLaneBase& lane, const Message& message) {
        static_cast<Lane&>(lane).Recall(message.lane_case() == Case ? (message.*Get)()
                                                                     : KindMessage::default_instance());
    };
    return kind;
}

} // namespace Quorvane
