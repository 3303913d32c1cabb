/*
 * Plugs the sample banks, the background tasks and the sounding tracks into the sound library's
 * service table, and withdraws them on destruction. Both service calls look up their component in
 * the context when they are made, so each copes with a context that lacks it.
 */
#include "Engine/EngineSoundLibraryServices.h"

#include "Bank/PCM/SoundingPcmUsers.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/Engine.h"

namespace Quorvane {

EngineSoundLibraryServices::EngineSoundLibraryServices(Context& context, SoundLibrary& library)
    : mContext(context), mLibrary(library)
{
    SoundLibraryServices services = mLibrary.GetServices();
    services.banks = &mBanks;
    services.backgroundTasks = this;
    services.soundingTracks = this;
    mLibrary.InstallServices(services);
}

EngineSoundLibraryServices::~EngineSoundLibraryServices()
{
    // The library may have gone before the context.
    if (SoundLibrary::GetInstanceIfCreated() != &mLibrary)
        return;
    SoundLibraryServices services = mLibrary.GetServices();
    // Clear an entry only while it still points here, so one installed later by someone else
    // survives.
    if (services.banks == &mBanks)
        services.banks = nullptr;
    if (services.backgroundTasks == this)
        services.backgroundTasks = nullptr;
    if (services.soundingTracks == this)
        services.soundingTracks = nullptr;
    mLibrary.InstallServices(services);
}

void EngineSoundLibraryServices::PostBackgroundTask(std::function<void()> task)
{
    if (Engine* engine = mContext.GetComponent<Engine>()) {
        engine->PostBackgroundTask(std::move(task));
        return;
    }
    // Without an engine the task runs on the calling thread, before this call returns, with
    // mContext installed for its duration.
    Context::ScopedInstall install(&mContext);
    task();
}

void EngineSoundLibraryServices::DeactivatePcmAndReactivate()
{
    if (SoundingPcmUsers* users = mContext.GetComponent<SoundingPcmUsers>())
        users->DeactivatePcmRunTaskAndReactivate({}, {});
}

} // namespace Quorvane
