/*
 * Draws a screen page whose lower part switches between wave-sequence lanes and a
 * single-multisample notice, by the "Type" value of a zone object in the patch. Snapshots come in
 * through ForwardLaneSnapshot, which drops them unless the main sub-page is shown, while a full
 * Draw fetches its own from the front panel; both end in UpdateLayerDisplay. That method finds the
 * zone's objects through a cache and forces a redraw when the type changes. Library callbacks only
 * bump an atomic counter and, for collections, raise a redraw signal; the notice compares the
 * counter before it reuses a name.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8PerformScreenPage.h"

#include <algorithm>
#include <cctype>

#include "Database/SoundLibrary.h"
#include "Products/Common/MainLib/Panel/MicroDatabaseSelectField.h"
#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Storage/ObjectTreeEditCount.h"
#include "UI/Panel/ListenerRemoval.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::Tessal8Panel {

namespace {

using CommonPanel::IsPageShownWithParents;
using CommonPanel::ReadInt;

// Indexed by row in GetLaneName: two control lanes first, then the five value lanes, so the length
// must stay at the 7 tested there.
constexpr const char* kLaneNames[] = {"MASTER", "TIMING", "SAMPLE", "PITCH", "SHAPE", "GATE", "STPSEQ"};
constexpr const char* kZonePath = "Voice|Oscillator|MultiSample Set|Velocity Layers|0";
constexpr std::size_t kNoticeNamesKept = 16;

std::string UpperCased(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

int IntAt(Object* base, const char* path)
{
    // Starts at 0, so a read that stores nothing gives 0.
    int value = 0;
    ReadInt(base != nullptr ? base->FindObjectByPath(path) : nullptr, value);
    return value;
}

} // namespace

// ----- The main sub-page. -----

Tessal8PerformScreenPage::Tessal8MainPage::Tessal8MainPage(PanelBase* panel, PanelObjectScreen* screen)
    : MainPage(panel, screen, kFieldCount), SequenceLanesGraphic(panel, screen, kLanesTop, kValueLaneCount)
{
    auto* layer = new CommonPanel::MicroDatabaseSelectField(this, "LAYER A", 1, 15, 31, 96, CommonPanel::kNoUnit, 4, 4, 7);
    layer->SetDataType(kProgramBrowseKind);
    SetField(kLayerField, layer);
    // With another kind of panel there is neither a lane source nor a redraw signal, which is why
    // the collection callbacks test mRedraw before they raise it.
    if (auto* front = dynamic_cast<FrontPanel*>(panel)) {
        SetSelectedLaneSource([front] { return front->GetWaveSequenceSection().GetSelected(); });
        mRedraw = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] {
            if (IsPageShownWithParents(this))
                Draw();
        });
    }
    SoundLibrary* library = SoundLibrary::GetInstance();
    // Stored before AddListener, so that a deletion reported right after registering finds the
    // pointer to clear. The redraw signal is likewise made before the first callback can come.
    mLibrary.store(library, std::memory_order_release);
    if (library != nullptr)
        library->AddListener(this);
}

Tessal8PerformScreenPage::Tessal8MainPage::~Tessal8MainPage()
{
    // The exchange takes the pointer and leaves null in one step, so the listener is removed only
    // if SoundLibraryDeleted has not cleared it already. This must come before the reset of
    // mRedraw, which the callbacks raise.
    if (SoundLibraryBase* library = mLibrary.exchange(nullptr, std::memory_order_acq_rel))
        CommonPanel::RemoveListenerAndWait(*library, static_cast<SoundLibraryBase::Listener*>(this));
    mRedraw.reset();
}

void Tessal8PerformScreenPage::Tessal8MainPage::SoundLibraryDeleted(SoundLibraryBase* library)
{
    // Clears the pointer only if it still names this library; the destructor then skips the
    // removal from a library that is gone.
    mLibrary.compare_exchange_strong(library, nullptr, std::memory_order_acq_rel);
}

void Tessal8PerformScreenPage::Tessal8MainPage::CollectionsAdded(SoundLibraryBase* library,
                                                                 const SoundLibraryBase::CollectionNameMap& collections)
{
    // Counted before the signal is raised, so the draw it causes sees the new count and drops the
    // kept names.
    mLibraryChanges.fetch_add(1, std::memory_order_acq_rel);
    if (mRedraw)
        mRedraw->Raise();
}

void Tessal8PerformScreenPage::Tessal8MainPage::CollectionsRemoved(SoundLibraryBase* library,
                                                                   const SoundLibraryBase::CollectionNameMap& collections)
{
    mLibraryChanges.fetch_add(1, std::memory_order_acq_rel);
    if (mRedraw)
        mRedraw->Raise();
}

// A sound added, removed or renamed may be a multisample the notice names:
// the names are looked up again at the next draw (no redraw for it, most
// such changes name no multisample).
void Tessal8PerformScreenPage::Tessal8MainPage::SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids)
{
    mLibraryChanges.fetch_add(1, std::memory_order_acq_rel);
}

void Tessal8PerformScreenPage::Tessal8MainPage::SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids)
{
    mLibraryChanges.fetch_add(1, std::memory_order_acq_rel);
}

void Tessal8PerformScreenPage::Tessal8MainPage::SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids)
{
    mLibraryChanges.fetch_add(1, std::memory_order_acq_rel);
}

void Tessal8PerformScreenPage::Tessal8MainPage::ActivatePage()
{
    MainPage::ActivatePage();
    // An index of -1 means no field is selected; a selection made earlier is kept when the page
    // comes back.
    if (GetCurrentFieldIndex() == -1)
        SelectFirstField();
    if (PanelScreenFieldBase* field = GetField(GetCurrentFieldIndex()))
        field->ClearZeroStop();
    ResetCache();
}

std::string Tessal8PerformScreenPage::Tessal8MainPage::GetLaneName(int row)
{
    return row >= 0 && row < 7 ? kLaneNames[row] : "";
}

void Tessal8PerformScreenPage::Tessal8MainPage::SetupForPerformance(Object* performance, Object* track, int layer)
{
    ResetCache();
    MainPage::SetupForPerformance(performance, track, layer);
    if (performance == nullptr || track == nullptr)
        return;
    auto* field = static_cast<CommonPanel::MicroDatabaseSelectField*>(GetField(kLayerField));
    CommonPanel::BindField(field, track, "Program");
    // The letter follows the layer index, so 2 gives "LAYER C"; a negative index is shown as
    // "LAYER A".
    field->SetFieldName("LAYER " + std::string(1, static_cast<char>('A' + (layer < 0 ? 0 : layer))));
}

void Tessal8PerformScreenPage::Tessal8MainPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    screen->ClearScreen();
    MainPage::Draw();
    // The line at y 21 lies directly above the lanes and the notice, which both start at y 22.
    screen->DrawLine(0, kLineY, screen->GetWidth() - 1, kLineY, 0);
    if (auto* front = CachedDynamicCast<FrontPanel>(GetPanel())) {
        // Copied into a local first, so mLastSnapshot changes only when the copy succeeded and
        // otherwise keeps its earlier state.
        PatchStepState copy;
        if (front->TryGetLaneSnapshot(copy))
            mLastSnapshot = copy;
    }
    // Forced, because ClearScreen has wiped the lower part even where type and multisample are
    // unchanged.
    UpdateLayerDisplay(mLastSnapshot, false, true);
}

// Builds one record for each value lane and for the master and timing lanes. A missing lane still
// gets its playing step but keeps the default step count and marks; a null wave sequence gives a
// wholly default state.
CommonPanel::SequenceLanesGraphic::LaneState Tessal8PerformScreenPage::Tessal8MainPage::MakeLaneState(Object* waveSequence,
                                                                                          const PatchStepState& snapshot)
{
    LaneState state;
    const auto fill = [&](int record, Object* lane) {
        LaneRecord& out = state[static_cast<std::size_t>(record)];
        out.playingStep = snapshot.currentStep[static_cast<std::size_t>(record)];
        if (lane == nullptr)
            return;
        Object* steps = lane->FindChildByName("Step List");
        out.stepCount = steps != nullptr ? steps->GetNumChildren() : 0;
        // The order is start, end, loop start, loop end; a missing entry reads as 0.
        out.marks = {IntAt(lane, "Sequence Control|Start Step"), IntAt(lane, "Sequence Control|End Step"),
                     IntAt(lane, "Sequence Control|Loop Start Step"), IntAt(lane, "Sequence Control|Loop End Step")};
    };
    if (waveSequence == nullptr)
        return state;
    // Value lanes use their own index as record number, so lane 2 is read from "Value
    // Lanes|2|Object" into record 2.
    for (int k = 0; k < kValueLaneCount; ++k)
        fill(k, waveSequence->FindObjectByPath(("Value Lanes|" + std::to_string(k) + "|Object").c_str()));
    fill(PatchStepState::kMasterRecord, waveSequence->FindChildByName("Master Control"));
    fill(PatchStepState::kTimingRecord, waveSequence->FindChildByName("Timing Lane"));
    return state;
}

void Tessal8PerformScreenPage::Tessal8MainPage::UpdateLayerDisplay(const PatchStepState& snapshot, bool tick, bool force)
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // Kept before the zone is looked up, so a later Draw can fall back on it even if this call
    // finds no zone and draws nothing.
    mLastSnapshot = snapshot;
    const ZoneObjects& found = FindZoneObjects(GetServerObject());
    if (found.zone == nullptr)
        return;
    int type = 0;
    if (ReadInt(found.type, type)) {
        // A change of type means the area still shows the other display. Going from 0 to 1, for
        // example, sets force so that the lanes replace the whole notice.
        if (type != mLastOscillatorType) {
            mLastOscillatorType = type;
            force = true;
        }
    } else {
        // An unreadable type counts as 0, so the layer is treated as a single multisample.
        type = 0;
        if (mLastOscillatorType != 0) {
            mLastOscillatorType = 0;
            force = true;
        }
    }
    mSingleMultisample = type == 0;
    if (type == 1) {
        SequenceLanesGraphic::Draw(found.waveSequence, MakeLaneState(found.waveSequence, snapshot), tick, force);
        return;
    }
    // Types other than 0 and 1 draw nothing here.
    if (type != 0)
        return;
    Object* multisample = found.multisample;
    const ParameterValue value = multisample != nullptr ? multisample->GetValue() : ParameterValue();
    const Uuid uuid = value.GetType() == ParameterValue::UUID ? value.GetUuid() : Uuid();
    // Snapshots can arrive often, so the notice is drawn again only for another multisample or
    // when forced. A value that is not a UUID compares as a default Uuid.
    if (force || uuid != mLastMultisample) {
        mLastMultisample = uuid;
        DrawSingleMultisampleNotice(multisample, uuid);
    }
}

// The returned reference is to mZone, which the next look-up overwrites. A null patch or a missing
// zone leaves the object pointers null, so callers must test them.
const Tessal8PerformScreenPage::Tessal8MainPage::ZoneObjects&
Tessal8PerformScreenPage::Tessal8MainPage::FindZoneObjects(ServerObject* patch)
{
    // The count read before the look-ups: an edit after them shows at the
    // next use.
    const std::uint64_t edits = ObjectTreeEditCount::Current();
    if (patch == mZone.patch && edits == mZone.edits)
        return mZone;
    ZoneObjects found;
    found.patch = patch;
    found.edits = edits;
    found.zone = patch != nullptr ? patch->FindObjectByPath(kZonePath) : nullptr;
    if (found.zone != nullptr) {
        found.type = found.zone->FindChildByName("Type");
        found.object = found.zone->FindChildByName("Object");
    }
    if (found.object != nullptr) {
        found.multisample = found.object->FindChildByName("MultiSample");
        found.waveSequence = found.object->FindChildByName("Wave Sequence");
    }
    mZone = found;
    return mZone;
}

void Tessal8PerformScreenPage::Tessal8MainPage::DrawSingleMultisampleNotice(Object* multisample, const Uuid& uuid)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    // Clears from y 22 to the bottom, leaving the fields and the line above untouched.
    screen->ClearRect(PanelRect{0, 22, screen->GetWidth(), screen->GetHeight() - 22});
    static const std::string kFirstLine = "SINGLE MULTISAMPLE:";
    static const std::string kLastLine = "WAVE SEQUENCE CONTROLS INACTIVE";
    screen->SetFont(4);
    screen->DrawTextAt(kFirstLine, 1, 29);
    screen->DrawTextAt(kLastLine, 1, 47);
    std::string name;
    if (multisample != nullptr) {
        // The count is read before any name is looked up, so a library change during the look-up
        // makes the next draw ask again.
        const unsigned changes = mLibraryChanges.load(std::memory_order_acquire);
        // The size is tested before the search, so with 16 names held the next draw empties the
        // list even if its name is there; it never grows beyond 16.
        if (changes != mNoticeNamesChanges || mNoticeNames.size() >= kNoticeNamesKept) {
            mNoticeNames.clear();
            mNoticeNamesChanges = changes;
        }
        auto found = std::find_if(mNoticeNames.begin(), mNoticeNames.end(),
                                  [&uuid](const auto& entry) { return entry.first == uuid; });
        if (found == mNoticeNames.end()) {
            mNoticeNames.emplace_back(uuid, UpperCased(multisample->GetValueAsText(multisample->GetValue())));
            // Taken afresh, since emplace_back may move the vector's storage and invalidate the
            // old iterator.
            found = mNoticeNames.end() - 1;
        }
        name = found->second;
    }
    screen->DrawText(name, PanelRect{1, 35, 126, 5}, 0, true, false, false);
    // The notice draws in font 4, so the font found on entry is put back for later drawing.
    screen->SetFont(font);
    ++mNoticeDraws;
}

// ----- The page. -----

Tessal8PerformScreenPage::Tessal8PerformScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PerformScreenPage(panel, screen)
{
    SetPage(kMainSubPage, new Tessal8MainPage(panel, screen));
    SetPage(kProgramSetupSubPage, new ProgramSetupPage(panel, screen, true));
}

Tessal8PerformScreenPage::Tessal8MainPage& Tessal8PerformScreenPage::GetTessal8MainPage() const
{
    // The cast is unchecked and relies on the constructor having placed a Tessal8MainPage in this
    // slot.
    return *static_cast<Tessal8MainPage*>(GetPage(kMainSubPage));
}

bool Tessal8PerformScreenPage::IsSingleMultisample() const
{
    return GetTessal8MainPage().IsSingleMultisample();
}

void Tessal8PerformScreenPage::ForwardLaneSnapshot(const PatchStepState& snapshot, bool tick)
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // A snapshot for a hidden page is not stored; the next Draw asks the front panel for a current
    // one.
    if (!IsPageShownWithParents(this) || GetSubPage() != kMainSubPage)
        return;
    GetTessal8MainPage().UpdateLayerDisplay(snapshot, tick, false);
}

} // namespace Quorvane::Tessal8Panel
