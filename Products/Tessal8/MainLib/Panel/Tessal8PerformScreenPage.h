#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Database/SoundLibraryBase.h"
#include "Products/Common/MainLib/Panel/PerformScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Storage/Uuid.h"
#include "SubRate/VoiceModels/PatchStepState.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/SequenceLanesGraphic.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's Perform page: the common page with a main sub-page that
// shows, below the performance's name, the selected layer's program and
// either its wave sequence's lanes (fed from the front panel's lane
// snapshot) or, for a layer that plays a single multisample, a notice that
// the wave-sequence controls do nothing; and the program setup with its
// "Hold" field.
class Tessal8PerformScreenPage : public CommonPanel::PerformScreenPage, public PerformPageProductInterface {
public:
    static constexpr int kValueLaneCount = 5;
    static constexpr int kLanesTop = 22;
    static constexpr int kLineY = 21;

    class Tessal8MainPage : public CommonPanel::PerformScreenPage::MainPage,
                            public CommonPanel::SequenceLanesGraphic,
                            public SoundLibraryBase::Listener {
    public:
        static constexpr int kFieldCount = 2;
        static constexpr int kLayerField = 1;
        static constexpr int kProgramBrowseKind = 3;

        Tessal8MainPage(PanelBase* panel, PanelObjectScreen* screen);
        ~Tessal8MainPage() override;

        void ActivatePage() override;
        // The fields, the line below the name, then the lanes or the notice
        // from the snapshot the panel holds (the last copied one while
        // another thread holds the snapshot's lock). Nothing escapes it.
        void Draw() override;
        void SetupForPerformance(Object* performance, Object* track, int layer) override;
        std::string GetLaneName(int row) override;
        void CollectionsAdded(SoundLibraryBase* library, const SoundLibraryBase::CollectionNameMap& collections) override;
        void CollectionsRemoved(SoundLibraryBase* library, const SoundLibraryBase::CollectionNameMap& collections) override;
        void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override;
        void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override;
        void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override;
        void SoundLibraryDeleted(SoundLibraryBase* library) override;

        // The lanes or the notice (under the screen lock; nothing while the
        // patch listener is unbound).
        void UpdateLayerDisplay(const PatchStepState& snapshot, bool tick, bool force);
        // The graphic's lane state of a wave sequence at a snapshot.
        static LaneState MakeLaneState(Object* waveSequence, const PatchStepState& snapshot);

        bool IsSingleMultisample() const { return mSingleMultisample; }
        const PatchStepState& GetLastSnapshot() const { return mLastSnapshot; }
        int GetNoticeDraws() const { return mNoticeDraws; }

    private:
        // The selected layer's first zone and the objects the display reads
        // there, found again only when the patch or the tree's structure
        // (ObjectTreeEditCount) changed.
        struct ZoneObjects {
            ServerObject* patch = nullptr;
            std::uint64_t edits = 0;
            Object* zone = nullptr;
            Object* type = nullptr;
            Object* object = nullptr;
            Object* multisample = nullptr;
            Object* waveSequence = nullptr;
        };

        const ZoneObjects& FindZoneObjects(ServerObject* patch);
        void DrawSingleMultisampleNotice(Object* multisample, const Uuid& uuid);

        ZoneObjects mZone;
        Uuid mLastMultisample;
        // The notice's names by multisample, looked up in the library once
        // (a query each) and kept until the library's collections or sounds
        // change.
        std::vector<std::pair<Uuid, std::string>> mNoticeNames;
        unsigned mNoticeNamesChanges = 0;
        std::atomic<unsigned> mLibraryChanges{0};
        int mLastOscillatorType = 0;
        bool mSingleMultisample = false;
        // Ours.
        PatchStepState mLastSnapshot;
        int mNoticeDraws = 0;
        std::atomic<SoundLibraryBase*> mLibrary{nullptr};
        std::unique_ptr<PanelThread::Signal> mRedraw;
    };

    Tessal8PerformScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    // PerformPageProductInterface.
    void ForwardLaneSnapshot(const PatchStepState& snapshot, bool tick) override;
    // The layer plays a single multisample: the lane loop knobs only bring
    // the main sub-page up.
    bool IsLaneEditActive() const override { return IsSingleMultisample(); }

    bool IsSingleMultisample() const;
    Tessal8MainPage& GetTessal8MainPage() const;
};

} // namespace Quorvane::Tessal8Panel
