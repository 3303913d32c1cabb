/*
 * Bends a recalled program or performance into a product's fixed shape by resizing lists and
 * writing integer parameters where they differ. ConformPerformanceTracks lays out the tracks and
 * hands each instrument track's program to ConformProgram, which works from the patch through
 * filter and modulators to the insert effects. Order matters: a list gets its size before its
 * children are addressed, and a type parameter is written before the object behind it is fetched.
 * Results are gathered with |=, which, unlike ||, still runs the step on its right once something
 * has changed. A missing object throws std::out_of_range, and changes made before the throw stay.
 */
#include "Products/Common/MainLib/ProductConformance.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Storage/Object.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Components/Modulator/VoiceModulatorList.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"

namespace Quorvane::CommonProduct {

namespace {

constexpr Object::ChangeType kDirect = Object::DIRECT;
constexpr int kInstrumentTrackType = static_cast<int>(TrackType::Instrument);
constexpr int kFurtherTrackType = static_cast<int>(TrackType::Aux);

// The child at `index` of `list`; range-tested.
Object& RequireChild(Object& list, int index)
{
    // The index is tested before the list is asked, and a null child inside the range ends in the
    // same exception as an index outside it.
    Object* child = index >= 0 && index < list.GetNumChildren() ? list.GetChildObject(index) : nullptr;
    if (child == nullptr)
        throw std::out_of_range("no entry " + std::to_string(index) + " in \"" + std::string(list.GetName()) + "\"");
    return *child;
}

} // namespace

bool ProductConformance::ResizeList(Object& list, int count, bool keepExtra)
{
    const int children = list.GetNumChildren();
    if (children > count && !keepExtra) {
        // With 5 children and a count of 3 the deletion starts at index 3 and covers 5 - 3 = 2
        // children. With `keepExtra` a longer list fails both tests and counts as unchanged.
        list.DeleteChildObject(count, children - count, kDirect);
        return true;
    }
    if (children < count) {
        list.CreateChildObject(-1, count - children, kDirect);
        return true;
    }
    return false;
}

bool ProductConformance::SetIntValueIfDifferent(Object& parameter, int value)
{
    const ParameterValue current = parameter.GetValue();
    // Type and number must both match for the write to be skipped: a parameter holding a
    // non-integer is written even when `value` is 0.
    if (current.GetType() == ParameterValue::INT && current.GetAsInt() == value)
        return false;
    parameter.SetValue(ParameterValue(std::int32_t{value}), kDirect);
    return true;
}

bool ProductConformance::SetModulation(Object& component, std::string_view childName, int sourceId,
                                       bool withIntensity, int intensitySource)
{
    Object& modulation = RequireObject(component, childName);
    bool changed = SetIntValueIfDifferent(RequireObject(modulation, "Source"), sourceId);
    Object& intensities = RequireObject(modulation, "Intensity Modulations");
    // Sized before "0|Source" is looked up, because that path resolves only once child 0 exists.
    changed |= ResizeList(intensities, withIntensity ? 1 : 0);
    if (withIntensity)
        changed |= SetIntValueIfDifferent(RequireObject(intensities, "0|Source"), intensitySource);
    return changed;
}

Object& ProductConformance::RequireObject(Object& root, std::string_view path)
{
    // A string_view need not end in a NUL, so the path is copied to get a C string for the lookup.
    const std::string text(path);
    Object* object = root.FindObjectByPath(text.c_str());
    if (object == nullptr)
        throw std::out_of_range("no \"" + text + "\" below \"" + std::string(root.GetName()) + "\"");
    return *object;
}

bool ProductConformance::ConformProgram(Program& program, int voiceModelType, const std::vector<int>& modulatorTypes)
{
    // 1. One patch.
    Program::PatchList& patches = program.GetPatches();
    bool changed = ResizeList(patches, 1);

    // 2. The product's voice model in it (0 when it is not registered).
    auto* slot = dynamic_cast<DynamicProgramPatch*>(&RequireChild(patches, 0));
    if (slot == nullptr)
        throw std::out_of_range("the first patch of the program is no patch slot");
    const auto* models = program.GetContext().GetComponent<VoiceModelManager>();
    // The slot's parameter takes the model's index in the manager, not the voice model type, so
    // the type is translated first. A context without a manager gives index 0 too.
    const int modelIndex = models != nullptr ? models->FindVoiceModelIndex(voiceModelType) : 0;
    changed |= SetIntValueIfDifferent(slot->GetTypeParameter(), modelIndex);

    // Fetched after the type is written, so the steps below work on the patch the slot holds from
    // then on.
    ProgramPatchBase* patch = slot->GetPatch();
    if (patch != nullptr) {
        // 3. An allowed filter. A patch without a filter has nothing to
        // conform here.
        if (Object* filterType = patch->FindObjectByPath("Voice|Filter|Type")) {
            const ParameterValue type = filterType->GetValue();
            // A type that is no integer is judged as 0: it stays if 0 is allowed, else it is
            // replaced.
            const int held = type.GetType() == ParameterValue::INT ? type.GetAsInt() : 0;
            const std::vector<int>& allowed = GetAllowedFilterTypes();
            if (std::find(allowed.begin(), allowed.end(), held) == allowed.end())
                changed |= SetIntValueIfDifferent(*filterType, GetReplacementFilterType());
        }
        // 4. The voice modulators, one per type in order.
        if (VoiceModulatorList* modulators = patch->GetVoiceModulators()) {
            // Types {4, 4, 7} give three modulators, the repeated type kept; an empty vector
            // removes them all and the loop does nothing.
            changed |= ResizeList(*modulators, static_cast<int>(modulatorTypes.size()));
            for (std::size_t k = 0; k < modulatorTypes.size(); ++k)
                changed |= SetIntValueIfDifferent(RequireObject(RequireChild(*modulators, static_cast<int>(k)), "Type"),
                                                  modulatorTypes[k]);
        }
    }

    // 5. Three insert effects, each of its slot's family.
    InsertEffectGroup& effects = program.GetEffectRack().GetInsertEffects();
    // Outside the patch test above: the effects belong to the program and are conformed even when
    // the slot has no patch.
    changed |= ResizeList(effects, InsertEffectGroup::kMaxSlots);
    const EffectSlotTable& table = EffectSlotTable::GetInstance();
    for (int k = 0; k < InsertEffectGroup::kMaxSlots; ++k) {
        DynamicInsertEffect* effect = effects.GetSlot(k);
        if (effect == nullptr)
            throw std::out_of_range("no insert effect " + std::to_string(k) + " in the program");
        changed |= table.ConformEffectSlot(*effect, k);
    }
    return changed;
}

bool ProductConformance::ConformPerformanceTracks(Performance& performance, int instrumentLayers, int furtherLayers,
                                                  int voiceModelType, const std::vector<int>& modulatorTypes)
{
    TrackList& tracks = performance.GetTracks();
    // With 4 instrument layers and 1 further layer the list gets 5 tracks: 0 to 3 are instrument
    // tracks, 4 is a further one.
    bool changed = ResizeList(tracks, instrumentLayers + furtherLayers);
    for (int i = 0; i < instrumentLayers + furtherLayers; ++i) {
        DynamicTrack* track = tracks.GetTrack(i);
        if (track == nullptr)
            throw std::out_of_range("no track " + std::to_string(i) + " in the performance");
        if (i >= instrumentLayers) {
            // A further track gets its type only; no program in it is conformed.
            changed |= SetIntValueIfDifferent(*track->GetTypeParameter(), kFurtherTrackType);
            continue;
        }
        changed |= SetIntValueIfDifferent(*track->GetTypeParameter(), kInstrumentTrackType);
        // Asked for after the type is written, since the cast succeeds only on the track object of
        // an instrument track.
        auto* instrument = dynamic_cast<InstrumentTrack*>(track->GetTrack());
        if (instrument == nullptr)
            throw std::out_of_range("track " + std::to_string(i) + " is no instrument track");
        // A virtual call, so a product's override of ConformProgram runs for each instrument
        // layer.
        changed |= ConformProgram(instrument->GetProgramContainer().GetProgram(), voiceModelType, modulatorTypes);
    }
    return changed;
}

} // namespace Quorvane::CommonProduct
