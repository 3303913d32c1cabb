#pragma once

#include "Storage/ObjectListener.h"
#include "SubRate/Modulation/ObjectAlias.h"
#include "SubRate/Modulation/Row.h"

namespace Quorvane {

class ModulationSourceSelector;

// A read-only row for a source selector of a modulation processor or
// process: its target is the selector, and its second child "Modulation" is
// a plain object whose one child "Source" is an ObjectAlias of the selector.
// When the selector is deleted "Source" is set to 0 and the row removes
// itself from its matrix.
class ModulationMatrix::RowSource : public ModulationMatrix::Row, public ObjectListener {
public:
    RowSource(ModulationTargetParameterDescriptor& targetDescriptor, ModulationSourceSelector& selector);
    // Unregisters from the selector while it still exists.
    ~RowSource() override;

    // The selector, or null once it went.
    ServerObject* GetModulationObject() override;
    ObjectAlias& GetSourceAlias() { return mSource; }

    void ObjectDeleted(Object* object) override;

private:
    ServerObject mModulation;
    ObjectAlias mSource;
};

} // namespace Quorvane
