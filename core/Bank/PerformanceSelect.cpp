#include "Bank/PerformanceSelect.h"

#include <algorithm>
#include <limits>

#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/ServerNoticePublisher.h"
#include "Bank/SstManager.h"
#include "Database/DatabaseObject.h"
#include "Database/DatabaseSelectorParameterDescriptor.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/Preferences/SystemPreferences.h"

namespace Quorvane {

namespace {

constexpr int kPerformanceDataTypes[] = {ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE, 0};

// "Select": a performance record's row id. It shows and stores like the
// database selector of performances, but takes any row id from -1 (nothing
// selected) up, whatever the open database holds: a row without a record
// still selects (its load fails), and nothing is clipped away before the
// sound library has opened its database.
class PerformanceRowIdDescriptor final : public DatabaseSelectorParameterDescriptor {
public:
    PerformanceRowIdDescriptor()
        : DatabaseSelectorParameterDescriptor("Current Performance Selector", kPerformanceDataTypes, false)
    {
    }

    ParameterValue GetMinimumValue() const override
    {
        return ParameterValue(std::int64_t{PerformanceSelect::kNothingSelected});
    }
    ParameterValue GetMaximumValue() const override
    {
        return ParameterValue(std::numeric_limits<std::int64_t>::max());
    }
    void ClipValue(ParameterValue& value) const override
    {
        if (value.GetType() != ParameterValue::INT64)
            value = ParameterValue(std::int64_t{PerformanceSelect::kNothingSelected});
        else if (value.GetAsInt64() < PerformanceSelect::kNothingSelected)
            value.SetInt64(PerformanceSelect::kNothingSelected);
    }
    bool IsValidValue(const ParameterValue& value) const override
    {
        return value.GetType() == ParameterValue::INT64 && value.GetAsInt64() >= PerformanceSelect::kNothingSelected;
    }
    std::string ConvertValueToText(const ParameterValue& value) const override
    {
        if (value.GetType() != ParameterValue::INT64 || value.GetAsInt64() <= 0)
            return "None";
        return DatabaseSelectorParameterDescriptor::ConvertValueToText(value);
    }
};

PerformanceRowIdDescriptor* GetRowIdDescriptor()
{
    // Kept for the life of the process, as the shared selectors are.
    static PerformanceRowIdDescriptor* descriptor = new PerformanceRowIdDescriptor;
    return descriptor;
}

int FindChildIndex(ServerObject& parent, const Object* child)
{
    if (child == nullptr)
        return -1;
    const int count = parent.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (parent.GetChildObject(i) == child)
            return i;
    }
    return -1;
}

} // namespace

PerformanceSelect::PerformanceSelect(const char* name) : ServerObject(name)
{
    AddParameter(&mSelect, kSelectName, GetRowIdDescriptor(), ParameterValue(std::int64_t{kNothingSelected}));
    DatabaseObjectLibrary::Register(this);
}

PerformanceSelect::~PerformanceSelect()
{
    Stop(true);
    DatabaseObjectLibrary::Unregister(this);
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    Performance* current = mCurrent.exchange(nullptr, std::memory_order_acq_rel);
    if (current != nullptr) {
        current->RemoveListener(static_cast<ObjectListener*>(this));
        const int index = FindChildIndex(*this, current);
        if (index >= 0)
            RemoveChildObjects(index, 1, false);
    }
    if (auto* parent = static_cast<ServerObject*>(GetParent())) {
        const int index = FindChildIndex(*parent, this);
        if (index >= 0)
            parent->RemoveChildObjects(index, 1, false);
    }
    if (current != nullptr)
        current->PoolObject::Release();
}

PerformanceSelect& PerformanceSelect::Install(Context& context, ServerObject& serverRoot)
{
    if (PerformanceSelect* select = Find(context))
        return *select;
    Context::ScopedInstall install(&context);
    ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
    PerformanceSelect& select = context.GetComponents().Emplace<PerformanceSelect>(kName);
    serverRoot.AddChildObject(&select);
    return select;
}

PerformanceSelect* PerformanceSelect::Find(const Context& context)
{
    return context.GetComponent<PerformanceSelect>();
}

void PerformanceSelect::Select(std::int64_t rowId)
{
    mSelect.SetValue(ParameterValue(rowId), DIRECT);
}

void PerformanceSelect::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (child == &mSelect && !mQuietSelect)
        Start(kDebounceMs);
}

void PerformanceSelect::TimerCallback()
{
    // One-shot: a burst of changes of "Select" loads once.
    Stop(false);
    PostTask();
}

void PerformanceSelect::PostTask()
{
    Context& context = GetContext();
    if (context.IsShuttingDown())
        return;
    Engine* engine = context.GetComponent<Engine>();
    if (engine == nullptr || Find(context) != this) {
        LoadSelectedPerformance();
        return;
    }
    // The task finds the selector again when it runs, so that it does
    // nothing once the context has let the selector go.
    engine->PostBackgroundTask([&context] {
        if (PerformanceSelect* select = Find(context))
            select->LoadSelectedPerformance();
    });
}

void PerformanceSelect::LoadSelectedPerformance()
{
    Context& context = GetContext();
    ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
    const std::int64_t rowId = GetSelectedRowId();
    Performance* performance = nullptr;
    // The pool's lookup takes the tree's write lock itself: under the read
    // lock it would wait on this thread's own hold.
    if (PerformancePool* pool = PerformancePool::Get(context); pool != nullptr && rowId != kNothingSelected) {
        performance = pool->Find(rowId, kLoadPriority);
        if (performance != nullptr)
            performance->SetDatabaseRowId(rowId);
    }
    if (performance != nullptr && ShouldReloadPrograms())
        ReloadPrograms(*performance);
    SetCurrentPerformance(performance);
    mLoadCount.fetch_add(1, std::memory_order_acq_rel);
    // Once in the program's life, after the first performance came in.
    if (performance != nullptr && !mSynthRunning.exchange(true, std::memory_order_acq_rel))
        ServerNoticePublisher::PublishSynthRunningChanged(context, true);
}

void PerformanceSelect::SetCurrentPerformance(Performance* performance)
{
    InstallCurrent(performance, true);
}

void PerformanceSelect::PendingPerformanceGaveWay(Performance& failed, Performance* restored)
{
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    if (mCurrent.load(std::memory_order_acquire) != &failed)
        return;
    std::int64_t rowId = kNothingSelected;
    if (restored != nullptr) {
        restored->PoolObject::AddReference();
        const std::int64_t id =
            restored->GetPool() != nullptr ? restored->PoolObject::GetId() : restored->GetDatabaseRowId();
        if (id > 0)
            rowId = id;
    }
    InstallCurrent(restored, false);
    mQuietSelect = true;
    mSelect.SetValue(ParameterValue(rowId), DIRECT);
    mQuietSelect = false;
}

void PerformanceSelect::InstallCurrent(Performance* performance, bool changeSounding)
{
    Context& context = GetContext();
    ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
    Performance* const previous = mCurrent.load(std::memory_order_acquire);
    if (performance == previous) {
        // The selector holds its one reference already.
        if (performance != nullptr)
            performance->PoolObject::Release();
        return;
    }
    if (previous != nullptr)
        previous->RemoveListener(static_cast<ObjectListener*>(this));

    if (performance == nullptr) {
        mCurrent.store(nullptr, std::memory_order_release);
        const int index = FindChildIndex(*this, previous);
        if (index >= 0)
            RemoveChildObjects(index, 1, false);
        previous->PoolObject::Release();
        return;
    }

    performance->Rename(kObjectName);
    const int index = FindChildIndex(*this, previous);
    if (index >= 0)
        ReplaceChildObject(index, performance, false);
    else
        AddChildObject(performance);
    // The performance's progress shows its current load status from here on.
    performance->ResetWatching();
    if (SstManager* manager = SstManager::Find(context); manager != nullptr && changeSounding)
        manager->ChangeCurrentPerformance(performance);
    mCurrent.store(performance, std::memory_order_release);
    if (previous != nullptr)
        previous->PoolObject::Release();
    performance->AddListener(static_cast<ObjectListener*>(this));
}

void PerformanceSelect::ObjectDatabaseIdChanged(Object* object)
{
    Performance* current = mCurrent.load(std::memory_order_acquire);
    if (current == nullptr || object != static_cast<Object*>(static_cast<ServerObject*>(current)))
        return;
    // A performance that is not kept as its own record after a save is
    // found in the pool under the new row.
    const std::int64_t rowId =
        current->GetPool() != nullptr ? current->PoolObject::GetId() : current->GetDatabaseRowId();
    mSelect.SetValue(ParameterValue(rowId), DIRECT);
}

void PerformanceSelect::ObjectDeleted(Object* object)
{
    // The current performance is held by reference and goes only after the
    // selector let it go; drop the pointer all the same should it go first.
    Performance* current = mCurrent.load(std::memory_order_acquire);
    if (current != nullptr && object == static_cast<Object*>(static_cast<ServerObject*>(current)))
        mCurrent.store(nullptr, std::memory_order_release);
}

bool PerformanceSelect::ShouldReloadPrograms() const
{
    auto* parent = static_cast<ServerObject*>(const_cast<PerformanceSelect*>(this)->GetParent());
    if (parent == nullptr)
        return false;
    const int count = parent->GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (auto* preferences = dynamic_cast<SystemPreferences*>(parent->GetChildObject(i)))
            return preferences->GetDebugSettings().AlwaysLoadsOriginalProgram() ||
                   preferences->GetProgramReloadFlag() != 0;
    }
    return false;
}

void PerformanceSelect::ReloadPrograms(Performance& performance)
{
    performance.ReloadProgramsFromDatabase(nullptr, nullptr);
}

} // namespace Quorvane
