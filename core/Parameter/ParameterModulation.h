#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Parameter/ModulationSourceData.h"
#include "Parameter/ModulationValuePair.h"
#include "Storage/ServerObject.h"

namespace ZarnProtocolMessage {
class Modulation;
}

namespace Quorvane {

class ParameterBase;

// A modulation acting on a parameter, as the parameter sees its children.
//
// The modulations themselves (sources, intensities, the modulation matrix)
// live in the modulation layer above this one; it derives its modulation
// class from this one and installs a factory with
// SetParameterModulationFactory at start-up. Until a factory is installed,
// parameters make StoredModulation children, which keep the stored form of
// a modulation unchanged, so recalling and storing an object loses none.
class ParameterModulation : public ServerObject {
public:
    explicit ParameterModulation(const char* name) : ServerObject(name) {}

    // This modulation into one stored Modulation message (cleared or new).
    virtual void WriteToMessage(ZarnProtocolMessage::Modulation& message) = 0;
    // Takes source, intensity, intensity modulation source and notes from
    // one stored Modulation message.
    virtual void ReadFromMessage(const ZarnProtocolMessage::Modulation& message) = 0;
    // The parent parameter's descriptor changed: take the intensity
    // descriptor of the new one and recompute the normalised intensity.
    virtual void AttachIntensityDescriptor(ParameterBase& parent) {}
    // An integer parameter has just inserted this modulation: enter it into
    // the modulation matrix of its modulation context.
    virtual void ModulationInserted(ParameterBase& parent) {}

    // ----- Audio side: called during the sub-rate pass and voice
    // processing; they must take no lock, allocate nothing and make no
    // system call. -----

    // This modulation's contribution to `parent` per lane of the source data
    // (a voice vector or a channel's values; may be null), in the parent's
    // normalised units (source value × normalised intensity); zeros while
    // the source is off. Default: zeros.
    virtual Float4 GetModulationValue(ParameterBase& parent, const ModulationSourceData* voices) { return Float4(); }
    // The contribution and the second vector that modulator sources hand
    // out (their outputs' companion vectors, scaled alike), for targets that
    // take both. Default: (GetModulationValue, zeros).
    virtual ModulationValuePair GetModulationValuePair(ParameterBase& parent, const ModulationSourceData* voices)
    {
        return {GetModulationValue(parent, voices), Float4()};
    }
    // Whether the source reports itself available for the data. Default false.
    virtual bool IsSourceAvailable(const ModulationSourceData* voices) { return false; }
    // The selector numbers of the source and of the intensity modulation
    // source; -1 for none (the default).
    virtual int GetSourceSelectorNumber() const { return -1; }
    virtual int GetIntensityModulationSelectorNumber() const { return -1; }

    // The tag by which the modulation layer's sum (SetModulationSumFunction)
    // knows the classes whose contribution it computes inline, without the
    // virtual call; every other class has kVirtualContribution and its
    // GetModulationValue called.
    using ContributionTag = std::uint8_t;
    static constexpr ContributionTag kVirtualContribution = 0;
    ContributionTag GetContributionTag() const { return mContributionTag; }

protected:
    // Set by a constructor only where GetModulationValue is exactly what the
    // sum computes for the tag; a derived class that changes the
    // contribution sets kVirtualContribution back.
    void SetContributionTag(ContributionTag tag) { mContributionTag = tag; }

private:
    ContributionTag mContributionTag = kVirtualContribution;
};

// The sum of a parameter's modulations `children` (all ParameterModulation,
// in child order) for non-null data: bit for bit what adding each one's
// GetModulationValue(parent, &voices) to zeros in child order gives. Audio
// side: no lock, no allocation, no system call.
using ModulationSumFunction = Float4 (*)(ParameterBase& parent, const ServerObject::ChildList& children,
                                         const ModulationSourceData& voices);

// Installs the sum the modulated values use from now on (null: the virtual
// calls one by one). The modulation layer installs its own with its factory,
// at start-up.
void SetModulationSumFunction(ModulationSumFunction sum);
// The installed sum; null when none is.
inline std::atomic<ModulationSumFunction> gInstalledModulationSum{nullptr};
inline ModulationSumFunction GetModulationSumFunction()
{
    return gInstalledModulationSum.load(std::memory_order_acquire);
}

// Makes a new modulation on the heap for `parent`, named `name` (a text that
// outlives it); the parent takes ownership. Null when none can be made.
using ParameterModulationFactory = ParameterModulation* (*)(ParameterBase& parent, const char* name);

// Installs the factory every parameter uses from now on (null: back to
// StoredModulation). Call at start-up, before parameters create children.
void SetParameterModulationFactory(ParameterModulationFactory factory);
ParameterModulationFactory GetParameterModulationFactory();

// The stand-in modulation: it keeps the stored message it was read from and
// writes it back as it was. It has no effect on the parameter's value.
class StoredModulation final : public ParameterModulation {
public:
    explicit StoredModulation(const char* name);
    ~StoredModulation() override;

    void WriteToMessage(ZarnProtocolMessage::Modulation& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::Modulation& message) override;
    // Takes the stored form of another StoredModulation.
    void CopyFrom(Object* source) override;

    static ParameterModulation* Create(ParameterBase& parent, const char* name);

private:
    std::string mStored;  // the serialised message
};

} // namespace Quorvane
