#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Products/Common/MainLib/Panel/ModScreenPage.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane::CommonPanel {

// The modulation list (the modulation page's sub-page 0): the selected
// layer's modulations one row at a time, filtered by the Show setting (the
// quick-filter page), and the selected one's "Source", "Intensity" and
// "Intensity Mod Source". A modulation is a child of a modulatable
// parameter (its target); the page keeps a catalogue of named targets in
// numbered groups and lists, group by group and target by target, their
// modulations as rows named "<target> (k/n)".
//
// The common class is abstract: the product supplies its lane, envelope and
// knob targets, the group numbers of its LFOs, envelopes and lanes, and the
// source ranges of its Show kinds.
//
// A modulation deleted while listed (from this page or by a client) marks
// the rows stale; they are rebuilt on the panel's thread once the object
// model's notification has returned (never from inside a row's own
// callback).
//
// A layer bound while the page is not shown only drops the list of the
// layer before: the targets and rows of the new one are collected when the
// list is first needed (the page shown or drawn, or anything that reads or
// edits the rows or targets), so a layer change does not build a list that
// nobody looks at. Threads: the panel's thread under the object-tree write lock;
// the rows' deletion notice may come from any thread that changes the tree.
class ModScreenPage::MainPage : public PanelScreenPageFieldEdit {
public:
    static constexpr int kPerformanceGroup = 1;
    static constexpr int kArpeggiatorGroup = 2;
    static constexpr int kFilterGroup = 3;
    static constexpr int kPitchGroup = 4;
    static constexpr int kAmpGroup = 5;
    static constexpr int kFirstEffectGroup = 6;
    static constexpr int kPerformanceEqGroup = 10;
    static constexpr int kEffectCount = 4;
    static constexpr const char* kNoTargetName = "Bug- please report";

    // A source range [low, high]; low -1 lets every modulation in.
    using SourceRange = std::pair<int, int>;

    // One named target: its modulations are the parameter's children, the
    // first `builtIn` of them built in and never listed.
    class ModulationTarget final : public ServerObjectListener {
    public:
        ModulationTarget(MainPage& page, ServerObject* parameter, std::string name, int builtIn)
            : mPage(page)
            , mName(std::move(name))
            , mBuiltIn(builtIn)
        {
            SetServerObject(parameter, false);
        }
        ~ModulationTarget() override { SetServerObject(nullptr, false); }
        const std::string& GetName() const { return mName; }
        int GetBuiltInCount() const { return mBuiltIn; }
        // A modulation made by anyone else (a client, an undo): the rows are
        // rebuilt on the panel's thread, after the notification.
        void ChildAdded(Object* parent, int index, int count) override;

    private:
        MainPage& mPage;
        const std::string mName;
        const int mBuiltIn;
    };

    // One listed modulation.
    class Modulation final : public ServerObjectListener {
    public:
        Modulation(MainPage& page, ServerObject* modulation, std::string name, int index)
            : mPage(page)
            , mName(std::move(name))
            , mIndex(index)
        {
            SetServerObject(modulation, false);
        }
        ~Modulation() override { SetServerObject(nullptr, false); }
        // Unbinds, then asks for the rows to be rebuilt once the
        // notification has returned.
        void ObjectDeleted(Object* object) override;
        const std::string& GetName() const { return mName; }
        int GetIndex() const { return mIndex; }

    private:
        MainPage& mPage;
        const std::string mName;
        const int mIndex;
    };

    // Watches insert effect `index`: another type changes its edit
    // parameters, so its targets are collected again.
    class EffectTypeListener final : public ServerObjectListener {
    public:
        EffectTypeListener(MainPage& page, int index) : mPage(page), mIndex(index) {}
        void ChildChanged(Object* parent, int index, Object* child) override
        {
            if (!mPage.IsCollectPending())
                mPage.CollectEffectTargets(mIndex);
        }

    private:
        MainPage& mPage;
        const int mIndex;
    };

    explicit MainPage(ModScreenPage& group);
    ~MainPage() override;

    // ----- Added, in their order. -----
    virtual void CollectLaneTargets(int lane) = 0;
    virtual int GetFirstLaneGroup() = 0;
    virtual int GetBuiltInPanModulationCount() = 0;
    virtual int GetFirstEnvelopeGroup() = 0;
    virtual int GetFirstLfoGroup() = 0;
    virtual void WillDeleteModulation(Object* modulation) {}
    virtual void EffectChanged(int effect);
    virtual void LanesChanged();
    virtual void CollectEffectTargets(int effect);
    virtual void AddModulationsForShowKind(int kind, int value) = 0;
    virtual void CollectAllTargets(Object* program, Object* patch, Object* voice);
    virtual void CollectEnvelopeTargets(int envelope);
    virtual void CollectAmpTargets(Object* voice);

    // ----- The page. -----
    void ActivatePage() override;
    void Draw() override;
    bool SelectPreviousField() override;
    bool SelectNextField() override;

    void Bind(Object* program, Object* patch, Object* voice);
    // Collects the bound layer's targets and rows if a bind left them for
    // later; does nothing otherwise.
    void CollectIfPending();
    bool IsCollectPending() const { return mCollectPending; }
    void CollectPerformanceTargets();
    void CollectPerformanceEqTargets();
    void CollectArpeggiatorTargets();
    void CollectFilterTargets();
    void CollectPitchTargets(Object* voice);
    void CollectLfoTargets(int lfo);
    void AddModulationTarget(int group, const std::string& name, Object* parameter, int builtIn = 0);
    void ClearModulationTargets(int group);
    void ClearModulations();
    void RebuildModulationList();
    void SelectModulation(int row, int field);
    void SelectModulationOfObject(Object* modulation, int field);
    void DeleteSelectedModulation();
    void LaneChanged(int lane);
    void FilterChanged();
    std::string GetTargetName(Object* parameter) const;
    // The rows of every target of every group (the product's Show kinds).
    void AddModulationsOfAllGroups(std::optional<SourceRange> range);
    void AddModulationsOfGroup(int group, std::optional<SourceRange> range);
    void AddModulationsOfTarget(ModulationTarget& target, std::optional<SourceRange> range);

    // A listed modulation went (any thread): the rows are rebuilt on the
    // panel's thread (RebuildIfStale).
    void MarkStale();
    void RebuildIfStale();
    bool IsStale() const { return mStale.load(std::memory_order_acquire); }

    int GetRowCount() const
    {
        Collected();
        return static_cast<int>(mRows.size());
    }
    int GetCurrentRow() const
    {
        Collected();
        return mCurrentRow;
    }
    const Modulation* GetRow(int row) const;
    int GetGroupCount() const { return static_cast<int>(mGroups.size()); }
    const std::vector<std::unique_ptr<ModulationTarget>>& GetTargets(int group) const;
    ModScreenPage& GetGroup() const { return mGroup; }
    Object* GetVoice() const { return mVoice; }
    Object* GetProgram() const { return mProgram; }
    int GetValueLaneCount() const;
    // The Show setting (kind, value).
    std::pair<int, int> GetShowKind() const;

private:
    // The reading accessors collect a pending list first.
    void Collected() const
    {
        if (mCollectPending)
            const_cast<MainPage*>(this)->CollectIfPending();
    }

    ModScreenPage& mGroup;
    int mCurrentRow = 0;
    std::vector<std::unique_ptr<Modulation>> mRows;
    std::vector<std::vector<std::unique_ptr<ModulationTarget>>> mGroups;
    std::array<std::unique_ptr<EffectTypeListener>, kEffectCount> mEffectListeners;
    Object* mProgram = nullptr;
    Object* mPatch = nullptr;
    Object* mVoice = nullptr;
    bool mCollectPending = false;
    std::atomic<bool> mStale{false};
    std::unique_ptr<PanelThread::Signal> mRebuild;
};

} // namespace Quorvane::CommonPanel
