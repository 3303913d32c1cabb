#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// The per-channel sources, ids 4 to 255: one object per process whose
// sources read the channel values of the data they are given (a voice
// vector reads its channel's). Created on first use (the control side: every
// ModulationContext creates it when built) and registered with the shutdown
// registry; its destruction clears the global pointer.
//
// Held in this order: 119 unipolar controller sources (CC 1..119, ids
// 5..123), 119 bipolar ones (ids 124..242), pitch bend, aftertouch, poly
// aftertouch, gate, gate + damper, note-on trigger, note-on trigger +
// damper, note number, velocity, release velocity, exp. velocity, program
// note count and program voice count.
//
// Values (c(x) = x / 128 for x <= 64, else 1 + (x - 127) / 126):
// unipolar CC n: not received, the controller table's unipolar default,
// else c(value) (CC 1, 16, 17: c(high-resolution value)); bipolar CC n: not
// received, the table's bipolar default, else -1 below 1 and (v - 64) / 63;
// pitch bend as stored; aftertouch c(pressure); poly aftertouch c(pressure
// of the lane's note); gate and trigger flags 1 or 0; note number
// (note - 60) / 60; velocity c(v); release velocity 2 c(v); exp. velocity
// the velocity gain table at v; the counts 0.01 × max(count - 1, 0) of the
// channel's held notes and sounding voices. Data without channel values
// reads the defaults (controllers) or zeros.
class ChannelModulationSources final : public DeletedAtShutdown {
public:
    static constexpr int kControllerSourceCount = 119;

    static ChannelModulationSources& GetInstance();
    // Null when not created (audio side: never creates).
    static ChannelModulationSources* Find() { return sInstance.load(std::memory_order_acquire); }

    // The source of a channel id 5..255; null for 4 and for other ids.
    ModulationSource* GetSource(int id) const;

    // The curve c(x) of the table above.
    static float UnipolarCurve(float x) { return x <= 64.0f ? x * (1.0f / 128.0f) : 1.0f + (x - 127.0f) / 126.0f; }

    // Whether `source` is one of this set's sources (none of them is ever of
    // category Off). Audio side.
    bool Owns(const ModulationSource* source) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(source);
        return address >= mBegin && address < mEnd;
    }
    // source.GetValue(data, 0) for one of this set's sources (they have one
    // output), the controllers and the note and velocity sources without a
    // virtual call. Audio side.
    Float4 GetValue(const ModulationSource& source, const ModulationSourceData& data) const;

    class NoteCount;
    class VoiceCount;

    // Deleted by the shutdown registry (or directly); clears the global
    // pointer, so the next GetInstance builds a new set.
    ~ChannelModulationSources() override;

private:
    ChannelModulationSources();

    struct Sources;
    std::unique_ptr<Sources> mSources;
    std::array<ModulationSource*, 256> mById{};
    // The address range of *mSources.
    std::uintptr_t mBegin = 0;
    std::uintptr_t mEnd = 0;

    static std::atomic<ChannelModulationSources*> sInstance;
};

} // namespace Quorvane
