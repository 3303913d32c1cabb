#pragma once

#include "Storage/ObjectListener.h"
#include "SubRate/Modulation/BuiltInModulation.h"

namespace Quorvane {

class ModulationSource;
struct ProgramMacroModifiers;

// A built-in modulation whose intensity also follows one program macro
// modifier (the filter's EG modulation, the pitch's tune LFO modulation).
// With macro x read for the voices (GetMacroValue) and the cached scaled
// intensity a, the magnitude |a| moves toward the intensity descriptor's
// maximum (GetMaximumIntensity) for x > 0 and toward 0 for x < 0, by |x| of
// the way, keeping the sign of a; the intensity modulations then add as for
// any built-in modulation. Without an owner record, or with x = 0, it acts
// as a plain BuiltInModulation.
//
// It keeps the use count of its selected source: while a source is selected
// that source has been told IncrementUsedAsBuiltInModulation once, and it is
// told DecrementUsedAsBuiltInModulation when the selection changes or the
// modulation goes. It listens to the selected source's object (when the
// source has one): when that object has replaced a child (a modulator slot
// that changed its model) and the source no longer offers the selected
// output, "Source" is reset to Off. A replacement that keeps the output
// keeps the selection, so an undoable change of the source's model never
// loses this routing behind the user's back.
//
// Threads: as BuiltInModulation. The listener callbacks and ResetSource run
// on the control side; the value operations on the audio side.
class BuiltInMacroControlledModulation : public BuiltInModulation, public ObjectListener {
public:
    BuiltInMacroControlledModulation(const char* name, ParameterBase* target, ModulationContext* context,
                                     int filterIndex = -1);
    ~BuiltInMacroControlledModulation() override;

    // "Source" := Off (0), not undoable.
    virtual void ResetSource();
    // For the own "Source" selector: the source selected so far is released
    // (use count and listener).
    virtual void SourceAboutToChange(Object* object);
    // For the own "Source" selector: the source now selected is taken (use
    // count and listener).
    virtual void SourceChanged(Object* object);
    // The macro value, -1 .. +1, for the voices of `data`. Audio side.
    virtual float GetMacroValue(const ProgramMacroModifiers& modifiers, const ModulationSourceData& data) const = 0;
    // The descriptor's maximum × its scale: the intensity a macro of +1
    // reaches.
    virtual float GetMaximumIntensity(const ModulationIntensityParameterDescriptor& descriptor) const;

    // The macro rule applied to the cached scaled intensity, plus the
    // intensity modulations' values. Audio side.
    Float4 GetMacroScaledIntensity(ParameterBase* owner, const ModulationSourceData& data);
    // Source value (and pair) × GetMacroScaledIntensity; zeros for Off, an
    // unresolved source or one of category Off. Audio side.
    Float4 GetMacroModulationValue(ParameterBase* owner, const ModulationSourceData& data);
    ModulationValuePair GetMacroModulationValuePair(ParameterBase* owner, const ModulationSourceData& data);

    // ParameterModulation's entries take the macro rule as well.
    Float4 GetModulationValue(ParameterBase& parent, const ModulationSourceData* data) override;
    ModulationValuePair GetModulationValuePair(ParameterBase& parent, const ModulationSourceData* data) override;
    using ModulationBase::GetModulationValue;
    using ModulationBase::GetModulationValuePair;

    // The source whose use count this modulation holds now (null for none).
    ModulationSource* GetUsedSource() const { return mUsedSource; }

    // ----- ObjectListener -----
    void ObjectValueAboutToChange(Object* object) override { SourceAboutToChange(object); }
    void ObjectValueChanged(Object* object) override { SourceChanged(object); }
    void ChildChanged(Object* parent, int index, Object* child) override;
    void ObjectDeleted(Object* object) override;

private:
    void ReleaseSource();
    void TakeSource();

    ModulationSource* mUsedSource = nullptr;
    Object* mListenedObject = nullptr;
};

} // namespace Quorvane
