/*
 * Keeps the record source and the background queue of an engine context in one component. Install
 * fills it, and the lookups read it again on every call, so a later Install takes effect at once.
 */
#include "Bank/ProgramChangeRecords.h"

#include "Engine/Context/Context.h"
#include "Engine/Engine.h"

namespace Quorvane {

ProgramChangeServices& ProgramChangeServices::Install(Context& context, ProgramChangeRecords* records,
                                                      BackgroundPoster poster)
{
    if (ProgramChangeServices* services = context.GetComponent<ProgramChangeServices>()) {
        // Changed in place, so references returned by an earlier Install stay valid.
        services->mRecords = records;
        services->mPoster = std::move(poster);
        return *services;
    }
    return context.GetComponents().Emplace<ProgramChangeServices>(records, std::move(poster));
}

ProgramChangeRecords* ProgramChangeServices::GetRecords(const Context& context)
{
    const ProgramChangeServices* services = context.GetComponent<ProgramChangeServices>();
    return services != nullptr ? services->mRecords : nullptr;
}

void ProgramChangeServices::PostBackgroundTask(Context& context, Task task)
{
    // Calling an empty std::function would throw, so it is dropped before it can be queued.
    if (!task)
        return;
    ProgramChangeServices* services = context.GetComponent<ProgramChangeServices>();
    if (services != nullptr && services->mPoster) {
        services->mPoster(std::move(task));
        return;
    }
    if (Engine* engine = context.GetComponent<Engine>()) {
        engine->PostBackgroundTask(std::move(task));
        return;
    }
    // Runs on the caller's thread before this function returns.
    task();
}

} // namespace Quorvane
