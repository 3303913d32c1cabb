#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

class ServerObject;

// The base of objects whose activation needs fixed cost or a free resource
// and may complete some blocks later (program patches, common modulator
// slots).
//
// The activation state, the block stamp and the flag are read and written
// by the sub-rate pass and by the control side; they are relaxed atomics.
class DelayedActivationBase {
public:
    enum ActivationState : std::int32_t {
        OFF = 0,
        // Waiting for resources; looked at again at the stamp.
        WAITING_FOR_RESOURCES = 1,
        RUNNING = 2,
        // Deactivation pending until the stamp's block.
        DEACTIVATION_PENDING = 3,
    };

    DelayedActivationBase() = default;
    virtual ~DelayedActivationBase() = default;
    DelayedActivationBase(const DelayedActivationBase&) = delete;
    DelayedActivationBase& operator=(const DelayedActivationBase&) = delete;

    // The object's own set-up once its resources are granted.
    virtual void OnActivationComplete() = 0;
    // Gives back what the activation holds.
    virtual void Deactivate() = 0;
    // True when a waiting activation may complete now.
    virtual bool IsReadyToActivate() = 0;

    ActivationState GetActivationState() const { return mState.load(std::memory_order_relaxed); }
    void SetActivationState(ActivationState state) { mState.store(state, std::memory_order_relaxed); }
    // The engine block count at which a waiting or pending state is looked
    // at again; compare with the block count by signed difference
    // (IsStampReached).
    std::uint32_t GetActivationStamp() const { return mStamp.load(std::memory_order_relaxed); }
    void SetActivationStamp(std::uint32_t block) { mStamp.store(block, std::memory_order_relaxed); }
    bool IsStampReached(std::uint32_t blockCount) const
    {
        return static_cast<std::int32_t>(blockCount - GetActivationStamp()) >= 0;
    }
    bool GetDeactivateAfterActivation() const { return mDeactivateAfterActivation.load(std::memory_order_relaxed); }
    void SetDeactivateAfterActivation(bool flag) { mDeactivateAfterActivation.store(flag, std::memory_order_relaxed); }

    // Reports a failed activation: an "ERROR: " line with the message, then
    // the object's activation state parameter (`stateParameter`, may be
    // null) is set to 0 without undo. On an engine audio thread both happen
    // later on the "Edit Transaction" thread (nothing printed, locked or
    // allocated on the calling thread; `message` must outlive the report, a
    // static text); elsewhere at once, under the object-tree lock the caller
    // holds. False when the report could not be queued (full ring: try again
    // in a later block).
    static bool ReportActivationFailure(ServerObject* stateParameter, const char* message);

private:
    std::atomic<ActivationState> mState{OFF};
    std::atomic<std::uint32_t> mStamp{0};
    std::atomic<bool> mDeactivateAfterActivation{false};
};

} // namespace Quorvane
