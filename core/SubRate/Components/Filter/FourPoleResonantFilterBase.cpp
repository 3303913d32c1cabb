/*
 * Turns a vector's cutoff pitch and resonance into coefficients for two filter sections and writes
 * them into the audio-rate block. A starting voice goes through StartVoiceLanes, which computes
 * afresh and writes start values; later blocks go through UpdateSubRateLanes, which writes
 * targets. The update path keeps a cache in the vector's filter storage, laid out as key, sections
 * and plain inputs, and skips work while the inputs stay the same. Starting lanes clears the key,
 * so the next update computes again.
 */
#include "SubRate/Components/Filter/FourPoleResonantFilterBase.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterStoredEnumerator.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionWrites.h"

namespace Quorvane {

namespace {

// What a vector's two sections were last computed from, at the start of the
// vector's filter storage, followed by those sections. The sections are a
// function of these inputs alone, so while they stay the same (a held note
// between edits and modulation changes) a block reuses the stored sections
// instead of reading the cutoff table and computing them again, and writes
// exactly what a new computation would. Zeroed storage holds no entry.
struct SectionsKey {
    // Not zero, so that zeroed storage cannot pass for a filled key.
    static constexpr std::int32_t kValid = 0x46345053;

    Int4 pitch;
    Int4 paired;
    // Compared as integers, so +0 and -0 differ and a NaN matches itself: a hit needs the
    // identical bits.
    Int4 resonance; // the bits of the resonance
    // The sections are computed for these lanes, so a change of the active lanes must miss.
    Int4 laneMask;
    std::int32_t high = 0;
    std::int32_t valid = 0;
    // Fills the last four words up to 16 bytes, which IsStoredKey loads as one vector. The first
    // word carries kPlainMark.
    std::int32_t unused[2] = {};
};

constexpr std::size_t kSectionsOffset = sizeof(SectionsKey);

static_assert(std::is_trivially_copyable_v<SectionsKey>);
static_assert(std::is_trivially_copyable_v<FourPoleResonantFilterBase::Sections>);
// That makes 4 × 16 + 4 × 4 = 80 bytes. IsStoredKey reads at the fixed offsets 0, 16, 32, 48 and
// 64, so a field added or moved here needs a change there.
static_assert(sizeof(SectionsKey) == 4 * sizeof(Int4) + 4 * sizeof(std::int32_t), "no padding in the key");
static_assert(offsetof(SectionsKey, high) == 4 * sizeof(Int4));
static_assert(kSectionsOffset + sizeof(FourPoleResonantFilterBase::Sections) <= FilterSubRateStorage::kSize);

// Past the sections: the plain inputs (FilterBase::GetPlainInputs) the
// sections came from, valid while the stored key carries kPlainMark in its
// first unused word. With the key's lane mask and resonance type they name
// the sections alone, so a block whose inputs are those reuses them without
// computing the cutoff and resonance at all.
constexpr std::int32_t kPlainMark = 0x504C4E31;
constexpr std::size_t kPlainOffset = kSectionsOffset + sizeof(FourPoleResonantFilterBase::Sections);
static_assert(std::is_trivially_copyable_v<FilterBase::PlainInputs>);
static_assert(sizeof(FilterBase::PlainInputs) == 4 * sizeof(float), "no padding in the plain inputs");
// Of the 224 bytes the key takes 80 and the plain inputs 16, which leaves at most 128 for the two
// sections.
static_assert(kPlainOffset + sizeof(FilterBase::PlainInputs) <= FilterSubRateStorage::kSize);

// The stored sections came from `inputs` with `laneMask` and `high`.
bool IsStoredPlain(const FilterSubRateStorage& storage, const FilterBase::PlainInputs& inputs, Int4 laneMask,
                   bool high)
{
    SectionsKey stored;
    std::memcpy(&stored, storage.bytes, sizeof stored);
    // Without a valid key and the mark, the plain bytes may be left over from an earlier block, so
    // they are not looked at.
    if (stored.valid != SectionsKey::kValid || stored.unused[0] != kPlainMark || stored.high != (high ? 1 : 0))
        return false;
    const Int4 difference = (stored.laneMask ^ laneMask) |
                            (Int4::LoadBytes(storage.bytes + kPlainOffset) ^ Int4::LoadBytes(&inputs));
    // Equal words XOR to zero and the OR gathers every difference. One differing bit in lane 2
    // gives the sign bits 1011, which is not 0xF.
    return CompareEqual(difference, Int4(0)).SignBits() == 0xFu;
}

// The key at the start of `storage` is `key`, bit for bit.
bool IsStoredKey(const FilterSubRateStorage& storage, const SectionsKey& key)
{
    const unsigned char* stored = storage.bytes;
    // Loads `high`, `valid` and both unused words at once. Cleared storage therefore fails on
    // `valid`, and a block that gains or loses its plain inputs fails on the mark.
    const Int4 last = Int4::LoadBytes(&key.high);
    const Int4 difference = (Int4::LoadBytes(stored) ^ key.pitch) | (Int4::LoadBytes(stored + 16) ^ key.paired) |
                            (Int4::LoadBytes(stored + 32) ^ key.resonance) |
                            (Int4::LoadBytes(stored + 48) ^ key.laneMask) | (Int4::LoadBytes(stored + 64) ^ last);
    return CompareEqual(difference, Int4(0)).SignBits() == 0xFu;
}

void ForgetSections(FilterSubRateStorage& storage)
{
    // Clearing the key is enough: the sections and plain inputs behind it stay but can no longer
    // match.
    std::memset(storage.bytes, 0, sizeof(SectionsKey));
}

} // namespace

FourPoleResonantFilterBase::FourPoleResonantFilterBase(ModulationContext* context, MmfType mode)
    : FilterBase(context, "", -4.0f, 138.0f, true, false), mMode(mode)
{
    auto& descriptors = const_cast<FilterDescriptors&>(GetFilterDescriptors());
    AddParameter(&mResonanceType, "Resonance Type", &descriptors.fourPoleResonanceType,
                 ParameterValue(std::int32_t{0}));
    AddParameter(&mResonanceBass, "Resonance Bass", &descriptors.resonanceBass, ParameterValue(std::int32_t{0}));
}

FilterBaseAudioRateParams* FourPoleResonantFilterBase::InitializeAudioRateParams(void* storage)
{
    // The mode enters the block here, at its creation; the methods that write sections do not set
    // it again.
    return new (storage) FourPoleResonantFilterAudioRateParams(mMode);
}

// The path without the cache: it neither reads nor fills the vector's storage, and serves the
// start of voices.
FourPoleResonantFilterBase::Sections FourPoleResonantFilterBase::ComputeSections(const SoundingVoiceVector& vector,
                                                                                 Float4 laneMask)
{
    const FilterCutoffPitch pitch = ComputeCutoffPitch(vector);
    const Float4 resonance = ComputeResonance(vector);
    return SectionsOf(pitch, resonance, IsHighResonanceType(), laneMask);
}

bool FourPoleResonantFilterBase::IsHighResonanceType() const
{
    return mResonanceType.GetIntValue() == static_cast<int>(FourPoleResonanceType::High);
}

FourPoleResonantFilterBase::Sections FourPoleResonantFilterBase::SectionsOf(const FilterCutoffPitch& pitch,
                                                                            Float4 resonance, bool high,
                                                                            Float4 laneMask)
{
    const NormalizedCutoff cutoff = NormalizeCutoffPitch(pitch);
    // Both sections share the cutoff and so its table read.
    const Float4 frequency = ReadMultiModeCutoffTable(cutoff, laneMask);
    // The sections differ only in resonance: the first takes it as it is, the second takes what
    // SecondSectionResonance makes of it for the resonance type.
    return {ComputeMultiModeSectionFromTable(cutoff, frequency, resonance, Float4(1.0f)),
            ComputeMultiModeSectionFromTable(cutoff, frequency, SecondSectionResonance(resonance, high), Float4(1.0f))};
}

// Tries two shortcuts in order of cost. Matching plain inputs skip even the cutoff and resonance;
// failing that, a matching key skips the table read and the section computation. `recompute` turns
// both off, but the fresh result is still stored for the next block.
FourPoleResonantFilterBase::Sections FourPoleResonantFilterBase::ComputeSectionsReusing(
    const SoundingVoiceVector& vector, FilterSubRateStorage& storage, Float4 laneMask, bool recompute)
{
    const bool high = IsHighResonanceType();
    PlainInputs plain;
    const bool hasPlain = GetPlainInputs(vector, plain);
    Sections sections;
    if (hasPlain && !recompute && IsStoredPlain(storage, plain, Int4::BitsOf(laneMask), high)) {
        std::memcpy(&sections, storage.bytes + kSectionsOffset, sizeof sections);
        return sections;
    }
    SectionsKey key;
    const FilterCutoffPitch pitch = ComputeCutoffPitch(vector);
    const Float4 resonance = ComputeResonance(vector);
    key.pitch = pitch.pitch;
    key.paired = pitch.paired;
    key.resonance = Int4::BitsOf(resonance);
    key.laneMask = Int4::BitsOf(laneMask);
    key.high = high ? 1 : 0;
    key.valid = SectionsKey::kValid;
    // A zero here keeps the next block from matching plain inputs that this block did not write.
    key.unused[0] = hasPlain ? kPlainMark : 0;
    if (!recompute && IsStoredKey(storage, key)) {
        std::memcpy(&sections, storage.bytes + kSectionsOffset, sizeof sections);
    } else {
        sections = SectionsOf(pitch, resonance, high, laneMask);
        std::memcpy(storage.bytes + kSectionsOffset, &sections, sizeof sections);
    }
    std::memcpy(storage.bytes, &key, sizeof key);
    // Also done after a key hit: the plain inputs may have changed and still led to the same pitch
    // and resonance, and storing the new ones lets the next block take the shorter path.
    if (hasPlain)
        std::memcpy(storage.bytes + kPlainOffset, &plain, sizeof plain);
    return sections;
}

void FourPoleResonantFilterBase::WriteSectionsStart(const SoundingVoiceVector& vector,
                                                    FourPoleResonantFilterAudioRateParams& block, Float4 laneMask)
{
    const Sections sections = ComputeSections(vector, laneMask);
    MultiModeFilterSectionWrites::WriteStart(block.section1, sections.first, laneMask);
    MultiModeFilterSectionWrites::WriteStart(block.section2, sections.second, laneMask);
}

void FourPoleResonantFilterBase::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                                 FilterBaseAudioRateParams& block, Float4 laneMask)
{
    // Drops the entry of the whole vector, not only of the lanes in `laneMask`, as one key covers
    // all four.
    ForgetSections(storage);
    // Relies on the block having been made by InitializeAudioRateParams of this class.
    auto& params = static_cast<FourPoleResonantFilterAudioRateParams&>(block);
    UpdateTrimAndLevel(vector, params, laneMask);
    WriteSectionsStart(vector, params, laneMask);
}

void FourPoleResonantFilterBase::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                                    FilterBaseAudioRateParams& block, bool reinitialised)
{
    auto& params = static_cast<FourPoleResonantFilterAudioRateParams&>(block);
    SetTrimAndLevel(vector, params);
    // One flag for the whole vector, refreshed at each update: 1 for the value 1, and 0 for
    // anything else.
    params.resonanceBass = static_cast<std::uint8_t>(mResonanceBass.GetIntValue() == 1 ? 1 : 0);
    const Float4 active = FilterLanes::MaskFromBits(vector.GetActiveMask());
    // `reinitialised` doubles as `recompute`, so a reinitialised block gets newly computed
    // sections.
    const Sections sections = ComputeSectionsReusing(vector, storage, active, reinitialised);
    MultiModeFilterSectionWrites::WriteTargets(params.section1, sections.first, active, reinitialised);
    MultiModeFilterSectionWrites::WriteTargets(params.section2, sections.second, active, reinitialised);
}

void FourPoleResonantFilterBase::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector,
                                                              FilterSubRateStorage& storage,
                                                              FilterBaseAudioRateParams& block, Float4 laneMask)
{
    // Same steps as StartVoiceLanes except UpdateTrimAndLevel, so the block's trim and level are
    // left as they are.
    ForgetSections(storage);
    WriteSectionsStart(vector, static_cast<FourPoleResonantFilterAudioRateParams&>(block), laneMask);
}

int FourPoleResonantFilterBase::GetStoredResonanceType()
{
    return FilterStoredEnumerator(mResonanceType);
}

int FourPoleResonantFilterBase::GetStoredResonanceBass()
{
    return FilterStoredEnumerator(mResonanceBass);
}

void FourPoleResonantFilterBase::RecallResonanceType(int stored)
{
    // The cache needs no clearing here: the resonance type is part of the key, so a switch to or
    // from High misses at the next update.
    mResonanceType.SetValueFromStorage(ParameterValue(std::int32_t{stored}));
}

void FourPoleResonantFilterBase::RecallResonanceBass(int stored)
{
    // Resonance bass is absent from the key because no section depends on it; UpdateSubRateLanes
    // reads it anew each time.
    mResonanceBass.SetValueFromStorage(ParameterValue(std::int32_t{stored}));
}

} // namespace Quorvane
