#pragma once

#include <cstdint>
#include <memory>

namespace Quorvane {

class EngineContext;
class Mixer;
class MixerEngineStage;

// The mixer the program runs with: the mixer's engine-context components and
// its stage in the engine's block schedule.
// - Start, once the engine context has its own components and before the
//   engine starts: the effect algorithm manager (also the process's effect
//   algorithm registry), the effect slot manager, the bus buffer set and the
//   Mixer are added to the context, in this order (one already there is
//   kept); the mixer builds "Audio Input Source" once; the mixer fixed-cost
//   budget is set by MixerCostBudget from the registered algorithms and one
//   core's cycle budget (the processor is measured first when it has not
//   been); a MixerEngineStage over the mixer and the schedule's voice output
//   buses becomes the schedule's mixer stage, the other stages kept.
// - Stop, before the context goes: the stage leaves the schedule (unless
//   another mixer stage has taken its place) and is deleted; the components
//   stay with the context and go with it.
// Start while started, and Stop while stopped, do nothing.
//
// Threads: control side; the stage changes take effect between two periods
// (EngineBlockSchedule::SetStages).
class DefaultMixer {
public:
    // `context` outlives the object.
    explicit DefaultMixer(EngineContext& context);
    // Stops.
    ~DefaultMixer();
    DefaultMixer(const DefaultMixer&) = delete;
    DefaultMixer& operator=(const DefaultMixer&) = delete;

    void Start();
    void Stop();

    // Null before Start.
    Mixer* GetMixer() const { return mMixer; }
    // Null outside Start .. Stop.
    MixerEngineStage* GetStage() const { return mStage.get(); }
    // The mixer fixed-cost budget Start set, in cycles per block.
    std::uint64_t GetBudget() const { return mBudget; }

private:
    EngineContext& mContext;
    Mixer* mMixer = nullptr;
    std::unique_ptr<MixerEngineStage> mStage;
    std::uint64_t mBudget = 0;
};

} // namespace Quorvane
