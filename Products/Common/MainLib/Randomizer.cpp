/*
 * Replaces parts of the current performance with randomly picked database rows and numbered data
 * files, and shifts knob and modulation values by random steps. RandomizeScope ends an earlier
 * operation, releases the sounding voices, finds the performance and hands over to Randomize,
 * which branches on the scope. Most scopes do their work within the call and report at its end;
 * the program selections instead count their loads down through the track listeners, with a timer
 * as the limit. Whichever path finishes first takes the completion out under a mutex, so a later
 * one finds none.
 */
#include "Products/Common/MainLib/Randomizer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "Bank/DynamicTrack.h"
#include "Bank/Performance.h"
#include "Bank/SstManager.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseView.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/RandomGenerator.h"
#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane::CommonProduct {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

constexpr const char* kAllSuffix = " (All)";
// The voice objects below a track.
constexpr const char* kVoiceFilterPath = "Program|Patches|0|Object|Voice|Filter";
constexpr const char* kVoiceModulatorsPath = "Program|Patches|0|Object|Voice|Modulators";
constexpr const char* kVoicePitchPath = "Program|Patches|0|Object|Voice|Pitch";
constexpr const char* kVoiceAmpPath = "Program|Patches|0|Object|Voice|Amp";
constexpr const char* kVoiceAmpEGPath = "Program|Patches|0|Object|Voice|Amp EG";
constexpr const char* kInsertEffectsPath = "Program|Effect Rack|Insert Effects";
constexpr const char* kAssignableKnobsPath = "Program|Macro Modifiers|Assignable";
// The three edit knobs of insert k are the assignable knobs 16 + 3k .. 18 + 3k.
constexpr int kFirstEffectKnob = 16;
constexpr int kKnobsPerEffect = 3;
constexpr int kInsertCount = 3;
// The performance's own effect has the first three performance knobs.
constexpr int kPerformanceEffectKnobs = 3;
// The data-type entries the common views come from.
constexpr int kPerformanceEntry = 2;
constexpr int kProgramEntry = 3;
constexpr int kEffectEntry = 4;
// How often the effect switches end up on when their enables are drawn.
constexpr float kPreFxEnableProbability = 0.25f;
constexpr float kEffectEnableProbability = 0.75f;
// The wait after the voice release, for the released voices to go.
constexpr std::chrono::milliseconds kReleaseSettleTime{2};

// Four-letter words that random names never spell.
constexpr std::string_view kBlockedNames[] = {"shit", "fuck", "cunt"};

struct FileKindName {
    const char* folder;
    const char* extension;
};
// The row number is the file kind, so the rows have to stay in the order of the kind numbers. The
// two envelope kinds share an extension and are told apart by their folders.
constexpr FileKindName kCommonFileKinds[Randomizer::kCommonFileKindCount] = {
    {"Arpeggiator", "dynamicarpeggiator"},
    {"Filter", "filter"},
    {"Pitch", "pitch"},
    {"ADSR", "adsr"},
    {"LFO", "lfo"},
    {"Amp", "voiceamp"},
    {"Amp EG", "adsr"},
};

// Turns "Delay (All)" into "Delay" and leaves a name without the suffix as it is. The size test
// comes first because the subtraction would wrap around for a shorter name.
std::string WithoutAllSuffix(const std::string& name)
{
    const std::size_t length = std::strlen(kAllSuffix);
    if (name.size() >= length && name.compare(name.size() - length, length, kAllSuffix) == 0)
        return name.substr(0, name.size() - length);
    return name;
}

bool IsFiniteAmount(float amount)
{
    return std::isfinite(amount);
}

// Null in gives null out, so a caller can start from a track that may be missing and test just the
// final result.
Object* FindPath(Object* object, const char* path)
{
    return object != nullptr ? object->FindObjectByPath(path) : nullptr;
}

// Steps from a slot to the object it holds. A missing slot or an empty one gives null, which
// RandomizeFileObject and NudgeChild turn away.
Object* ObjectOf(Object* slot)
{
    return slot != nullptr ? slot->FindChildByName("Object") : nullptr;
}

// Runs `task` with the object's sub-rate processing paused (objects that
// are not server objects pause nothing).
void RunPaused(Object* object, const std::function<void()>& task)
{
    // The tasks passed in write a local variable of the caller, which reads it right after this
    // call, so the task must have run by the time this returns.
    if (auto* serverObject = dynamic_cast<ServerObject*>(object))
        serverObject->PauseSubrateWhileRunningTask(task);
    else
        task();
}

} // namespace

// ----- Track listener -----

void Randomizer::TrackProgramListener::ChildChanged(Object* parent, int, Object*)
{
    // The parent is the track. Changes that no operation is waiting for arrive here as well and
    // are sorted out by the pending count in OnTrackProgramChanged.
    mRandomizer.OnTrackProgramChanged(parent);
}

// ----- Construction -----

Randomizer::Randomizer(int firstLayerScope, int layerCount, int viewCount, int fileKindCount, Environment environment)
    : mLayerCount(layerCount < 0 ? 0 : layerCount),
      mFirstLayerScope(firstLayerScope),
      mEnvironment(std::move(environment))
{
    mContext = mEnvironment.context != nullptr ? mEnvironment.context : Context::sContext;
    mDatabase = mEnvironment.database;
    // The sound library supplies the database only when the environment names none. A library that
    // the environment does name is kept even then.
    if (mDatabase == nullptr) {
        if (SoundLibrary* library = SoundLibrary::GetInstance()) {
            mDatabase = library->GetDatabase();
            if (mEnvironment.library == nullptr)
                mEnvironment.library = library;
        }
    }
    std::string root = mEnvironment.fileSystemRoot;
    if (root.empty())
        root = FileSystem::GetInstance()->GetRootPath();
    mDataFolder = (std::filesystem::path(root) / "Internal" / "Randomization Data").string();

    // Smaller counts are raised to the common ones, because the constructor and the randomize
    // methods use the common view and kind numbers as indices.
    mViews.resize(static_cast<std::size_t>(viewCount < kCommonViewCount ? kCommonViewCount : viewCount));
    mFileKinds.resize(
        static_cast<std::size_t>(fileKindCount < kCommonFileKindCount ? kCommonFileKindCount : fileKindCount));

    BuildView(kProgramView, kProgramEntry, {});
    // The family number is also the group number of RandomizeEffect: 0 to 2 are the inserts of a
    // layer and 3 is the performance's own effect. The order of the families therefore decides
    // which effects a slot can receive.
    for (int family = 0; family < 4; ++family) {
        std::vector<std::string> types;
        for (const std::string& name : mEnvironment.effectSlotFamilies[static_cast<std::size_t>(family)])
            types.push_back(WithoutAllSuffix(name));
        BuildView(kFirstEffectView + family, kEffectEntry, types);
    }
    for (int kind = 0; kind < kCommonFileKindCount; ++kind)
        SetFileKind(kind, kCommonFileKinds[kind].folder, kCommonFileKinds[kind].extension);

    // One listener for each layer, in layer order; AttachTrackListeners indexes this list by layer
    // number without a check of its own.
    for (int layer = 0; layer < mLayerCount; ++layer)
        mTrackListeners.push_back(std::make_unique<TrackProgramListener>(*this));
    // The timer is only made here. RandomizeProgramSelections starts it once there are loads to
    // wait for.
    mLoadTimer = SharedThreadTimer::CreateFunctionCallTimer([this] { LoadsTimedOut(); });
}

Randomizer::~Randomizer()
{
    // The timer and the listeners go first because both call back into this object and use the
    // fields that are taken down after them. A completion still waiting at this point is dropped
    // without being called.
    mLoadTimer->Stop(true);
    mTrackListeners.clear();
    mFileKinds.clear();
    mViews.clear();
    {
        std::lock_guard lock(mCompletionMutex);
        mCompletion = nullptr;
    }
    SetServerObject(nullptr, false);
}

void Randomizer::BuildView(int view, int key, const std::vector<std::string>& additionalTypes)
{
    // Whatever makes this return early leaves the view null. LoadRandomDatabaseObject then finds
    // no pool and loads nothing.
    if (view < 0 || view >= static_cast<int>(mViews.size()) || mDatabase == nullptr ||
        !mEnvironment.findDataTypeEntry)
        return;
    int dataType = 0;
    std::string entryAdditionalType;
    if (!mEnvironment.findDataTypeEntry(key, dataType, entryAdditionalType))
        return;

    // Only the row ID is asked for, since a pick needs nothing but the row to load.
    SoundDatabaseView::ColumnList columns;
    columns.Add(Db::COLUMN_ID);
    Db::SearchCondition search;
    search.add_data_type(static_cast<Db::DataType>(dataType));
    // Types given by the caller take the place of the entry's own additional type; they are not
    // added to it. The program view passes none and so uses the entry's.
    if (!additionalTypes.empty()) {
        for (const std::string& type : additionalTypes)
            search.add_additional_type(type);
    } else if (!entryAdditionalType.empty()) {
        search.add_additional_type(entryAdditionalType);
    }
    // Performances and programs are limited to this model. Effects are searched without regard to
    // the product.
    if (key == kPerformanceEntry || key == kProgramEntry)
        search.set_product(mEnvironment.modelCode);
    const Db::SortCondition sort;
    mViews[static_cast<std::size_t>(view)] =
        std::make_unique<SoundDatabaseView>(mDatabase, mEnvironment.library, nullptr, columns, sort, search);
}

// Records where the files of a kind lie and how many there are. The count is taken once, here, and
// RandomizeFileObject later uses it as the range of file numbers, so files added afterwards are
// not picked until the kind is set again.
void Randomizer::SetFileKind(int kind, const std::string& folderName, const std::string& extension)
{
    if (kind < 0 || kind >= static_cast<int>(mFileKinds.size()))
        return;
    FileKindRecord& record = mFileKinds[static_cast<std::size_t>(kind)];
    record.folder = (std::filesystem::path(mDataFolder) / folderName).string();
    record.extension = extension;
    record.fileCount = 0;
    const std::string suffix = "." + extension;
    std::error_code error;
    // With the error code a missing folder does not throw; the count stays 0 and the kind is
    // simply never loaded.
    std::filesystem::directory_iterator entries(record.folder, error);
    if (error)
        return;
    for (const std::filesystem::directory_entry& entry : entries) {
        std::error_code entryError;
        if (entry.is_regular_file(entryError) && entry.path().extension().string() == suffix)
            ++record.fileCount;
    }
}

SoundDatabaseView* Randomizer::GetView(int view) const
{
    if (view < 0 || view >= static_cast<int>(mViews.size()))
        return nullptr;
    return mViews[static_cast<std::size_t>(view)].get();
}

// ----- Entry point -----

void Randomizer::RandomizeScope(int scope, int layerIndex, float knobAmount, float modulationAmount,
    bool randomizeEffectEnables, float speedAmount, Completion completion)
{
    // An operation still waiting for its loads has failed: its completion
    // runs now, so every operation's completion runs once.
    mLoadTimer->Stop(false);
    // The new completion is stored before the earlier one is called, and the call is made outside
    // the lock, so that code reached from it can take the mutex without a deadlock.
    Completion earlier;
    {
        std::lock_guard lock(mCompletionMutex);
        earlier = std::move(mCompletion);
        mCompletion = std::move(completion);
    }
    if (earlier)
        earlier(Outcome::kFailed);
    // The flag gathers failures over all loads of one operation and is read at the last countdown,
    // so it has to start out clear.
    mLoadFailed.store(false, std::memory_order_release);
    mScope = scope;
    mLayerIndex = layerIndex;
    // Amounts that are no numbers move nothing.
    mKnobAmount = IsFiniteAmount(knobAmount) ? knobAmount : 0.0f;
    mModulationAmount = IsFiniteAmount(modulationAmount) ? modulationAmount : 0.0f;
    mRandomizeEffectEnables = randomizeEffectEnables;
    mSpeedAmount = IsFiniteAmount(speedAmount) ? speedAmount : 0.0f;
    // A new operation ends the wait for the loads of an earlier one: a load
    // that failed on its loading thread reports nothing and would otherwise
    // keep the count up for good.
    mPendingProgramLoads.store(0, std::memory_order_release);
    mBusy.store(true, std::memory_order_release);
    // The destructor clears the flag on every way out, the early returns included. It covers the
    // work done within this call, not the program loads that report afterwards.
    struct ClearBusy {
        std::atomic<bool>& busy;
        ~ClearBusy() { busy.store(false, std::memory_order_release); }
    } clearBusy{mBusy};

    // The layer index has to be valid for every scope, also for those that work on the whole
    // performance.
    if (layerIndex < 0 || layerIndex >= mLayerCount || mContext == nullptr) {
        CallCompletion(Outcome::kNothingDone);
        return;
    }
    ReleaseSoundingVoices();
    std::this_thread::sleep_for(kReleaseSettleTime);

    SstManager* sounding = SstManager::Find(*mContext);
    Performance* performance = sounding != nullptr ? sounding->GetCurrentPerformance() : nullptr;
    // Only an active performance is changed. Without one the completion still runs, so the caller
    // gets its answer.
    if (performance == nullptr || !performance->IsPerformanceActive()) {
        CallCompletion(Outcome::kNothingDone);
        return;
    }
    // This has to be set before the listeners are attached and the track is looked up, because
    // GetLayerTrack reads the tracks from it.
    mPerformance = performance;
    AttachTrackListeners();
    Randomize(GetLayerTrack(layerIndex), scope);
}

void Randomizer::ReleaseSoundingVoices()
{
    SstManager* sounding = SstManager::Find(*mContext);
    if (sounding == nullptr)
        return;
    // The release runs as a sub-rate transaction and is waited for. It goes through all slots, so
    // a performance outside the current slot that is not yet inactive has its notes released too.
    mContext->GetSubrateTransactionFifo().ExecuteAndWait([sounding] {
        for (int slot = 0; slot < SstManager::kSlotCount; ++slot) {
            Performance* performance = sounding->GetSoundingPerformance(slot);
            if (performance != nullptr && performance->GetState() != SstStateMachine::Inactive)
                performance->ReleaseAllNotes(false);
        }
    });
}

void Randomizer::AttachTrackListeners()
{
    // Done anew for each operation, since the current performance and its tracks may have changed
    // since the last one. A layer without a track, or whose track is no server object, gets a null
    // target.
    for (int layer = 0; layer < mLayerCount; ++layer)
        mTrackListeners[static_cast<std::size_t>(layer)]->SetServerObject(
            dynamic_cast<ServerObject*>(GetLayerTrack(layer)), false);
}

Object* Randomizer::GetLayerTrack(int layer) const
{
    if (mPerformance == nullptr || layer < 0 || layer >= mLayerCount)
        return nullptr;
    DynamicTrack* track = mPerformance->GetTracks().GetTrack(layer);
    return track != nullptr ? track->GetTrack() : nullptr;
}

// ----- Scopes -----

int Randomizer::ConvertScope(int rpcScope, int scopeIndex) const
{
    // These scopes have the same numbers on both sides and pass through unchanged; `scopeIndex`
    // plays no part for them.
    if (rpcScope >= kRpcScopePerformance && rpcScope <= kRpcScopeAllEffects)
        return rpcScope;
    switch (rpcScope) {
    case kRpcScopeEffect:
        // "Pre FX", "Mod FX", "Delay", "Reverb".
        return scopeIndex >= 0 && scopeIndex <= 3 ? kScopePreFx + scopeIndex : kScopeNone;
    case kRpcScopeFilter:
        return kScopeFilter;
    case kRpcScopePitch:
        return kScopePitch;
    case kRpcScopeAmp:
        return kScopeAmp;
    case kRpcScopeLayer:
        // With four layers, index 3 becomes mFirstLayerScope + 3, while index 4 or a negative one
        // becomes kScopeNone.
        return scopeIndex >= 0 && scopeIndex < mLayerCount ? mFirstLayerScope + scopeIndex : kScopeNone;
    default:
        return kScopePerformance;
    }
}

void Randomizer::Randomize(Object* track, int scope)
{
    // The layer scopes start at a number chosen at construction, so they cannot be case labels and
    // are tested ahead of the switch.
    if (scope >= mFirstLayerScope && scope < mFirstLayerScope + mLayerCount) {
        RandomizeLayer(scope - mFirstLayerScope, true);
        CallCompletion(Outcome::kDone);
        return;
    }
    switch (scope) {
    case kScopeProgramSelection:
    case kScopeProgramSelectionEffects:
        // The completion follows the last layer's program load.
        RandomizeProgramSelections(scope == kScopeProgramSelectionEffects);
        return;
    case kScopePerformance:
        RandomizePerformance();
        break;
    case kScopeAllProgramEffects:
        RandomizeLayerEffects(track, true);
        break;
    case kScopePreFx:
    case kScopeModFx:
    case kScopeDelay:
        // The distance from kScopePreFx is the insert number, so these three scopes have to stay
        // consecutive and in the order of the inserts. An effect randomized on its own does not
        // keep its enable and ends up switched on, unlike under kScopeAllProgramEffects.
        RandomizeLayerEffect(track, scope - kScopePreFx, false, true);
        break;
    case kScopeReverb:
        RandomizePerformanceEffect(false, true);
        break;
    case kScopeFilter:
        RandomizeFilter(track, true);
        break;
    case kScopePitch:
        RandomizePitch(track, true);
        break;
    case kScopeAmp:
        RandomizeAmp(track, true);
        break;
    default:
        break;
    }
    CallCompletion(HandlesScope(scope) ? Outcome::kDone : Outcome::kNothingDone);
}

bool Randomizer::HandlesScope(int scope) const
{
    // The first test relies on the scope numbers from kScopePerformance to kScopeAmp having no
    // gaps. The second takes in the layer scopes, which lie at their own base.
    return (scope >= kScopePerformance && scope <= kScopeAmp) ||
           (scope >= mFirstLayerScope && scope < mFirstLayerScope + mLayerCount);
}

// Takes the completion out under the lock and calls it after the lock is released. When two
// threads get here for the same operation, the second finds it empty and does nothing.
void Randomizer::CallCompletion(Outcome outcome)
{
    Completion completion;
    {
        std::lock_guard lock(mCompletionMutex);
        completion = std::move(mCompletion);
        mCompletion = nullptr;
    }
    if (completion)
        completion(outcome);
}

void Randomizer::LoadsTimedOut()
{
    mLoadTimer->Stop(false);
    int pending = mPendingProgramLoads.load(std::memory_order_acquire);
    // Takes the whole count to 0 in one step, so that late reports no longer count. After a
    // successful exchange `pending` still holds the old count; if the last load got there first it
    // holds 0, and no failure is reported.
    while (pending > 0 && !mPendingProgramLoads.compare_exchange_weak(pending, 0, std::memory_order_acq_rel))
        ;
    if (pending > 0)
        CallCompletion(Outcome::kFailed);
}

// The edits that follow belong to this undo step of the performance. Methods called with
// `beginTransaction` false add to the step their caller has opened, which is how a whole layer or
// performance can be undone at once.
void Randomizer::BeginTransaction(const char* name)
{
    if (mPerformance != nullptr)
        mPerformance->GetOwnUndoManager().BeginNewTransaction(name);
}

// ----- Loads -----

bool Randomizer::LoadDatabaseObject(Object* object, std::int64_t rowId)
{
    // Row ID 0 stands for no row.
    if (object == nullptr || rowId == 0)
        return false;
    bool loaded = false;
    RunPaused(object, [object, rowId, &loaded] { loaded = object->CopyFromDatabase(rowId, Object::EDIT); });
    return loaded;
}

bool Randomizer::LoadRandomDatabaseObject(Object* object, int view)
{
    SoundDatabaseView* pool = GetView(view);
    if (object == nullptr || pool == nullptr)
        return false;
    const int count = pool->CountResults();
    if (count <= 0)
        return false;
    const std::int64_t rowId = pool->GetRowIDOfIndex(RandomGenerator::Pick(count));
    if (rowId == 0)
        return false;
    if (LoadDatabaseObject(object, rowId))
        return true;
    // Only a load that was tried and refused marks the operation as failed. A missing view, an
    // empty one or a row ID of 0 returns false without the mark.
    mLoadFailed.store(true, std::memory_order_release);
    return false;
}

bool Randomizer::RandomizeFileObject(Object* object, int kind)
{
    if (object == nullptr || kind < 0 || kind >= static_cast<int>(mFileKinds.size()))
        return false;
    const FileKindRecord& record = mFileKinds[static_cast<std::size_t>(kind)];
    const int count = record.fileCount;
    if (count <= 0)
        return false;
    // The files are numbered from 0; a missing number is passed over, so
    // the pick moves on to the next one (wrapping to 0).
    int index = RandomGenerator::Pick(count);
    std::filesystem::path found;
    // With four files and a pick of 3, a missing number 3 leads on to 0, then 1, then 2. After
    // `count` tries each number has been looked at once and the search gives up.
    for (int tried = 0; tried < count; ++tried) {
        std::filesystem::path candidate =
            std::filesystem::path(record.folder) / (std::to_string(index) + "." + record.extension);
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            found = std::move(candidate);
            break;
        }
        index = index + 1 < count ? index + 1 : 0;
    }
    if (found.empty())
        return false;

    std::string image;
    if (!StoredFile::ReadFileBytes(found, image))
        return false;
    // The object's message is read as one undoable edit, after the file's
    // header has been checked against the object.
    CodedStreamInput in(image);
    ZarnProtocolMessage::FileInfo header;
    if (!object->ReadFileHeader(in, header, false))
        return false;
    std::string_view frame;
    if (!in.ReadFrame(frame))
        return false;
    const std::string message(frame);
    bool loaded = false;
    RunPaused(object, [&] { loaded = object->ReadFromBufferAsEditTransaction(message); });
    return loaded;
}

// ----- Values and names -----

void Randomizer::NudgeIntValue(Object* parameter, float amount)
{
    if (parameter == nullptr || !IsFiniteAmount(amount))
        return;
    const std::int64_t minimum = parameter->GetMinimumValue().GetAsInt();
    const std::int64_t maximum = parameter->GetMaximumValue().GetAsInt();
    // The largest step is a share of the parameter's range. For a range of 0 to 1000 and an amount
    // of 0.25 the span is 250; a draw of -0.5 gives a step of -125 and takes a value of 600 to
    // 475.
    const double wanted = static_cast<double>(static_cast<float>(maximum - minimum) * amount);
    constexpr double kLimit = std::numeric_limits<std::int32_t>::max();
    // The limits are applied before the cast, because converting a double that does not fit the
    // integer type is undefined.
    const std::int64_t span = static_cast<std::int64_t>(wanted > kLimit ? kLimit : wanted < -kLimit ? -kLimit : wanted);
    // A range of 0 to 10 with an amount of 0.05 gives 0.5, which is cut to 0. The value then stays
    // and no random number is used up.
    if (span == 0)
        return;
    std::int64_t step = static_cast<std::int64_t>(RandomGenerator::DrawSigned() * static_cast<double>(span));
    const ParameterValue current = parameter->GetValue();
    // A value of another type than INT counts as 0.
    const std::int64_t value = current.GetType() == ParameterValue::INT ? current.GetAsInt() : 0;
    // At the end of its range a value could not move any further that way, so the step is turned
    // round: at a maximum of 1000 a step of 125 becomes -125.
    if ((step > 0 && value == maximum) || (step < 0 && value == minimum))
        step = -step;
    std::int64_t next = value + step;
    // These limits keep the cast to 32 bits below from changing the number; they are not the
    // parameter's own range.
    if (next > std::numeric_limits<std::int32_t>::max())
        next = std::numeric_limits<std::int32_t>::max();
    if (next < std::numeric_limits<std::int32_t>::min())
        next = std::numeric_limits<std::int32_t>::min();
    parameter->SetValue(ParameterValue(static_cast<std::int32_t>(next)), Object::EDIT);
}

void Randomizer::NudgeChild(Object* object, const char* path, float amount)
{
    if (Object* parameter = FindPath(object, path))
        NudgeIntValue(parameter, amount);
}

void Randomizer::RandomizeKnobValues(Object* group, int first, int count)
{
    // An amount of 0 leaves before anything is drawn, so the knobs take no numbers from the
    // generator and later picks are not shifted by them.
    if (mKnobAmount == 0.0f || group == nullptr)
        return;
    for (int index = first; index < first + count; ++index)
        if (Object* knob = group->GetChildObject(index))
            NudgeChild(knob, "Value", mKnobAmount);
}

// Gives names such as "Random 7k2f". Nothing compares them with names already in use, so a name
// can come up again.
std::string Randomizer::MakeRandomName()
{
    std::string letters(4, '0');
    for (;;) {
        // The 36 is the length of kNameCharacters and has to change with it. A blocked word is
        // thrown away whole and all four characters are drawn again.
        for (char& letter : letters)
            letter = RandomGenerator::kNameCharacters[RandomGenerator::Pick(36)];
        bool blocked = false;
        for (std::string_view word : kBlockedNames)
            blocked = blocked || letters == word;
        if (!blocked)
            return "Random " + letters;
    }
}

void Randomizer::NamePerformance()
{
    if (mPerformance != nullptr)
        SetChildValue(mPerformance, "Name", ParameterValue(MakeRandomName()));
}

void Randomizer::SetChildValue(Object* object, const char* path, const ParameterValue& value)
{
    if (Object* child = FindPath(object, path))
        child->SetValue(value, Object::EDIT);
}

// ----- Effects -----

void Randomizer::RandomizeEffect(Object* slot, int group, bool keepEnables, bool beginTransaction)
{
    if (slot == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Effect");
    // The old switch is read before the load, which can change it. Afterwards the parameter is
    // looked up again, because the earlier pointer may belong to the effect that has been
    // replaced.
    Object* enableBefore = slot->FindObjectByPath("Object|Enable");
    const bool previous = enableBefore != nullptr ? enableBefore->GetValue().GetAsInt() != 0 : true;
    LoadRandomDatabaseObject(slot, kFirstEffectView + group);
    Object* enable = slot->FindObjectByPath("Object|Enable");
    if (enable == nullptr)
        return;
    // Without `keepEnables` the effect is switched on. With it the switch is either drawn or put
    // back as it was: a draw of 0.6 turns group 0 off, being above 0.25, and any other group on,
    // being below 0.75.
    bool on = true;
    if (keepEnables) {
        if (mRandomizeEffectEnables)
            on = RandomGenerator::DrawUnit() < (group == 0 ? kPreFxEnableProbability : kEffectEnableProbability);
        else
            on = previous;
    }
    enable->SetValue(ParameterValue(std::int32_t{on ? 1 : 0}), Object::EDIT);
}

void Randomizer::RandomizeLayerEffect(Object* track, int insert, bool keepEnables, bool beginTransaction)
{
    if (track == nullptr || insert < 0 || insert >= kInsertCount)
        return;
    // The transaction holds the knobs too, also when the slot is missing.
    if (beginTransaction)
        BeginTransaction("Randomize Effect");
    Object* inserts = track->FindObjectByPath(kInsertEffectsPath);
    // The insert number serves as the effect group too. A missing slot is passed on as null and
    // skipped there, and the knobs below are still moved.
    RandomizeEffect(inserts != nullptr ? inserts->GetChildObject(insert) : nullptr, insert, keepEnables, false);
    if (mKnobAmount != 0.0f) {
        // Insert 2 starts at 16 + 3 * 2 = 22 and so has the knobs 22 to 24.
        const int firstKnob = kFirstEffectKnob + kKnobsPerEffect * insert;
        RandomizeKnobValues(track->FindObjectByPath(kAssignableKnobsPath), firstKnob, kKnobsPerEffect);
    }
}

void Randomizer::RandomizeLayerEffects(Object* track, bool beginTransaction)
{
    if (track == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Layer Effects");
    for (int insert = 0; insert < kInsertCount; ++insert)
        RandomizeLayerEffect(track, insert, true, false);
}

void Randomizer::RandomizePerformanceEffect(bool keepEnables, bool beginTransaction)
{
    if (mPerformance == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Effect");
    // kInsertCount is the group after the layer inserts, which selects the fourth effect view.
    RandomizeEffect(GetPerformanceEffect(), kInsertCount, keepEnables, false);
    if (mKnobAmount != 0.0f)
        RandomizeKnobValues(mPerformance->FindChildByName("Macro Modifiers"), 0, kPerformanceEffectKnobs);
}

// ----- Voice parts -----

void Randomizer::RandomizeFilter(Object* track, bool beginTransaction)
{
    Object* filter = FindPath(track, kVoiceFilterPath);
    Object* modulators = FindPath(track, kVoiceModulatorsPath);
    Object* envelope = GetFilterEnvelopeModulator(modulators);
    Object* lfo = GetFilterLfoModulator(modulators);
    // All three targets have to be there before the transaction begins, so a track that lacks one
    // is left unchanged and gets no empty undo step. The pitch and amp methods keep the same rule.
    if (filter == nullptr || envelope == nullptr || lfo == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Filter");
    RandomizeFileObject(filter, kFileFilter);
    RandomizeFileObject(ObjectOf(envelope), kFileAdsr);
    RandomizeFileObject(ObjectOf(lfo), kFileLfo);
    // The nudges follow the loads because they shift the values that the files brought in; made
    // earlier, they could be overwritten. The model is looked up only now for the same reason.
    if (mModulationAmount != 0.0f) {
        Object* model = ObjectOf(filter);
        for (const char* path : {"Frequency Key Track Modulation|Intensity", "Frequency LFO Modulation|Intensity",
                 "Frequency EG Modulation|Intensity", "Frequency EG Modulation|Intensity Modulations|0|Intensity"})
            NudgeChild(model, path, mModulationAmount);
    }
}

void Randomizer::RandomizePitch(Object* track, bool beginTransaction)
{
    Object* pitch = FindPath(track, kVoicePitchPath);
    Object* lfo = GetPitchLfoModulator(FindPath(track, kVoiceModulatorsPath));
    if (pitch == nullptr || lfo == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Pitch");
    // Both picks are drawn separately, so any pitch file can meet any LFO file. The modulation
    // amount is not used for the pitch.
    RandomizeFileObject(pitch, kFilePitch);
    RandomizeFileObject(ObjectOf(lfo), kFileLfo);
}

void Randomizer::RandomizeAmp(Object* track, bool beginTransaction)
{
    Object* amp = FindPath(track, kVoiceAmpPath);
    Object* envelope = FindPath(track, kVoiceAmpEGPath);
    Object* lfo = GetAmpLfoModulator(FindPath(track, kVoiceModulatorsPath));
    if (amp == nullptr || envelope == nullptr || lfo == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Amp");
    // The amp and its envelope are loaded directly, while the LFO sits in a slot and is reached
    // through ObjectOf. The nudges below likewise start at the amp itself, where the filter's
    // start at the object inside it.
    RandomizeFileObject(amp, kFileAmp);
    RandomizeFileObject(envelope, kFileAmpEG);
    RandomizeFileObject(ObjectOf(lfo), kFileLfo);
    if (mModulationAmount != 0.0f)
        for (const char* path : {"Level Key Track Modulation|Intensity", "Level LFO Modulation|Intensity",
                 "Velocity Intensity"})
            NudgeChild(amp, path, mModulationAmount);
}

void Randomizer::RandomizeArpeggiator(Object* track, bool keepEnable, bool beginTransaction)
{
    Object* arpeggiator = FindPath(track, "Arpeggiator");
    if (arpeggiator == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Arpeggiator");
    // The arpeggiator ends up on unless `keepEnable` is set and its switch was off. A missing
    // switch counts as on, one whose value is not an INT as off.
    bool previous = true;
    if (keepEnable) {
        if (Object* enable = arpeggiator->FindObjectByPath("Object|Enable")) {
            const ParameterValue value = enable->GetValue();
            previous = value.GetType() == ParameterValue::INT && value.GetAsInt() != 0;
        }
    }
    RandomizeFileObject(arpeggiator, kFileArpeggiator);
    // Written after the load, since the file may bring its own setting of the switch.
    SetChildValue(arpeggiator, "Object|Enable", ParameterValue(std::int32_t{previous ? 1 : 0}));
}

// ----- Layers and the performance -----

void Randomizer::RandomizeLayer(int layer, bool beginTransaction)
{
    Object* track = GetLayerTrack(layer);
    if (track == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Layer");
    // The parts draw from the same generator one after another, so their order decides which
    // numbers each gets. Changing it changes the result that a given generator state leads to.
    RandomizeArpeggiator(track, true, false);
    RandomizeLayerEffects(track, false);
    RandomizeFilter(track, false);
    RandomizePitch(track, false);
    RandomizeAmp(track, false);
    SetChildValue(track, "Program|Name", ParameterValue(MakeRandomName()));
}

void Randomizer::RandomizePerformance()
{
    if (mPerformance == nullptr)
        return;
    BeginTransaction("Randomize Performance");
    for (int layer = 0; layer < mLayerCount; ++layer)
        RandomizeLayer(layer, false);
    // Comes after the layers and within the same undo step; the enable is drawn or kept here, as
    // it is for the layers' effects.
    RandomizePerformanceEffect(true, false);
    NamePerformance();
}

void Randomizer::RandomizeProgramSelections(bool withEffects)
{
    if (mPerformance == nullptr)
        return;
    BeginTransaction(withEffects ? "Randomize Program Selections & FX" : "Randomize Program Selections");
    if (withEffects)
        RandomizePerformanceEffect(true, false);
    // The count has to stand before the first load, because a listener may report while that load
    // is still being started, and a report that finds 0 is ignored. With four layers it goes from
    // 4 down to 0.
    mPendingProgramLoads.store(mLayerCount, std::memory_order_release);
    // Loads that do not report in time have failed.
    mLoadTimer->Start(kProgramLoadTimeoutMs);
    for (int layer = 0; layer < mLayerCount; ++layer) {
        Object* track = GetLayerTrack(layer);
        Object* program = FindPath(track, "Program");
        // A layer that loads nothing counts down at once, and so does one
        // whose load was refused (which fails the operation).
        if (program == nullptr || !LoadRandomDatabaseObject(program, kProgramView))
            OnTrackProgramChanged(track);
    }
    NamePerformance();
}

void Randomizer::OnTrackProgramChanged(Object* track)
{
    // Nothing is being waited for, so the program was changed by something other than a running
    // selection and the track is left as it is.
    if (mPendingProgramLoads.load(std::memory_order_acquire) == 0)
        return;
    // Without effects the new program keeps the effects it came with, and only their nine edit
    // knobs, 16 to 24, are moved. Otherwise the inserts are drawn again on top of the loaded
    // program, which is why this has to wait for the load.
    if (mScope == kScopeProgramSelection) {
        Object* knobs = FindPath(track, kAssignableKnobsPath);
        for (int insert = 0; insert < kInsertCount; ++insert)
            RandomizeKnobValues(knobs, kFirstEffectKnob + kKnobsPerEffect * insert, kKnobsPerEffect);
    } else {
        RandomizeLayerEffects(track, false);
    }
    // Counts down only while loads are pending, also when several threads
    // report at once.
    int pending = mPendingProgramLoads.load(std::memory_order_acquire);
    while (pending > 0 &&
           !mPendingProgramLoads.compare_exchange_weak(pending, pending - 1, std::memory_order_acq_rel))
        ;
    // `pending` holds the count from before this thread's own step, so only the thread that took
    // it from 1 to 0 stops the timer and reports. A thread that came after the timeout sees 0 and
    // reports nothing.
    if (pending == 1) {
        mLoadTimer->Stop(false);
        CallCompletion(mLoadFailed.load(std::memory_order_acquire) ? Outcome::kFailed : Outcome::kDone);
    }
}

} // namespace Quorvane::CommonProduct
