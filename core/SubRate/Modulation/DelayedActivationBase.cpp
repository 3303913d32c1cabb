/*
 * Reports a failed activation, either directly or, when called on an audio thread, through a
 * queued task that runs the same ReportNow, so both paths print the line first and then clear the
 * parameter.
 */
#include "SubRate/Modulation/DelayedActivationBase.h"

#include <cstdio>

#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

namespace {

void ReportNow(ServerObject* stateParameter, const char* message)
{
    std::fprintf(stderr, "ERROR: %s\n", message != nullptr ? message : "activation failed");
    if (stateParameter != nullptr)
        stateParameter->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
}

} // namespace

bool DelayedActivationBase::ReportActivationFailure(ServerObject* stateParameter, const char* message)
{
    // Without a parameter the global context decides. If that is null too, there is no registry to
    // ask and no queue to post to, so the report runs at once.
    Context* context = stateParameter != nullptr ? &stateParameter->GetContext() : Context::sContext;
    if (context == nullptr || !context->GetAudioThreadRegistry().IsOnAudioThread()) {
        ReportNow(stateParameter, message);
        return true;
    }
    const ObjectId owner = stateParameter != nullptr ? stateParameter->GetID() : kNoObjectId;
    return context->GetSubrateTaskQueue().PostFromAudio(owner,
                                                        [stateParameter, message] { ReportNow(stateParameter, message); });
}

} // namespace Quorvane
