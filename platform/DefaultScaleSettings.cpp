#include "platform/DefaultScaleSettings.h"

#include <cstdio>
#include <exception>

#include "Bank/GlobalScaleSettings.h"
#include "Bank/GlobalScaleSlot.h"
#include "Bank/ScaleSettingsRefresh.h"
#include "Bank/ScaleTable.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {

DefaultScaleSettings::DefaultScaleSettings(Context& context)
    : mContext(&context), mTable(ScaleTable::Install(context, &mRecords))
{
    context.GetComponents().Emplace<ScaleSettingsRefresh>().function = [this] { Refresh(); };
    // Where the sounding tracks find the global scale settings once they are
    // connected.
    context.GetComponents().Emplace<GlobalScaleSlot>();
    // The library that exists now and every one made later.
    SoundLibrary::AddListenerWhenCreated(this);
    mListening = true;
}

DefaultScaleSettings::~DefaultScaleSettings()
{
    Disconnect();
}

std::function<void()> DefaultScaleSettings::GetRefreshFunction()
{
    return [this] { Refresh(); };
}

void DefaultScaleSettings::Connect(SystemPreferences& preferences)
{
    if (mSettings != nullptr || mContext == nullptr)
        return;
    ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
    mSettings = std::make_unique<GlobalScaleSettings>(preferences, mTable, *mContext);
}

void DefaultScaleSettings::Disconnect()
{
    if (mListening) {
        // No reload runs once this returns.
        SoundLibrary::RemoveListenerWhenCreated(this);
        if (SoundLibrary* library = SoundLibrary::GetInstanceIfCreated())
            library->RemoveListenerAndWait(this);
        mListening = false;
    }
    if (mContext == nullptr)
        return;
    // The context's refresh may outlive this object: it calls nothing from
    // here on.
    if (auto* refresh = mContext->GetComponent<ScaleSettingsRefresh>())
        refresh->function = nullptr;
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        mSettings.reset();
        // The table stays with the context, and so do its scales; the
        // records go with this object.
        mTable.SetRecords(nullptr);
    }
    mContext = nullptr;
}

void DefaultScaleSettings::Refresh()
{
    if (mSettings != nullptr)
        mSettings->Refresh();
}

void DefaultScaleSettings::DatabaseOpened(SoundLibraryBase*)
{
    if (mContext == nullptr)
        return;
    // The scales made here belong to the context.
    Context::ScopedInstall install(mContext);
    try {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        mTable.Reload();
        Refresh();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: the scales could not be read from the opened sound database: %s\n", e.what());
    }
}

} // namespace Quorvane
