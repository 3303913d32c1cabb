#pragma once

#include "SubRate/Modulation/RowModulation.h"

namespace Quorvane {

class Modulation;
class ModulationSourceSelector;

// The editable row of a user's modulation of an int parameter. Besides the
// modulation it listens to the modulation's "Source" and "Intensity Mod
// Source": when either changes, the target selector takes the target
// descriptor of the modulation's owning context.
class ModulationMatrix::RowDynamic : public ModulationMatrix::RowModulation {
public:
    RowDynamic(Modulation& modulation, ParameterBase& target, ModulationContext& context);
    // Unregisters from the selectors while the modulation still exists.
    ~RowDynamic() override;

    void ObjectValueChanged(Object* object) override;
    void ObjectDeleted(Object* object) override;

private:
    void ModulationGone() override;
    void UnregisterSelectors();

    ModulationSourceSelector* mSource;
    ModulationSourceSelector* mIntensityModSource;
};

} // namespace Quorvane
