#pragma once

#include <cstdint>
#include <string>

#include "Engine/Context/Float4.h"
#include "Parameter/ModulationValuePair.h"

namespace Quorvane {

class ModulationSourceData;
class ModulationSourceSelector;
class ServerObject;

// A source of modulation values that modulations, triggers and the
// modulation matrix refer to by source id, named for display. Sources are
// long-lived objects (process-wide singletons, members of modulator slots
// and macros) and are not copied.
//
// Threads. GetValue, GetValuePair, IsAvailable and HasOutput run on the
// audio side ("Main Audio", "Synthesis"): no lock, no allocation, no system
// call. Everything else runs on the control side; AttachSelector and
// DetachSelector only with the object-tree write lock held.
class ModulationSource {
public:
    // What GetCategory answers; the filtered source descriptors select by it.
    enum Category : int {
        CATEGORY_OFF = 0,
        CATEGORY_EG = 1,
        CATEGORY_LFO = 2,
        CATEGORY_KEY_TRACK = 3,
        CATEGORY_OTHER = 4,
    };
    static constexpr int kCategoryCount = 5;

    // What a source is, for readers that read the common ones without a
    // virtual call. A source of any kind but kVirtual and kVoiceModulator is
    // never of category Off, has output 0 only and answers its GetValue
    // exactly as the fast read does: the modulation layer's channel sources
    // (the set ChannelModulationSources) and macros (MacroModulationSource)
    // only. kVoiceModulator is a voice modulator slot
    // (DynamicVoiceModulator), whose ReadOutput answers what GetCategory and
    // GetValue together answer.
    enum class Kind : std::uint8_t {
        kVirtual,
        kMacro,
        kUnipolarController,
        kBipolarController,
        kNoteNumber,
        kVelocity,
        kExpVelocity,  // next to kVelocity: both are read from lanes derived alike
        kReleaseVelocity,
        kOtherChannel,
        kVoiceModulator,
    };

    // `name` is not copied: the text must outlive the source.
    explicit ModulationSource(const char* name, Kind kind = Kind::kVirtual) : mName(name), mKind(kind) {}
    virtual ~ModulationSource() = default;

    ModulationSource(const ModulationSource&) = delete;
    ModulationSource& operator=(const ModulationSource&) = delete;

    // The stored name.
    const char* GetName() const { return mName; }
    Kind GetKind() const { return mKind; }

    // Four lanes of output `outputIndex` (0..3) for the data. Default zeros.
    virtual Float4 GetValue(const ModulationSourceData& data, int outputIndex) const;
    // The value and a second vector; default (GetValue, zeros). Modulator
    // slots hand out their outputs' companion vectors here.
    virtual ModulationValuePair GetValuePair(const ModulationSourceData& data, int outputIndex) const;
    // Default true.
    virtual bool IsAvailable(const ModulationSourceData& data) const;
    // Default: output 0 only.
    virtual bool HasOutput(int outputIndex) const;
    // The text shown for source id `sourceId`; default the stored name.
    virtual std::string GetName(int sourceId) const;
    // Default CATEGORY_OTHER.
    virtual int GetCategory() const;
    // The tree object behind the source; default none.
    virtual ServerObject* GetSourceObject() const;
    // A selector that caches this source announces itself, and leaves again
    // before it changes source or goes. Default: nothing.
    virtual void AttachSelector(ModulationSourceSelector& selector);
    virtual void DetachSelector(ModulationSourceSelector& selector);
    // A built-in modulation starts or stops using the source. Default:
    // nothing.
    virtual void IncrementUsedAsBuiltInModulation();
    virtual void DecrementUsedAsBuiltInModulation();

private:
    const char* mName;
    const Kind mKind;
};

} // namespace Quorvane
