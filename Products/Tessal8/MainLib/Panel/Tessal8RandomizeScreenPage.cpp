/*
 * Keeps a randomize page's scope list in step with the current track and turns buttons and knobs
 * into scope numbers. RebuildEntries lists the lane scopes only when IsWaveSequenceLayer finds the
 * zone's type to be 1, then selects the remembered scope again. SelectScopeForButton selects a
 * scope directly, whereas PendingScopeForControl only stores a number in the atomic mPendingScope.
 * Inputs that neither method handles go to the base page.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8RandomizeScreenPage.h"

#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::Tessal8Panel {

namespace {

constexpr int kWaveSequenceSelect = 59;
constexpr int kFirstLaneButton = 60;
constexpr int kLaneButtons = 7;
constexpr int kFirstLaneScope = 19;
constexpr int kFirstModKnob = 83;
constexpr int kModKnobs = 8;
constexpr int kFilterResonance = 20;
constexpr int kFilterEnvIntensity = 21;
constexpr int kAmpLevel = 72;
constexpr int kScopeModKnobs = 16;
constexpr int kScopePerfModKnobs = 17;
constexpr int kScopeFilter = 9;
constexpr int kScopePitch = 10;
constexpr int kScopeAmp = 11;
constexpr const char* kZoneTypePath = "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Type";

// The scope numbers do not follow the order of the list, so a selection has to be carried over by
// number and not by position.
struct ScopeEntry {
    const char* name;
    int scope;
};

constexpr ScopeEntry kLeadingScopes[] = {
    {"Performance", 0},      {"Layer A", 12},     {"Layer B", 13},           {"Layer C", 14},
    {"Layer D", 15},         {"Program Selection", 1}, {"Prog Select & Effects", 2}, {"Mod Knobs", 16},
    {"Perf Mod Knobs", 17},  {"Arpeggiator", 3},  {"Wave Sequence", 18},
};
// Must stay consecutive and in button order, as SelectScopeForButton computes the number: button
// 62 gives 19 + 62 - 60 = 21, the sample lane.
constexpr ScopeEntry kLaneScopes[] = {
    {"Master Lane", 19}, {"Timing Lane", 20}, {"Sample Lane", 21}, {"Pitch Lane", 22},
    {"Shape Lane", 23},  {"Gate Lane", 24},   {"Step Seq Lane", 25},
};
constexpr ScopeEntry kTrailingScopes[] = {
    {"All Program Effects", 4}, {"Pre FX", 5}, {"Mod FX", 6}, {"Delay", 7},
    {"Reverb", 8},              {"Filter", 9}, {"Pitch", 10}, {"Amp", 11},
};

} // namespace

// ----- Scope field. -----

Tessal8RandomizeScreenPage::Tessal8RandomizeScopeField::Tessal8RandomizeScopeField(Tessal8RandomizeScreenPage& page)
    : RandomizeScopeField(&page, "Scope", 13, 32, 95), mPage(page)
{
}

void Tessal8RandomizeScreenPage::Tessal8RandomizeScopeField::ValueChanged()
{
    mPage.UpdateForScope();
}

void Tessal8RandomizeScreenPage::Tessal8RandomizeScopeField::RebuildEntries()
{
    // Read before ClearEntries, while the old entries still give the current value its meaning.
    const int remembered = GetCurrentScope();
    // The entries differ only by the lane scopes of a wave-sequence layer:
    // made again when that changes.
    const bool lanes = mPage.IsWaveSequenceLayer();
    if (!mListedLanes.has_value() || *mListedLanes != lanes) {
        ClearEntries();
        for (const ScopeEntry& entry : kLeadingScopes)
            AddEntry(entry.name, entry.scope);
        if (lanes) {
            for (const ScopeEntry& entry : kLaneScopes)
                AddEntry(entry.name, entry.scope);
        }
        for (const ScopeEntry& entry : kTrailingScopes)
            AddEntry(entry.name, entry.scope);
        mListedLanes = lanes;
    }
    int value = 0;
    const std::vector<int>& scopes = GetScopes();
    // Positions shift with the lane scopes: "Filter" is entry 23 with them and 16 without. The
    // search can start at 1 because 0 is already the fallback, so a remembered lane scope that is
    // no longer listed ends at "Performance".
    for (std::size_t i = 1; i < scopes.size(); ++i) {
        if (scopes[i] == remembered) {
            value = static_cast<int>(i);
            break;
        }
    }
    SetValue(value, false);
}

// ----- The page. -----

Tessal8RandomizeScreenPage::Tessal8RandomizeScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : RandomizeScreenPage(panel, screen, kFieldCount)
{
    auto* scopes = new Tessal8RandomizeScopeField(*this);
    SetField(0, scopes);
    SetField(kSpeedField, new RandomizeAmountField(this, "Speed", {0, 22, 31, 10}, {31, 22, 23, 10}, 10));
    // The entries must exist before UpdateForScope, which reads the current scope to decide
    // whether the speed field shows.
    scopes->RebuildEntries();
    UpdateForScope();
}

// Gives false when the panel is not a common front panel, the type object is missing or its value
// is not an integer.
bool Tessal8RandomizeScreenPage::IsWaveSequenceLayer() const
{
    auto* panel = dynamic_cast<CommonPanel::FrontPanel*>(GetPanel());
    ServerObject* track = panel != nullptr ? panel->GetCurrentTrackObject() : nullptr;
    Object* type = FindObjectByPathRemembered(track, kZoneTypePath);
    if (type == nullptr)
        return false;
    const ParameterValue value = type->GetValue();
    return value.GetType() == ParameterValue::INT && value.GetAsInt() == 1;
}

void Tessal8RandomizeScreenPage::UpdateForScope()
{
    if (PanelScreenFieldBase* speed = GetField(kSpeedField))
        speed->SetVisible(GetCurrentScope() == kScopeWaveSequence);
    RandomizeScreenPage::UpdateForScope();
}

float Tessal8RandomizeScreenPage::GetSpeed()
{
    return AmountOf(kSpeedField);
}

void Tessal8RandomizeScreenPage::SelectScopeForButton(int input)
{
    if (input == kWaveSequenceSelect) {
        SelectScope(kScopeWaveSequence);
        return;
    }
    if (input >= kFirstLaneButton && input < kFirstLaneButton + kLaneButtons) {
        // Without a wave sequence the lane scopes are not in the list, so the button selects
        // nothing; it still returns, and the base page never sees it.
        if (IsWaveSequenceLayer())
            SelectScope(kFirstLaneScope + input - kFirstLaneButton);
        return;
    }
    RandomizeScreenPage::SelectScopeForButton(input);
}

// Stores the scope without selecting it or checking the list. Inputs 83 to 90 give 17 in
// performance knob mode and 16 otherwise, also when there is no knobs section.
void Tessal8RandomizeScreenPage::PendingScopeForControl(int input)
{
    if (input >= kFirstModKnob && input < kFirstModKnob + kModKnobs) {
        auto* panel = dynamic_cast<CommonPanel::FrontPanel*>(GetPanel());
        CommonPanel::ModKnobsSection* knobs = panel != nullptr ? panel->GetModKnobsSection() : nullptr;
        mPendingScope.store(knobs != nullptr && knobs->IsPerformanceKnobMode() ? kScopePerfModKnobs : kScopeModKnobs,
                            std::memory_order_release);
        return;
    }
    if (input == kFilterResonance || input == kFilterEnvIntensity) {
        PanelBase* panel = GetPanel();
        // SHIFT is read at the moment the control is used: scope 10 while it is held, 9 if not or
        // if there is no panel.
        mPendingScope.store(panel != nullptr && panel->IsShifted() ? kScopePitch : kScopeFilter,
                            std::memory_order_release);
        return;
    }
    if (input == kAmpLevel) {
        mPendingScope.store(kScopeAmp, std::memory_order_release);
        return;
    }
    RandomizeScreenPage::PendingScopeForControl(input);
}

} // namespace Quorvane::Tessal8Panel
