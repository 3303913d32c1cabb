/*
 * Supplies the common base of the models: it raises the step interval to at least 1 and prefers
 * the model's own context to the inherited lookup.
 */
#include "SubRate/Components/Modulator/ModulatorBase.h"

namespace Quorvane {

ModulatorBase::ModulatorBase(const char* typeName, ModulationContext* context, int stepInterval)
    : ServerObject(typeName), mSourceContext(context), mStepInterval(stepInterval < 1 ? 1 : stepInterval)
{
}

ModulationContext* ModulatorBase::GetModulationContext()
{
    return mSourceContext ? mSourceContext : ServerObject::GetModulationContext();
}

} // namespace Quorvane
