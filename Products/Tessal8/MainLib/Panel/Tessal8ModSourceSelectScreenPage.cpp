/*
 * Fills the category lists from which a modulation source is picked and ties panel inputs to
 * entries in them. The constructor fills the controllers list once; BuildSourceLists refills the
 * other four for each destination. The destination's path decides which mod knobs appear, and the
 * last source id of its modulation context decides how many generators do. Button entries are
 * positions in those lists, so they are recorded while the lists grow.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8ModSourceSelectScreenPage.h"

#include <algorithm>
#include <cctype>

#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "UI/Panel/ModulationSources/ModulationSources.h"

namespace Quorvane::Tessal8Panel {

namespace {

// The keyMap entries in the constructor are positions in this array, so reordering it moves them:
// position 5 is id 243, which input 52 selects.
constexpr int kControllerSources[] = {0, 5, 139, 140, 68, 243, 253, 254, 255, 246, 247, 248, 249, 252, 244, 245};

} // namespace

bool PathHasIndexAfter(const std::string& path, const std::string& pattern, int low, int high)
{
    // Every occurrence of the pattern is tried, since an earlier one may lack a number or have one
    // out of range.
    for (std::size_t at = path.find(pattern); at != std::string::npos; at = path.find(pattern, at + 1)) {
        std::size_t digits = at + pattern.size();
        int value = 0;
        bool any = false;
        // Stopping once the value reaches 1000 keeps it at 9999 or less, so a long digit string
        // cannot overflow the int.
        while (digits < path.size() && std::isdigit(static_cast<unsigned char>(path[digits])) != 0 && value < 1000) {
            value = value * 10 + (path[digits] - '0');
            any = true;
            ++digits;
        }
        // The whole number counts, not its first digit: with 3 to 10, "10" matches and "12" does
        // not.
        if (any && value >= low && value <= high)
            return true;
    }
    return false;
}

Tessal8ModSourceSelectScreenPage::Tessal8ModSourceSelectScreenPage(CommonPanel::FrontPanel* panel,
                                                                   PanelObjectScreen* screen)
    : Tessal8CategoryValuePageBase(panel, screen)
{
    const CommonPanel::ModulationSources& sources = panel->GetModulationSources();
    for (const int id : kControllerSources)
        GetList(kControllersList).Add(0, id, sources.GetName(id));
    keyMap[53] = {kControllersList, 1};
    keyMap[91] = {kControllersList, 2};
    keyMap[92] = {kControllersList, 3};
    keyMap[52] = {kControllersList, 5};
    keyMap[54] = {kControllersList, 14};
    LayOutListBoxes();
    FocusListBox(&GetValueList(), false);
}

void Tessal8ModSourceSelectScreenPage::BuildSourceLists(Object* parameter)
{
    const CommonPanel::ModulationSources& sources = GetFrontPanel().GetModulationSources();
    std::lock_guard lock(GetPageLock());
    // The controllers list is not cleared, because only the constructor fills it.
    for (const int list : {kModKnobsList, kGeneratorsList, kUnipolarCcList, kBipolarCcList})
        GetList(list).Clear();
    if (parameter == nullptr)
        return;
    auto* server = AsServerObject(parameter);
    ModulationContext* context = server != nullptr ? server->GetModulationContext() : nullptr;
    // Without a context the last id is 0, which is above neither level, so only sources open to
    // every destination are added.
    const int last = context != nullptr ? context->GetLastSourceId() : 0;
    const std::string path = parameter->GetFullPath();
    auto add = [&](int list, int id) { GetList(list).Add(0, id, sources.GetName(id)); };

    // Performance knob i is child i + 3, hence 3 to 10 for eight knobs. This must be set before
    // HasModKnobs is read below.
    SetHasModKnobs(!PathHasIndexAfter(path, "|Current Performance|Object|Macro Modifiers|", 3, 10));
    if (HasModKnobs()) {
        for (int knob = 0; knob < 8; ++knob)
            add(kModKnobsList, 259 + knob);
        if (last > kProgramLevel && !PathHasIndexAfter(path, "Program|Macro Modifiers|Assignable|", 0, 7)) {
            for (int knob = 0; knob < 8; ++knob)
                add(kModKnobsList, 277 + knob);
        }
    }
    // The generators category moves up one place when the mod knobs category is absent, and the
    // button entries must follow it.
    const int generators = HasModKnobs() ? 2 : 1;
    std::vector<int>& refused = GetRefusedButtons();
    refused.clear();
    auto map = [&](int button, int index) { buttonMap[button] = {generators, index}; };
    auto refuse = [&](std::initializer_list<int> buttons) {
        // buttonMap outlives a build, so a refused button must be erased or it would keep its
        // position from an earlier destination.
        for (const int button : buttons) {
            buttonMap.erase(button);
            refused.push_back(button);
        }
    };
    ValueListInterface& list = GetList(kGeneratorsList);
    if (last > kVoiceLevel) {
        for (int envelope = 0; envelope < 3; ++envelope) {
            const int id = envelope == 0 ? 711 : envelope == 1 ? 831 : 715;
            // The count before adding is the position the next entry gets, so map has to come
            // before add.
            map(73 + envelope, list.GetCount());
            add(kGeneratorsList, id);
        }
    } else {
        refuse({73, 74, 75});
    }
    // This button lands on position 3 after the three envelopes, or on 0 when they were refused.
    map(76, list.GetCount());
    for (const int id : {440, 441, 439, 442})
        add(kGeneratorsList, id);
    if (last > kVoiceLevel) {
        for (int lfo = 0; lfo < 4; ++lfo) {
            map(77 + lfo, list.GetCount());
            add(kGeneratorsList, 719 + 4 * lfo);
        }
        for (const int id : {703, 707, 735, 739})
            add(kGeneratorsList, id);
        map(66, list.GetCount());
        add(kGeneratorsList, 835);
        map(35, list.GetCount());
        add(kGeneratorsList, 839);
    } else {
        refuse({77, 78, 79, 80, 35, 66});
    }
    map(33, list.GetCount());
    for (const int id : {1, 2, 3})
        add(kGeneratorsList, id);
    if (last > kProgramLevel) {
        add(kGeneratorsList, 250);
        add(kGeneratorsList, 251);
    }
    if (last > kVoiceLevel)
        add(kGeneratorsList, 309);
    for (int id = 5; id <= 123; ++id)
        add(kUnipolarCcList, id);
    for (int id = 124; id <= 242; ++id)
        add(kBipolarCcList, id);
    // The category shown before may no longer exist once the mod knobs are dropped.
    if (GetCurrentCategory() >= GetCategoryCount())
        ShowCategory(0);
}

} // namespace Quorvane::Tessal8Panel
