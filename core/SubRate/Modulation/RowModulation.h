#pragma once

#include "Storage/ObjectListener.h"
#include "SubRate/Modulation/ObjectAlias.h"
#include "SubRate/Modulation/Row.h"

namespace Quorvane {

// A row that shows one modulation object: the second child "Modulation" is
// an ObjectAlias of it. The row listens to the modulation; when the
// modulation is deleted the alias is set to 0 and the row removes itself
// from its matrix.
class ModulationMatrix::RowModulation : public ModulationMatrix::Row, public ObjectListener {
public:
    RowModulation(ModulationTargetParameterDescriptor& targetDescriptor, ServerObject* target,
                  ServerObject& modulation, bool editable);
    // Unregisters from the modulation while it still exists.
    ~RowModulation() override;

    // The object registered under the alias's id, or null.
    ServerObject* GetModulationObject() override;
    ObjectAlias& GetAlias() { return mAlias; }

    void ObjectDeleted(Object* object) override;

protected:
    // The modulation's deletion, before the row removes itself.
    virtual void ModulationGone() {}

private:
    ObjectAlias mAlias;
};

} // namespace Quorvane
