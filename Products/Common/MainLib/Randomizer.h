#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Storage/ParameterValue.h"
#include "Storage/ServerObjectListener.h"

namespace Quorvane {
class Context;
class SharedThreadTimer;
class Object;
class Performance;
class SoundDatabase;
class SoundDatabaseView;
class SoundLibraryBase;
} // namespace Quorvane

namespace Quorvane::CommonProduct {

// Turns the current performance into a new, random sound in one step that
// the user can undo, for a chosen scope: the whole performance, the program
// selections of all layers, one layer, or one part of a layer (effects,
// filter, pitch, amp). Material comes from records of the sound database,
// picked at random from prepared views, and from numbered preset files of
// component settings below "Internal/Randomization Data"; knob values and
// modulation intensities move by random steps of a size the caller gives.
//
// The product derives its own randomizer, which adds its scopes and answers
// the modulator and effect getters; see Tessal8::Tessal8Randomizer.
//
// Every operation is one named transaction of the current performance's undo
// manager, and every edit it makes is an undoable one (EDIT), so one undo
// reverts the whole operation. Loads from records and preset files run
// through each object's pause-the-sub-rate operation, so the audio side never
// sees a half-loaded object.
//
// Threads: RandomizeScope runs on the caller's thread, which holds the engine
// context's object-tree write lock (the panel's thread or an RPC worker); it
// waits for the voice release on the sub-rate side. The track listeners are
// called on the thread that completes a program load. The busy flag and the
// pending program loads are atomic: the panel reads them while the loading
// thread counts down. The completion runs on the thread that finishes the
// operation: the caller's, a loading thread's or the shared timer thread's
// (a load that did not report in time); it must only hand its work on.
class Randomizer : public ServerObjectListener {
public:
    // How an operation ended, as its completion is told.
    enum class Outcome : int {
        kDone = 0,         // the scope was randomized
        kNothingDone = 1,  // nothing to randomize (no active performance, a layer or scope outside it)
        kFailed = 2,       // a program load failed or did not report in time, or a newer operation took over
    };
    using Completion = std::function<void(Outcome)>;

    // How long the program selections wait for their loads to report.
    static constexpr int kProgramLoadTimeoutMs = 10000;

    // Internal scopes (the panel's labels).
    enum Scope : int {
        kScopeNone = -1,                    // randomizes nothing (a scope index out of range)
        kScopePerformance = 0,              // "Performance"
        kScopeProgramSelection = 1,         // "Program Selection"
        kScopeProgramSelectionEffects = 2,  // "Prog Select & Effects"
        kScopeArpeggiator = 3,              // "Arpeggiator"
        kScopeAllProgramEffects = 4,        // "All Program Effects"
        kScopePreFx = 5,                    // "Pre FX"
        kScopeModFx = 6,                    // "Mod FX"
        kScopeDelay = 7,                    // "Delay"
        kScopeReverb = 8,                   // "Reverb"
        kScopeFilter = 9,                   // "Filter"
        kScopePitch = 10,                   // "Pitch"
        kScopeAmp = 11,                     // "Amp"
    };

    // The product service's RandomizeRequest.Scope numbers.
    enum RpcScope : int {
        kRpcScopePerformance = 0,
        kRpcScopeAllEffects = 4,
        kRpcScopeEffect = 5,
        kRpcScopeFilter = 6,
        kRpcScopePitch = 7,
        kRpcScopeAmp = 8,
        kRpcScopeLayer = 9,
        kRpcScopePerformanceModKnobs = 10,
        kRpcScopeProgramModKnobs = 11,
        kRpcScopeGryzePhysics = 12,
        kRpcScopeSequence = 13,
        kRpcScopeSequenceLane = 14,
        kRpcScopeOscillator = 15,
    };

    // The common file kinds (the product adds its own after them).
    enum FileKind : int {
        kFileArpeggiator = 0,
        kFileFilter = 1,
        kFilePitch = 2,
        kFileAdsr = 3,
        kFileLfo = 4,
        kFileAmp = 5,
        kFileAmpEG = 6,
        kCommonFileKindCount = 7,
    };
    // The common views: programs, then the four effect slot families.
    static constexpr int kProgramView = 0;
    static constexpr int kFirstEffectView = 1;
    static constexpr int kCommonViewCount = 5;

    // One pool of preset files: the files "<index>.<extension>" of a folder,
    // counted once at construction.
    struct FileKindRecord {
        int fileCount = 0;
        std::string folder;
        std::string extension;
    };

    // What the randomizer takes from the product and the engine. Defaults
    // (empty or null): the engine context installed on the constructing
    // thread, the sound library's database, the file system's root.
    struct Environment {
        Context* context = nullptr;
        SoundDatabase* database = nullptr;
        SoundLibraryBase* library = nullptr;
        // The file system's data root; the data folder is root/"Internal"/
        // "Randomization Data".
        std::string fileSystemRoot;
        // The product's model code, the "Product" of its programs.
        std::string modelCode;
        // The product's data-type entry of a key: its data type and
        // additional type (empty for none); false when the key has none.
        std::function<bool(int key, int& dataType, std::string& additionalType)> findDataTypeEntry;
        // The product's four effect slot families (group entries may carry
        // the suffix " (All)", which the views drop).
        std::array<std::vector<std::string>, 4> effectSlotFamilies;
    };

    // Watches one layer's track while its random program loads: the
    // track's child-changed notification reports the new program.
    class TrackProgramListener : public ServerObjectListener {
    public:
        explicit TrackProgramListener(Randomizer& randomizer) : mRandomizer(randomizer) {}
        void ChildChanged(Object* parent, int index, Object* child) override;

    private:
        Randomizer& mRandomizer;
    };

    // Builds the common views 0-4 and file kinds 0-6 and one track listener
    // per layer; the vectors hold viewCount views and fileKindCount kinds.
    Randomizer(int firstLayerScope, int layerCount, int viewCount, int fileKindCount, Environment environment);
    ~Randomizer() override;
    Randomizer(const Randomizer&) = delete;
    Randomizer& operator=(const Randomizer&) = delete;

    // ----- Entry point -----

    // Randomizes `scope` of the current sounding performance for layer
    // `layerIndex`. The amounts are fractions 0 to 1 of each parameter's
    // range. `completion` runs exactly once with the outcome: when the
    // operation has finished (for the program selections, once the last
    // layer's program has loaded, a load failed, or kProgramLoadTimeoutMs
    // passed without every load reporting). Nothing happens (kNothingDone)
    // without an active sounding performance or for a layer index outside
    // the layers. An operation still waiting for its loads when the next
    // begins ends with kFailed.
    void RandomizeScope(int scope, int layerIndex, float knobAmount, float modulationAmount,
        bool randomizeEffectEnables, float speedAmount, Completion completion);

    // What the panel shows "Randomizing..." for: both clear means finished.
    // The pending loads of an operation are forgotten when the next begins.
    bool IsBusy() const { return mBusy.load(std::memory_order_acquire); }
    int GetPendingProgramLoads() const { return mPendingProgramLoads.load(std::memory_order_acquire); }

    // ----- Virtual operations, in their fixed order -----

    // True for the knob-only scopes (the product's).
    virtual bool IsModKnobScope(int scope) const { return false; }
    // The internal scope of an RPC scope and its index; unknown scopes
    // become the whole performance, an index out of range kScopeNone.
    virtual int ConvertScope(int rpcScope, int scopeIndex) const;
    // The dispatcher.
    virtual void Randomize(Object* track, int scope);
    // The modulators (children of the voice's "Modulators") that the filter,
    // pitch and amp steps load; null when the product has none.
    virtual Object* GetFilterLfoModulator(Object* modulators) { return nullptr; }
    virtual Object* GetFilterEnvelopeModulator(Object* modulators) { return nullptr; }
    virtual Object* GetPitchLfoModulator(Object* modulators) { return nullptr; }
    virtual Object* GetAmpLfoModulator(Object* modulators) { return nullptr; }
    // The performance's own effect slot; null when the product has none.
    virtual Object* GetPerformanceEffect() { return nullptr; }
    virtual void RandomizePerformance();
    virtual void RandomizeLayer(int layer, bool beginTransaction);
    virtual void RandomizeProgramSelections(bool withEffects);
    virtual void RandomizePitch(Object* track, bool beginTransaction);
    virtual void RandomizeAmp(Object* track, bool beginTransaction);
    // A layer's random program has loaded (or will not load).
    virtual void OnTrackProgramChanged(Object* track);
    // Whether Randomize has something to do for `scope` (the common scopes
    // and the layers; the product adds its own).
    virtual bool HandlesScope(int scope) const;

    // ----- Steps -----

    // Loads a random preset file of `kind` into the object; nothing when the
    // kind has no files. False when nothing was loaded.
    bool RandomizeFileObject(Object* object, int kind);
    // Loads the record `rowId` into the object (an undoable load); false
    // when the object refused the load.
    bool LoadDatabaseObject(Object* object, std::int64_t rowId);
    // Loads a random record of view `view`; false when the view is empty,
    // the pick names no row or the object refused the load (which marks the
    // operation failed).
    bool LoadRandomDatabaseObject(Object* object, int view);
    void RandomizeEffect(Object* slot, int group, bool keepEnables, bool beginTransaction);
    void RandomizeLayerEffect(Object* track, int insert, bool keepEnables, bool beginTransaction);
    void RandomizeLayerEffects(Object* track, bool beginTransaction);
    void RandomizeFilter(Object* track, bool beginTransaction);
    void RandomizeArpeggiator(Object* track, bool keepEnable, bool beginTransaction);
    void RandomizePerformanceEffect(bool keepEnables, bool beginTransaction);
    // Nudges the "Value" of children first .. first + count - 1 of the group
    // by the knob amount; nothing when the amount is 0.
    void RandomizeKnobValues(Object* group, int first, int count);
    // A random step of an integer parameter of at most amount times its
    // range; a step past the end at the range's end turns back.
    void NudgeIntValue(Object* parameter, float amount);
    // "Random " and four random digits or letters.
    static std::string MakeRandomName();
    void NamePerformance();

    // ----- State -----

    int GetScope() const { return mScope; }
    int GetLayerIndex() const { return mLayerIndex; }
    int GetLayerCount() const { return mLayerCount; }
    int GetFirstLayerScope() const { return mFirstLayerScope; }
    float GetKnobAmount() const { return mKnobAmount; }
    float GetModulationAmount() const { return mModulationAmount; }
    float GetSpeedAmount() const { return mSpeedAmount; }
    bool GetRandomizeEffectEnables() const { return mRandomizeEffectEnables; }
    Performance* GetSoundingPerformance() const { return mPerformance; }
    const std::string& GetDataFolder() const { return mDataFolder; }
    const FileKindRecord& GetFileKind(int kind) const { return mFileKinds.at(static_cast<std::size_t>(kind)); }
    int GetFileKindCount() const { return static_cast<int>(mFileKinds.size()); }
    SoundDatabaseView* GetView(int view) const;
    int GetViewCount() const { return static_cast<int>(mViews.size()); }
    SoundDatabase* GetDatabase() const { return mDatabase; }

protected:
    // Layer n's track object (its children include "Program" and
    // "Arpeggiator"); null out of range or without a performance.
    Object* GetLayerTrack(int layer) const;
    // Starts a new transaction `name` in the performance's undo manager.
    void BeginTransaction(const char* name);
    // Sets a child's value as an undoable edit; nothing when it is missing.
    static void SetChildValue(Object* object, const char* path, const ParameterValue& value);
    // Nudges the object at `path` below `object` by `amount` (when it exists).
    void NudgeChild(Object* object, const char* path, float amount);
    // Builds view `view` from the data-type entry `key`: the entry's data
    // type, `additionalTypes` (or else the entry's own additional type), the
    // model code as "Product" for the performance and program entries.
    void BuildView(int view, int key, const std::vector<std::string>& additionalTypes);
    // Fills file kind `kind` with the folder below the data folder and the
    // extension, counting the matching regular files (0 when unreadable).
    void SetFileKind(int kind, const std::string& folderName, const std::string& extension);
    // Runs the pending completion (at most once per operation).
    void CallCompletion(Outcome outcome);

private:
    void AttachTrackListeners();
    void ReleaseSoundingVoices();

    // The load time-out's tick: the loads still pending failed.
    void LoadsTimedOut();

    std::mutex mCompletionMutex;
    Completion mCompletion;  // guarded by mCompletionMutex
    std::atomic<bool> mLoadFailed{false};
    std::unique_ptr<SharedThreadTimer> mLoadTimer;
    int mScope = 0;
    int mLayerIndex = 0;
    float mKnobAmount = 0.0f;
    float mModulationAmount = 0.0f;
    bool mRandomizeEffectEnables = false;
    float mSpeedAmount = 0.0f;
    std::atomic<bool> mBusy{false};
    const int mLayerCount;
    const int mFirstLayerScope;
    std::vector<std::unique_ptr<SoundDatabaseView>> mViews;
    std::vector<FileKindRecord> mFileKinds;
    std::string mDataFolder;
    std::vector<std::unique_ptr<TrackProgramListener>> mTrackListeners;
    Performance* mPerformance = nullptr;
    std::atomic<int> mPendingProgramLoads{0};

    Environment mEnvironment;
    Context* mContext = nullptr;
    SoundDatabase* mDatabase = nullptr;
};

} // namespace Quorvane::CommonProduct
