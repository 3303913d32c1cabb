#include "platform/DefaultScaleSettings.h"

#include "Bank/GlobalScaleSettings.h"
#include "Bank/GlobalScaleSlot.h"
#include "Bank/ScaleSettingsRefresh.h"
#include "Bank/ScaleTable.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {

DefaultScaleSettings::DefaultScaleSettings(Context& context)
    : mContext(&context), mTable(ScaleTable::Install(context, nullptr))
{
    context.GetComponents().Emplace<ScaleSettingsRefresh>().function = [this] { Refresh(); };
    // Where the sounding tracks find the global scale settings once they are
    // connected.
    context.GetComponents().Emplace<GlobalScaleSlot>();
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
    if (mContext == nullptr)
        return;
    // The context's refresh may outlive this object: it calls nothing from
    // here on.
    if (auto* refresh = mContext->GetComponent<ScaleSettingsRefresh>())
        refresh->function = nullptr;
    if (mSettings != nullptr) {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        mSettings.reset();
    }
    mContext = nullptr;
}

void DefaultScaleSettings::Refresh()
{
    if (mSettings != nullptr)
        mSettings->Refresh();
}

} // namespace Quorvane
