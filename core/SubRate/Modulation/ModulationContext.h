#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

class FilteredModulationSourceParameterDescriptor;
class ModulationMatrix;
class ModulationSource;
class ModulationSourceParameterDescriptor;
class ModulationTargetParameterDescriptor;
class ParameterDescriptor;
class ServerObject;

// Answers which source a source id stands for at one place of the object
// tree. Each performance, track, program, program patch and voice-modulator
// set owns one; a context that does not answer an id hands it to its
// fallback (parent) context. It holds the owner's modulation matrix (owned
// by the owner; the context only points at it), the all-sources
// descriptor, the target descriptor and five filtered source descriptors
// (filter 0..4: "Off", "EG", "LFO", "KeyTrack", "Other").
//
// Building a context creates the process-wide sources and the channel set,
// so the audio side never creates them.
//
// Threads. FindModulationSource and the lookup (GetModulationSource) run on
// the audio side too: they take no lock, allocate nothing, make no system
// call. Everything else is control side, with the object-tree write lock
// held.
class ModulationContext {
public:
    static constexpr int kFilterCount = 5;

    // The two names (static texts; not copied) are the descriptors' names,
    // "Modulation Source Track" / "Modulation Target Track" and so on; the
    // filtered descriptors add " Off", " EG", " LFO", " KeyTrack" and
    // " Other" to the source name.
    ModulationContext(ModulationContext* fallback, const char* sourceDescriptorName,
                      const char* targetDescriptorName);
    virtual ~ModulationContext();
    ModulationContext(const ModulationContext&) = delete;
    ModulationContext& operator=(const ModulationContext&) = delete;

    // The tree object that owns the context; default none.
    virtual ServerObject* GetOwnerObject() const;
    // True for a voice-modulator set's context; default false.
    virtual bool IsVoiceContext() const;
    // The largest id the context's descriptors offer; default 958.
    virtual int GetLastSourceId() const;
    // This context's own source for `id` (no fallback); default none.
    // Audio side too.
    virtual ModulationSource* FindModulationSource(int id) const;

    ModulationContext* GetFallbackContext() const { return mFallback.load(std::memory_order_acquire); }
    // Replaces the fallback on the sub-rate side (through the sub-rate
    // transaction fifo of the calling thread's engine context, waiting for
    // it; at once without a context), then moves the six source
    // descriptors' listener registrations from the old fallback's
    // all-sources descriptor to the new one's, and refreshes the
    // descriptors' listeners.
    void SetFallbackContext(ModulationContext* fallback);

    ModulationMatrix* GetModulationMatrix() const { return mMatrix; }
    void SetModulationMatrix(ModulationMatrix* matrix) { mMatrix = matrix; }

    ModulationSourceParameterDescriptor& GetSourceDescriptor() { return *mSourceDescriptor; }
    ModulationTargetParameterDescriptor& GetTargetDescriptor() { return *mTargetDescriptor; }
    // Filter 0..4 (clamped).
    FilteredModulationSourceParameterDescriptor& GetFilteredSourceDescriptor(int filterIndex);
    // The descriptor a selector with `filterIndex` uses: -1 the all-sources
    // descriptor, 0..4 a filtered one.
    ParameterDescriptor* GetSelectorDescriptor(int filterIndex);

    // Tells the listeners of the all-sources descriptor and of the five
    // filtered ones that the sources changed: selectors re-resolve their
    // ids and source lists refresh. The modulator owners call it when
    // modulators are added, removed or retyped.
    void UpdateSourceDescriptors();

private:
    std::atomic<ModulationContext*> mFallback;
    ModulationMatrix* mMatrix = nullptr;
    std::unique_ptr<ModulationSourceParameterDescriptor> mSourceDescriptor;
    std::unique_ptr<ModulationTargetParameterDescriptor> mTargetDescriptor;
    std::array<std::unique_ptr<FilteredModulationSourceParameterDescriptor>, kFilterCount> mFiltered;
};

// The source `id` stands for at `context` (which may be null): 5..255 the
// channel set's entry (none for 4); 0, 1, 2, 3 and 309 the process-wide
// singletons; any other id the first context of the chain from `context`
// through the fallbacks that answers it. Null when none does. Audio side:
// no lock, no allocation (the channel set and singletons exist once a
// context was built; before that they are created here, control side
// only).
ModulationSource* GetModulationSource(const ModulationContext* context, int id);

} // namespace Quorvane
