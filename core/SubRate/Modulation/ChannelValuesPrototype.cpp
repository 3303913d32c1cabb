/*
 * Builds the one shared set of default channel values and hands it out. The constructor fills the
 * inherited fields from the descriptor table, publishes the smoothed values and resets the note
 * state. GetDefault finds the instance through an atomic pointer, which the destructor clears
 * again.
 */
#include "SubRate/Modulation/ChannelValuesPrototype.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "Engine/Preferences/ControlChangeDescriptorTable.h"

namespace Quorvane {

namespace {

std::atomic<ChannelValuesPrototype*> sDefault{nullptr};

std::mutex& CreationMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

const ChannelValuesPrototype& ChannelValuesPrototype::GetDefault()
{
    if (ChannelValuesPrototype* prototype = sDefault.load(std::memory_order_acquire))
        return *prototype;
    // Threads that all saw null queue up here; the second look under the lock lets only the first
    // of them create. The relaxed load is enough because the mutex already orders it after an
    // earlier holder's store.
    std::lock_guard<std::mutex> lock(CreationMutex());
    ChannelValuesPrototype* prototype = sDefault.load(std::memory_order_relaxed);
    if (prototype == nullptr) {
        prototype = new ChannelValuesPrototype();
        sDefault.store(prototype, std::memory_order_release);
    }
    return *prototype;
}

ChannelValuesPrototype::ChannelValuesPrototype()
{
    const ControlChangeDescriptorTable& table = ControlChangeDescriptorTable::GetInstance();
    for (int controller = 0; controller < kControllerCount; ++controller) {
        const float normalised = table.GetEntry(controller).unipolarDefault;
        // Rounds to the nearest step, halves upwards: a default of 0.5 gives 63.5 and is stored as
        // 64.
        const auto value = static_cast<std::uint8_t>(std::clamp(std::lround(normalised * 127.0f), 0L, 127L));
        controllerValues[static_cast<std::size_t>(controller)] = value;
        controllerReceived[static_cast<std::size_t>(controller)] = 0;
        // Target and current start equal, so a smoothed lane has no distance left to glide.
        if (const int lane = GetHighResolutionIndex(controller); lane >= 0) {
            SmoothedValue& smoothed = controllerLanes[static_cast<std::size_t>(lane)];
            smoothed.target = value;
            smoothed.coefficient = 1.0f;
            smoothed.current = value;
        }
    }
    pitchBendValue = SmoothedValue{};
    aftertouchValue = SmoothedValue{};
    polyPressure.fill(0);
    PublishSmoothedValues();
    Reset();
}

ChannelValuesPrototype::~ChannelValuesPrototype()
{
    ChannelValuesPrototype* self = this;
    sDefault.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

} // namespace Quorvane
