#pragma once

#include <array>
#include <functional>

namespace ZarnProtocolMessage {
class GetModulatedValuesAndSourcesRequest;
class GetModulatedValuesAndSourcesResponse;
} // namespace ZarnProtocolMessage

namespace Quorvane {
class Context;
}

namespace Quorvane::CommonProduct {

class FrontPanelInterface;

// What the product service asks of the engine, the product and the machine.
// The service keeps the protocol (conditions, locks, the sub-rate fifo, the
// answers); the host reaches the objects. EngineProductServiceHost is the
// instrument's; tests give their own.
//
// Threads: RPC workers. The operations marked "sub-rate side" are called by
// the service inside a transaction of the context's sub-rate fifo, so they
// must neither allocate nor lock nor make a system call; the others run on
// the worker with the lock the service's method holds.
class ProductServiceHost {
public:
    // One lane of a wave sequence; step fields -1 and no steps until the
    // patch fills them.
    struct LaneStatus {
        int numSteps = 0;
        int currentStep = -1;
        int startStep = -1;
        int endStep = -1;
        int loopStartStep = -1;
        int loopEndStep = -1;
        int currentSeqControlStep = -1;
    };
    // The six value lanes, the master lane, the timing lane.
    static constexpr int kValueLaneCount = 6;
    static constexpr int kMasterLane = 6;
    static constexpr int kTimingLane = 7;
    struct SequencerStatus {
        std::array<LaneStatus, 8> lanes{};
        // 0 to 1 of the master lane's duration.
        float masterDurationComplete = 0.0f;
    };

    // The touch-pad physics of the sounding performance, on the message's
    // scale (percent x 0.01).
    struct PhysicsState {
        float positionX = 0.0f;
        float positionY = 0.0f;
        float gravityPointX = 0.0f;
        float gravityPointY = 0.0f;
        float inverseGravityPointStrength = 0.0f;
        bool enabled = false;
    };

    // One biquad section {b0, b1, b2, a1, a2}, the feedback coefficients in
    // their added form.
    using EqBand = std::array<float, 5>;
    static constexpr int kEqBandCount = 4;
    using EqBands = std::array<EqBand, kEqBandCount>;
    static constexpr EqBand kPassThroughBand{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    virtual ~ProductServiceHost() = default;

    // The engine context: its object-tree lock and sub-rate fifo.
    virtual Context& GetContext() = 0;
    // The engine shuts down or has the synthesizer suspended.
    virtual bool IsUnavailable() = 0;
    // The engine has a product object.
    virtual bool HasProduct() = 0;
    // Null without a panel.
    virtual FrontPanelInterface* GetFrontPanel() = 0;
    virtual int GetUserSampleBankMemory() = 0;

    // ----- Activity -----
    // The engine's activity-prevented flag (by request).
    virtual void SetEngineActivityPrevented(bool prevented) = 0;
    // Sub-rate side: the voices of the sounding performances stop.
    virtual void StopSoundingVoices() = 0;

    // ----- Reboot -----
    // Runs `task` on the engine's task queue ("Engine BG Task").
    virtual void PostEngineTask(std::function<void()> task) = 0;
    // Sleeps, resuming after interruptions.
    virtual void Sleep(int milliseconds) = 0;
    virtual void WriteGlobalSettings() = 0;
    virtual void ResetMicroControllers() = 0;
    // Syncs the file systems and restarts the machine.
    virtual void RebootSystem() = 0;

    // ----- The sounding performance (worker, under the method's lock) -----
    virtual bool HasSoundingPerformance() = 0;
    // Whether `layer` names a track of the sounding performance whose
    // program has its patch ("Program|Patches|0|Object").
    virtual bool HasLayerPatch(int layer) = 0;
    // Sub-rate side: the patch of `layer` fills `status` (prepared by the
    // caller); the voice started last with `findNewest`, else the first.
    virtual void ReadSequencerStatus(int layer, bool findNewest, SequencerStatus& status) = 0;
    // The physics of the sounding performance (its running state read on
    // the sub-rate side); false, the state left at 0, while it is not
    // active.
    virtual bool ReadPhysics(PhysicsState& state) = 0;
    // The pad into the sounding performance's physics (nothing while it is
    // not active).
    virtual void SetPhysicsPosition(bool padPressed, float x, float y, float velocityX, float velocityY) = 0;
    // Sub-rate side: the master EQ's four bands of the sounding performance;
    // pass-through sections when nothing sounds or it has no master EQ.
    virtual void ReadMasterEQBands(EqBands& bands) = 0;
    // The object service's modulated values and sources (the server's
    // evaluation; it uses the fifo itself). Nothing added while nothing
    // sounds.
    virtual void GetModulatedValuesAndSources(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                              ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response) = 0;

    // ----- Randomizer (worker, object-tree write lock held) -----
    // The request's scope converted by the product's randomizer, then its
    // RandomizeScope with an empty completion. False when the product has no
    // randomizer.
    virtual bool Randomize(int rpcScope, int scopeIndex, int layerIndex, float knobAmount, float modulationAmount,
                           bool randomizeEffectEnables, float speedAmount) = 0;
};

} // namespace Quorvane::CommonProduct
