#pragma once

#include "Database/SampleBankManagerLibraryBanks.h"
#include "Database/SoundLibraryServices.h"

namespace Quorvane {

class Context;
class SoundLibrary;

// The engine layer's entries of the sound library's services: the banks of
// the sample-bank manager, the "Engine BG Task" queue of the context's
// engine (the task runs at once while that thread does not) and the
// sounding tracks (the context's SoundingPcmUsers, when it has one). An
// engine context component: it installs them on construction and takes them
// out again when it goes, keeping the other entries as they are.
class EngineSoundLibraryServices final : public SoundLibraryBackgroundTasks, public SoundLibrarySoundingTracks {
public:
    EngineSoundLibraryServices(Context& context, SoundLibrary& library);
    ~EngineSoundLibraryServices() override;
    EngineSoundLibraryServices(const EngineSoundLibraryServices&) = delete;
    EngineSoundLibraryServices& operator=(const EngineSoundLibraryServices&) = delete;

    void PostBackgroundTask(std::function<void()> task) override;
    void DeactivatePcmAndReactivate() override;

private:
    Context& mContext;
    SoundLibrary& mLibrary;
    SampleBankManagerLibraryBanks mBanks;
};

} // namespace Quorvane
