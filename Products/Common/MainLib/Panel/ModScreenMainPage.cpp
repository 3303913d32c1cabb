/*
 * Collects the modulatable parameters of the bound layer into numbered groups, lists their
 * modulations as rows and edits the selected row through three fields. Control runs from Bind to
 * CollectAllTargets, then RebuildModulationList, then SelectModulation, which attaches the fields
 * and draws. When the page is hidden, Bind sets mCollectPending instead, and the first use runs
 * the same chain. Changes in the object tree set mStale and raise a signal, whose callback
 * rebuilds the rows later. Targets must be collected before rows, because rows are made from the
 * children of the targets.
 */
#include "Products/Common/MainLib/Panel/ModScreenMainPage.h"

#include <algorithm>

#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Common/MainLib/Panel/EffectsSection.h"
#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Products/Common/MainLib/Panel/FilterSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/LfoSection.h"
#include "Products/Common/MainLib/Panel/ModQuickFilterSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/ModSourceField.h"
#include "Products/Common/MainLib/Panel/SequencerSection.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

using Adjacent = AdjacentNameValueFieldBase<PanelScreenNameValueField>;

// The group count when no quick-filter page says it.
constexpr int kDefaultGroupCount = 44;
constexpr int kControllerKind = 11;
constexpr int kSourceKind = 12;
// These map a controller number to its two source ids: controller 1 has 5 and 124, controller 119
// has 123 and 242. The two id blocks therefore do not overlap for controllers 1 to 119. The
// offsets must match those the quick-filter page uses to look up names.
constexpr int kUnipolarOffset = 4;
constexpr int kBipolarOffset = 123;

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// Accepts a null base, so collectors can chain lookups without checking each step;
// AddModulationTarget then drops the null result.
Object* Path(Object* base, const char* path)
{
    return base != nullptr ? base->FindObjectByPath(path) : nullptr;
}

// Gives 0 for a null object and for a value that is not an integer, so a source range that
// includes 0 matches those too.
int IntOf(Object* object)
{
    if (object == nullptr)
        return 0;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

// Null when the page is missing or of another type; callers then fall back to showing all
// modulations or to the default group count.
ModQuickFilterSelectScreenPage* QuickFilterOf(PanelObjectScreen* screen)
{
    return dynamic_cast<ModQuickFilterSelectScreenPage*>(screen->GetPageManager().GetPage(ModScreenPage::kQuickFilterPage));
}

} // namespace

// ----- Rows. -----

void ModScreenPage::MainPage::Modulation::ObjectDeleted(Object* object)
{
    // Only marks: the row is not deleted from inside its own callback, nor
    // the list rebuilt while the object model is still notifying.
    ServerObjectListener::ObjectDeleted(object);
    mPage.MarkStale();
}

void ModScreenPage::MainPage::ModulationTarget::ChildAdded(Object* parent, int index, int count)
{
    mPage.MarkStale();
}

// ----- The page. -----

ModScreenPage::MainPage::MainPage(ModScreenPage& group)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), 3)
    , mGroup(group)
    , mRebuild(std::make_unique<PanelThread::Signal>(group.GetFrontPanel().GetThread(), [this] { RebuildIfStale(); }))
{
    ModQuickFilterSelectScreenPage* filter = QuickFilterOf(group.GetScreen());
    // The number of groups is fixed here and not changed later, so the quick-filter page has to be
    // on the screen before this page is built for its count to be used.
    mGroups.resize(static_cast<std::size_t>(filter != nullptr ? filter->GetGroupCount() : kDefaultGroupCount));
    for (int i = 0; i < kEffectCount; ++i)
        mEffectListeners[static_cast<std::size_t>(i)] = std::make_unique<EffectTypeListener>(*this, i);
    // Other methods rely on these positions: SelectModulation binds fields 0, 1 and 2 to children
    // by index, and SelectPreviousField enters the row above at field 2.
    SetField(0, new ModSourceNameValueField(this, "Source", 1, 23, 37, 87));
    SetField(1, new Adjacent(this, "Intensity", 1, 33, 44, 80));
    SetField(2, new ModSourceNameValueField(this, "Int Mod", 1, 43, 40, 84));
}

ModScreenPage::MainPage::~MainPage()
{
    // MarkStale tests mRebuild, so with the signal gone a later notice raises nothing. Targets and
    // rows are cleared by hand while the page is still whole: mStale is declared after them, so it
    // would otherwise be destroyed before the listeners that write to it.
    mRebuild.reset();
    for (int group = 0; group < GetGroupCount(); ++group)
        ClearModulationTargets(group);
    ClearModulations();
    for (auto& listener : mEffectListeners)
        listener->SetServerObject(nullptr, false);
}

const ModScreenPage::MainPage::Modulation* ModScreenPage::MainPage::GetRow(int row) const
{
    Collected();
    return row >= 0 && row < GetRowCount() ? mRows[static_cast<std::size_t>(row)].get() : nullptr;
}

const std::vector<std::unique_ptr<ModScreenPage::MainPage::ModulationTarget>>&
ModScreenPage::MainPage::GetTargets(int group) const
{
    Collected();
    // Returned by reference for an invalid group, so it has to outlive the call.
    static const std::vector<std::unique_ptr<ModulationTarget>> none;
    return group >= 0 && group < GetGroupCount() ? mGroups[static_cast<std::size_t>(group)] : none;
}

int ModScreenPage::MainPage::GetValueLaneCount() const
{
    SequencerSection* sequencer = mGroup.GetFrontPanel().GetSequencerSection();
    return sequencer != nullptr ? sequencer->GetMaxValueLaneCount() : 0;
}

std::pair<int, int> ModScreenPage::MainPage::GetShowKind() const
{
    ModQuickFilterSelectScreenPage* filter = QuickFilterOf(GetScreen());
    if (filter == nullptr)
        return {0, 0};
    const auto entry = filter->GetShowEntry();
    return {entry.kind, entry.value};
}

void ModScreenPage::MainPage::Bind(Object* program, Object* patch, Object* voice)
{
    SetTitle(mGroup.LayerLetter() + ": Mods");
    mProgram = program;
    mPatch = patch;
    mVoice = voice;
    // Cleared before collecting, because RebuildModulationList takes a set flag as a request to
    // collect first and would gather the targets a second time.
    mCollectPending = false;
    const bool bound = program != nullptr && patch != nullptr && voice != nullptr;
    if (bound && IsActive() && IsShownWithParents(this)) {
        CollectAllTargets(program, patch, voice);
        RebuildModulationList();
        return;
    }
    // Targets and rows listen to the previous layer's objects, so they are dropped even though
    // nothing new is collected yet.
    for (int group = 0; group < GetGroupCount(); ++group)
        ClearModulationTargets(group);
    ClearModulations();
    DetachAllFields();
    mCurrentRow = 0;
    if (!bound)
        return;
    // Not shown: collected when first needed.
    for (auto& listener : mEffectListeners)
        listener->SetServerObject(nullptr, false);
    // Reached only with program, patch and voice all present, so the deferred collection gets the
    // same kind of arguments as an immediate one.
    mCollectPending = true;
}

void ModScreenPage::MainPage::CollectIfPending()
{
    if (!mCollectPending)
        return;
    // Cleared before the work starts: the steps below come back to CollectIfPending through
    // RebuildModulationList and SelectModulation, and would otherwise recurse without end.
    mCollectPending = false;
    CollectAllTargets(mProgram, mPatch, mVoice);
    RebuildModulationList();
}

void ModScreenPage::MainPage::AddModulationTarget(int group, const std::string& name, Object* parameter, int builtIn)
{
    // A parameter that does not exist is skipped silently, so a group holds only real parameters
    // and its size can differ between layers.
    if (parameter == nullptr || group < 0 || group >= GetGroupCount())
        return;
    mGroups[static_cast<std::size_t>(group)].push_back(std::make_unique<ModulationTarget>(*this, AsServer(parameter), name, builtIn));
}

void ModScreenPage::MainPage::ClearModulationTargets(int group)
{
    if (group >= 0 && group < GetGroupCount())
        mGroups[static_cast<std::size_t>(group)].clear();
}

void ModScreenPage::MainPage::ClearModulations()
{
    mRows.clear();
}

void ModScreenPage::MainPage::CollectAllTargets(Object* program, Object* patch, Object* voice)
{
    // The collectors defined here each empty their own group before filling it, so running them
    // again for another layer replaces the old targets instead of adding to them.
    CollectPerformanceTargets();
    CollectPerformanceEqTargets();
    CollectArpeggiatorTargets();
    CollectFilterTargets();
    CollectPitchTargets(voice);
    CollectAmpTargets(voice);
    LfoSection* lfos = mGroup.GetFrontPanel().GetLfoSection();
    for (int lfo = 0; lfos != nullptr && lfo < lfos->GetChildCount(); ++lfo)
        CollectLfoTargets(lfo);
    for (int envelope = 0; envelope < 4; ++envelope)
        CollectEnvelopeTargets(envelope);
    for (int effect = 0; effect < kEffectCount; ++effect)
        CollectEffectTargets(effect);
    // Both ends are included, so there are two more lane indices than value lanes: with 8 value
    // lanes the index runs from 0 to 9. LanesChanged must use the same bounds.
    for (int lane = 0; lane <= GetValueLaneCount() + 1; ++lane)
        CollectLaneTargets(lane);
}

void ModScreenPage::MainPage::CollectPerformanceTargets()
{
    ClearModulationTargets(kPerformanceGroup);
    // The group mixes two scopes: tempo, scale and main volume belong to the performance, while
    // layer volume and the unison settings come from the current track. It therefore has to be
    // collected again when the layer changes.
    Object* performance = mGroup.GetFrontPanel().GetPerformanceObject();
    AddModulationTarget(kPerformanceGroup, "Tempo", Path(performance, "Tempo"));
    AddModulationTarget(kPerformanceGroup, "Perf Scale", Path(performance, "Scale"));
    AddModulationTarget(kPerformanceGroup, "Perf Volume", Path(performance, "Audio Outputs|Main|Volume"));
    Object* track = mGroup.GetFrontPanel().GetCurrentTrackObject();
    AddModulationTarget(kPerformanceGroup, "Layer Volume", Path(track, "Output|Volume"));
    if (Object* assign = Path(track, "Program|Voice Assign")) {
        AddModulationTarget(kPerformanceGroup, "Unison Voices", Path(assign, "# of Unison Voices"));
        AddModulationTarget(kPerformanceGroup, "Unison Detune", Path(assign, "Unison Detune"));
        AddModulationTarget(kPerformanceGroup, "Unison Thickness", Path(assign, "Unison Thickness"));
        AddModulationTarget(kPerformanceGroup, "Unison Stereo", Path(assign, "Unison Stereo Spread"));
    }
}

void ModScreenPage::MainPage::CollectArpeggiatorTargets()
{
    ClearModulationTargets(kArpeggiatorGroup);
    Object* arpeggiator = Path(mGroup.GetFrontPanel().GetCurrentTrackObject(), "Arpeggiator|Object");
    // The group was cleared first, so returning here leaves it empty rather than holding the
    // previous layer's targets.
    if (arpeggiator == nullptr)
        return;
    const std::pair<const char*, const char*> targets[] = {
        {"Arpeg Latch", "Latch"}, {"Arpeg Resolution", "Resolution"}, {"Arpeg Swing", "Swing"},
        {"Arpeg Gate", "Gate"},   {"Arpeg Sync Notes", "Sync Notes"}, {"Arpeg Sort", "Sort"},
    };
    for (const auto& [name, path] : targets)
        AddModulationTarget(kArpeggiatorGroup, name, Path(arpeggiator, path));
}

void ModScreenPage::MainPage::CollectFilterTargets()
{
    ClearModulationTargets(kFilterGroup);
    FilterSection* section = mGroup.GetFrontPanel().GetFilterSection();
    Object* model = section != nullptr ? Path(section->GetServerObject(), "Object") : nullptr;
    if (model == nullptr)
        return;
    const std::pair<const char*, const char*> targets[] = {
        {"Filter Cutoff", "Frequency"},       {"Filter Resonance", "Resonance"},    {"Filter Trim", "Input Trim"},
        {"Filter Output", "Output Level"},    {"Filter Crossfade", "Crossfade"},    {"Filter Manual 1 LP", "Manual 1 LP"},
        {"Filter Manual 1 HP", "Manual 1 HP"}, {"Filter Manual 1 BP", "Manual 1 BP"}, {"Filter Manual 1 Dry", "Manual 1 Dry"},
        {"Filter Manual 2 LP", "Manual 2 LP"}, {"Filter Manual 2 HP", "Manual 2 HP"}, {"Filter Manual 2 BP", "Manual 2 BP"},
        {"Filter Manual 2 Dry", "Manual 2 Dry"},
    };
    for (const auto& [name, path] : targets)
        AddModulationTarget(kFilterGroup, name, Path(model, path));
}

void ModScreenPage::MainPage::CollectPitchTargets(Object* voice)
{
    ClearModulationTargets(kPitchGroup);
    Object* pitch = Path(voice, "Pitch");
    const std::pair<const char*, const char*> targets[] = {
        {"Pitch Octave", "Octave"}, {"Pitch Transpose", "Transpose"}, {"Pitch Tune", "Tune"},
        {"Pitch Slope", "Slope"},   {"Portamento", "Portamento"},     {"Portamento Time", "Portamento Time"},
    };
    for (const auto& [name, path] : targets)
        AddModulationTarget(kPitchGroup, name, Path(pitch, path));
}

void ModScreenPage::MainPage::CollectAmpTargets(Object* voice)
{
    ClearModulationTargets(kAmpGroup);
    AddModulationTarget(kAmpGroup, "Amp Level", Path(voice, "Amp|Level"));
    AddModulationTarget(kAmpGroup, "Amp Velocity", Path(voice, "Amp|Velocity Intensity"));
    // The leading children of Pan are built in; passing their number keeps them out of the rows
    // and out of the (k/n) count.
    AddModulationTarget(kAmpGroup, "Pan", Path(voice, "Output|Pan"), GetBuiltInPanModulationCount());
    AddModulationTarget(kAmpGroup, "Random Pan", Path(voice, "Output|Random Pan"));
}

void ModScreenPage::MainPage::CollectEffectTargets(int effect)
{
    // Effect indices 0 to 3 map to groups 6 to 9, so index 2 fills group 8 with names that begin
    // with "Delay".
    const int group = kFirstEffectGroup + effect;
    ClearModulationTargets(group);
    EffectsSection* section = mGroup.GetFrontPanel().GetEffectsSection();
    Object* slot = section != nullptr ? section->GetChildObject(effect) : nullptr;
    // Done before the null check, so that a missing slot also detaches the listener from the
    // object it watched before.
    mEffectListeners[static_cast<std::size_t>(effect)]->SetServerObject(AsServer(slot), false);
    if (slot == nullptr)
        return;
    static const char* const prefixes[kEffectCount] = {"PreFX", "ModFX", "Delay", "Reverb"};
    const std::string prefix = prefixes[effect];
    AddModulationTarget(group, prefix + " Wet/Dry", Path(slot, "Object|Wet/Dry"));
    Object* type = slot->FindChildByName("Type");
    // The knob labels depend on the effect type, looked up by its text. That is why a type change
    // requires these targets to be collected again. With index 2 and a first label of "Time", the
    // target is named "Delay E1 Time".
    const std::string typeName = type != nullptr ? type->GetValueAsText(type->GetValue()) : std::string();
    const EffectSlotTable::KnobLabels& labels =
        EffectSlotTable::GetInstance().GetEditKnobLabels(EffectSlotTable::StripAllSuffix(typeName));
    const std::array<Object*, 3> knobs = GetEffectMacroModifiers(*section, effect);
    static const char* const edits[3] = {" E1 ", " E2 ", " E3 "};
    // A missing knob is skipped without renumbering the others: if the second is null, the names
    // still run E1, E3.
    for (int k = 0; k < 3; ++k) {
        if (knobs[static_cast<std::size_t>(k)] != nullptr)
            AddModulationTarget(group, prefix + edits[k] + labels[static_cast<std::size_t>(k)],
                                Path(knobs[static_cast<std::size_t>(k)], "Value"));
    }
}

void ModScreenPage::MainPage::CollectPerformanceEqTargets()
{
    ClearModulationTargets(kPerformanceEqGroup);
    Object* eq = Path(mGroup.GetFrontPanel().GetPerformanceObject(),
                      "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object");
    if (eq == nullptr)
        return;
    const std::pair<const char*, const char*> targets[] = {
        {"Perf EQ Trim", "Input Trim"},         {"Perf EQ Low Type", "Band 1|Type"},    {"Perf EQ Low Freq", "Band 1|Frequency"},
        {"Perf EQ Low Q", "Band 1|Q"},          {"Perf EQ Low Gain", "Band 1|Gain"},    {"Perf EQ Mid 1 Freq", "Band 2|Frequency"},
        {"Perf EQ Mid 1 Q", "Band 2|Q"},        {"Perf EQ Mid 1 Gain", "Band 2|Gain"},  {"Perf EQ Mid 2 Freq", "Band 3|Frequency"},
        {"Perf EQ Mid 2 Q", "Band 3|Q"},        {"Perf EQ Mid 2 Gain", "Band 3|Gain"},  {"Perf EQ High Type", "Band 4|Type"},
        {"Perf EQ High Freq", "Band 4|Frequency"}, {"Perf EQ High Q", "Band 4|Q"},      {"Perf EQ High Gain", "Band 4|Gain"},
    };
    for (const auto& [name, path] : targets)
        AddModulationTarget(kPerformanceEqGroup, name, Path(eq, path));
}

void ModScreenPage::MainPage::CollectLfoTargets(int lfo)
{
    const int group = GetFirstLfoGroup() + lfo;
    ClearModulationTargets(group);
    LfoSection* section = mGroup.GetFrontPanel().GetLfoSection();
    Object* object = section != nullptr ? section->GetModulatorObject(lfo) : nullptr;
    if (object == nullptr)
        return;
    // The section is known to be non-null here, since the object could only come from it. Each
    // suffix starts with a space, so a section name "LFO 1" gives "LFO 1 Waveform".
    const std::string prefix = section->GetLfoName(lfo);
    const std::pair<const char*, const char*> targets[] = {
        {" Tempo Sync", "MIDI Sync|Tempo Sync"}, {" Note", "MIDI Sync|Note Length"},
        {" Note Mult", "MIDI Sync|Note Length Multiplier"}, {" Waveform", "Waveform"},
        {" Frequency", "Frequency"}, {" Start Phase", "Start Phase"}, {" Rndm Phase", "Start Phase Random"},
        {" Offset", "Offset"}, {" Curve", "Shape"}, {" Fade", "Fade"},
    };
    for (const auto& [name, path] : targets)
        AddModulationTarget(group, prefix + name, Path(object, path));
}

void ModScreenPage::MainPage::CollectEnvelopeTargets(int envelope)
{
    // The product chooses where the envelope groups start; the four envelopes take consecutive
    // groups from there, and a number past the group count is ignored.
    const int group = GetFirstEnvelopeGroup() + envelope;
    ClearModulationTargets(group);
    EnvelopeSection* section = mGroup.GetFrontPanel().GetEnvelopeSection();
    Object* object = section != nullptr ? section->GetModulatorObject(envelope) : nullptr;
    if (object == nullptr)
        return;
    const std::string prefix = section->GetEnvelopeShortName(envelope);
    const std::pair<const char*, const char*> targets[] = {
        {" Attack", "Attack Time"},   {" Decay", "Decay Time"},     {" Sustain", "Sustain Level"},
        {" Release", "Release Time"}, {" Atk Curve", "Attack Curve"}, {" Dcy Curve", "Decay Curve"},
        {" Rel Curve", "Release Curve"},
    };
    for (const auto& [name, path] : targets)
        AddModulationTarget(group, prefix + name, Path(object, path));
}

// ----- Rows. -----

void ModScreenPage::MainPage::AddModulationsOfTarget(ModulationTarget& target, std::optional<SourceRange> range)
{
    ServerObject* parameter = target.GetServerObject();
    if (parameter == nullptr)
        return;
    const int count = parameter->GetNumChildren();
    const int builtIn = target.GetBuiltInCount();
    if (count - builtIn <= 0)
        return;
    // Starts after the built-in children: with 5 children of which 2 are built in, indices 2 to 4
    // become rows.
    for (int i = builtIn; i < count; ++i) {
        auto* modulation = AsServer(parameter->GetChildObject(i));
        if (modulation == nullptr)
            continue;
        // A modulation passes when either its source or its intensity source lies in the range. A
        // low bound of -1 accepts all of them.
        if (range) {
            const auto inRange = [&](const char* name) {
                const int source = IntOf(modulation->FindChildByName(name));
                return range->first == -1 || (source >= range->first && source <= range->second);
            };
            if (!inRange("Source") && !inRange("Intensity Mod Source"))
                continue;
        }
        // One modulation can qualify in more than one pass, for example with a controller's
        // unipolar id as source and its bipolar id as intensity source. Comparing objects keeps it
        // to a single row.
        const bool listed = std::any_of(mRows.begin(), mRows.end(),
                                        [&](const auto& row) { return row->GetServerObject() == modulation; });
        if (listed)
            continue;
        // The number counts all of the target's own modulations, not just those that pass the
        // filter, so a filtered list may show "(2/3)" alone. The row also keeps the raw child
        // index i, which deletion needs: with 2 built in, "(1/3)" has index 2.
        const std::string name = target.GetName() + " (" + std::to_string(i - builtIn + 1) + "/" +
                                 std::to_string(count - builtIn) + ")";
        mRows.push_back(std::make_unique<Modulation>(*this, modulation, name, i));
    }
}

void ModScreenPage::MainPage::AddModulationsOfGroup(int group, std::optional<SourceRange> range)
{
    if (group < 0 || group >= GetGroupCount())
        return;
    for (const auto& target : mGroups[static_cast<std::size_t>(group)])
        AddModulationsOfTarget(*target, range);
}

void ModScreenPage::MainPage::AddModulationsOfAllGroups(std::optional<SourceRange> range)
{
    // Fixes the row order: by group, then by target within the group, then by child index.
    for (int group = 0; group < GetGroupCount(); ++group)
        AddModulationsOfGroup(group, range);
}

void ModScreenPage::MainPage::RebuildModulationList()
{
    // CollectIfPending calls back into this method once the targets exist, so the nested call has
    // already done the rebuild.
    if (mCollectPending) {
        CollectIfPending();
        return;
    }
    // Reset before the rows are read, so a notice that arrives during the rebuild marks the list
    // stale again and raises the signal once more.
    mStale.store(false, std::memory_order_release);
    const auto [kind, value] = GetShowKind();
    ClearModulations();
    if (kind == 0) {
        AddModulationsOfAllGroups(std::nullopt);
    } else if (kind == kControllerKind) {
        // Two passes put the matches on the unipolar id before those on the bipolar one:
        // controller 16 searches for id 20, then for id 139.
        AddModulationsOfAllGroups(SourceRange{value + kUnipolarOffset, value + kUnipolarOffset});
        AddModulationsOfAllGroups(SourceRange{value + kBipolarOffset, value + kBipolarOffset});
    } else if (kind == kSourceKind) {
        AddModulationsOfAllGroups(SourceRange{value, value});
    } else {
        // Here the kind is itself the group number, and the group is listed without a source
        // filter. A kind outside the group range adds nothing at this step; the product's hook
        // then adds its own rows.
        AddModulationsOfGroup(kind, std::nullopt);
        AddModulationsForShowKind(kind, value);
    }
    SelectModulation(0, 0);
}

void ModScreenPage::MainPage::MarkStale()
{
    // The exchange lets only the first notice raise the signal until a rebuild clears the flag, so
    // deleting many modulations at once asks for a single rebuild.
    if (!mStale.exchange(true, std::memory_order_acq_rel) && mRebuild)
        mRebuild->Raise();
}

void ModScreenPage::MainPage::RebuildIfStale()
{
    // The signal can arrive after the rows were already rebuilt, as DeleteSelectedModulation does;
    // the flag is then clear and nothing happens. A pending collection is left alone because it
    // builds the rows itself.
    if (!mStale.load(std::memory_order_acquire) || mCollectPending)
        return;
    // Saved first, because RebuildModulationList moves the selection to row 0, field 0.
    const int row = mCurrentRow;
    const int field = std::max(mCurrentField, 0);
    RebuildModulationList();
    SelectModulation(row, field);
}

void ModScreenPage::MainPage::SelectModulation(int row, int field)
{
    // Has to precede the test for rows. A deferred collection selects row 0 on its own, and the
    // requested row is applied after it.
    CollectIfPending();
    if (mRows.empty()) {
        DetachAllFields();
        mCurrentRow = 0;
    } else {
        // Callers may pass a row outside the list: with 5 rows, 5 becomes 4 and -1 becomes 0.
        row = std::clamp(row, 0, GetRowCount() - 1);
        ServerObject* modulation = mRows[static_cast<std::size_t>(row)]->GetServerObject();
        const char* names[3] = {"Source", "Intensity", "Intensity Mod Source"};
        // A row whose object has gone binds null to the fields, which lasts until the rows are
        // rebuilt.
        for (int i = 0; i < 3; ++i)
            GetField(i)->SetServerObject(AsServer(modulation != nullptr ? modulation->FindChildByName(names[i]) : nullptr),
                                         false);
        mCurrentRow = row;
        SetCurrentField(field);
    }
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

void ModScreenPage::MainPage::SelectModulationOfObject(Object* modulation, int field)
{
    // GetRowCount collects a pending list before the rows are read. If the modulation is not
    // listed, the selection stays as it was.
    for (int row = 0; row < GetRowCount(); ++row) {
        if (mRows[static_cast<std::size_t>(row)]->GetServerObject() == modulation)
            SelectModulation(row, field);
    }
}

void ModScreenPage::MainPage::DeleteSelectedModulation()
{
    CollectIfPending();
    if (mCurrentRow < 0 || mCurrentRow >= GetRowCount())
        return;
    const int row = mCurrentRow;
    const Modulation& current = *mRows[static_cast<std::size_t>(row)];
    ServerObject* modulation = current.GetServerObject();
    Object* target = modulation != nullptr ? modulation->GetParent() : nullptr;
    if (target == nullptr)
        return;
    WillDeleteModulation(modulation);
    // The raw child index within the target, built-in children included, and not the number shown
    // in the row's name. It is read before the deletion, since the rebuild below destroys the row.
    const int index = current.GetIndex();
    const Object::ChangeType kind = mGroup.GetFrontPanel().AreEditsUndoable() ? Object::EDIT : Object::DIRECT;
    mGroup.GetFrontPanel().BeginUndoTransaction(target, "Delete Modulation");
    target->DeleteChildObject(index, 1, kind);
    // The notification has returned: the rows are rebuilt now, and the
    // same position stays selected.
    if (IsStale())
        RebuildModulationList();
    // Selects the row that moved up into the deleted one's place. After deleting index 4 of 5
    // rows, the clamp gives index 3.
    SelectModulation(row, 0);
}

void ModScreenPage::MainPage::EffectChanged(int effect)
{
    // A pending collection will read the new effect anyway, so there is nothing to update yet.
    if (mCollectPending)
        return;
    CollectEffectTargets(effect);
    const int kind = GetShowKind().first;
    // Show all and the effect groups, kinds 6 to 9, list rows made from these targets, so they are
    // built again from the new ones.
    if (kind == 0 || (kind >= kFirstEffectGroup && kind < kFirstEffectGroup + kEffectCount))
        RebuildModulationList();
}

void ModScreenPage::MainPage::LanesChanged()
{
    if (mCollectPending)
        return;
    const int last = GetValueLaneCount() + 1;
    for (int lane = 0; lane <= last; ++lane)
        CollectLaneTargets(lane);
    const int kind = GetShowKind().first;
    // The lane groups are consecutive and the upper bound is included: with 8 value lanes they run
    // from first to first + 9.
    const int first = GetFirstLaneGroup();
    if (kind == 0 || (kind >= first && kind <= first + last))
        RebuildModulationList();
}

void ModScreenPage::MainPage::LaneChanged(int lane)
{
    if (mCollectPending)
        return;
    CollectLaneTargets(lane);
    // Only this lane's targets were replaced, so a list showing another lane's group keeps its
    // rows and its selection.
    const int kind = GetShowKind().first;
    if (kind == 0 || kind == GetFirstLaneGroup() + lane)
        RebuildModulationList();
}

void ModScreenPage::MainPage::FilterChanged()
{
    if (mCollectPending)
        return;
    CollectFilterTargets();
    const int kind = GetShowKind().first;
    if (kind == 0 || kind == kFilterGroup)
        RebuildModulationList();
}

std::string ModScreenPage::MainPage::GetTargetName(Object* parameter) const
{
    Collected();
    // Searches the groups in order and returns the first match, so a parameter catalogued twice
    // gets the name from the lower group.
    for (const auto& group : mGroups) {
        for (const auto& target : group) {
            if (target->GetServerObject() == parameter)
                return target->GetName();
        }
    }
    return kNoTargetName;
}

bool ModScreenPage::MainPage::SelectNextField()
{
    // With Enter held, the step changes the row and keeps the field. Past the last row the clamp
    // in SelectModulation stays there, and the key still counts as handled.
    if (GetPanel()->IsEnterHeld()) {
        SelectModulation(mCurrentRow + 1, mCurrentField);
        return true;
    }
    if (PanelScreenPageFieldEdit::SelectNextField())
        return true;
    // After the last field the cursor goes on to the first field of the next row; false is
    // returned only at the end of the list.
    if (mCurrentRow + 1 < GetRowCount()) {
        SelectModulation(mCurrentRow + 1, 0);
        return true;
    }
    return false;
}

bool ModScreenPage::MainPage::SelectPreviousField()
{
    if (GetPanel()->IsEnterHeld()) {
        SelectModulation(mCurrentRow - 1, mCurrentField);
        return true;
    }
    if (PanelScreenPageFieldEdit::SelectPreviousField())
        return true;
    // Mirrors SelectNextField: from the first field it goes to the last field of the row above, so
    // stepping back visits the fields in reverse order.
    if (mCurrentRow > 0) {
        SelectModulation(mCurrentRow - 1, 2);
        return true;
    }
    return false;
}

void ModScreenPage::MainPage::ActivatePage()
{
    // Runs before the base class activates the page, so that the fields are already bound to the
    // selected row.
    CollectIfPending();
    PanelScreenPageFieldEdit::ActivatePage();
}

void ModScreenPage::MainPage::Draw()
{
    // A deferred collection ends in SelectModulation, which may draw the page itself. Collecting
    // before the scope is opened keeps that nested drawing out of this one.
    CollectIfPending();
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const bool rows = !mRows.empty();
    // With no rows the fields have been detached from their objects, so they are hidden and the
    // hint text is shown instead.
    for (int i = 0; i < 3; ++i)
        GetField(i)->SetVisible(rows);
    // The font is shared screen state and is changed several times below, so it is put back at the
    // end.
    const int font = screen->GetFont();
    if (rows) {
        PanelScreenPageFieldEdit::Draw();
        screen->SetFont(0);
        screen->DrawText(mRows[static_cast<std::size_t>(mCurrentRow)]->GetName(), PanelRect{1, 13, 123, 9}, 0, true,
                         false, false);
        screen->SetFont(4);
        screen->DrawTextAt("ADD NEW: MOD + >", 1, 57);
        screen->DrawTextAt("DEL: SHIFT + MOD", 64, 57);
        screen->DrawLine(0, 53, screen->GetWidth() - 1, 53, 0);
        screen->DrawLine(61, 54, 61, screen->GetHeight() - 1, 0);
        const int top = GetTitleBarHeight();
        // The bar spans from the title bar down to the dividing line: a title bar 10 high leaves
        // 44 for it.
        screen->DrawScrollBar(PanelRect{screen->GetWidth() - 3, top, 3, 54 - top}, mCurrentRow, GetRowCount(), 1);
    } else {
        DrawBackground();
        screen->SetFont(0);
        screen->DrawTextAt("No results for Show setting.", 1, 13);
        screen->DrawTextAt("To show all:", 1, 23);
        screen->DrawTextAt("1.", 1, 33);
        screen->DrawTextAt("Press MOD + </PAGE-", 11, 33);
        screen->DrawTextAt("2. Press MOD again", 1, 43);
    }
    screen->SetFont(font);
}

} // namespace Quorvane::CommonPanel
