// The voices' pitch through the running path, on the performance rig (an
// engine context set up as the program sets up its own, with the scale
// table, the system preferences and their global scale settings wired as
// MainApp wires them, and the built-in default performance playing "Sine
// A4"): notes go in as MIDI, and the pitch each sounding voice's pitch
// component wrote is read back (and once, heard in the output). What is
// looked at: which scale tunes the voices (the global one, the
// performance's, the program's), that a scale's retune, a selection change
// and an entry read anew reach the voices, which key the scale looks up when
// the transposes are taken off, that fingered portamento glides only
// between overlapping notes, and that the scale records of the rig's sound
// database tune the voices, also for entries set while no database was
// open.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramProduct.h"
#include "Bank/Scale.h"
#include "Bank/ScaleAndKey.h"
#include "Bank/ScaleAndKeyList.h"
#include "Bank/ScaleTable.h"
#include "Bank/SstManager.h"
#include "Database/ImportResult.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePool.h"
#include "Parameter/ObjectIndex.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "core/Bank/TestScaleRecords.h"
#include "core/SubRate/Components/SpectrumPeak.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#include "platform/PerformanceTestRig.h"
#include "platform/TovikProgramProduct.h"

namespace Quorvane {
namespace {

constexpr std::int32_t kSemitone = 65536;
constexpr int kA4 = 69;

// The scales of the tests' sound database, each with its own offset on the
// key it is laid on, so that the offset heard tells which one tunes.
const Uuid kGlobalScale = Uuid::Parse("5a61726e-0000-0000-000a-0000000000a1");
const Uuid kPerformanceScale = Uuid::Parse("5a61726e-0000-0000-000a-0000000000a2");
const Uuid kProgramScale = Uuid::Parse("5a61726e-0000-0000-000a-0000000000a3");
const Uuid kOtherProgramScale = Uuid::Parse("5a61726e-0000-0000-000a-0000000000a4");
const Uuid kKeyScale = Uuid::Parse("5a61726e-0000-0000-000a-0000000000a5");
constexpr float kGlobalOffset = 0.5f;
constexpr float kPerformanceOffset = 0.25f;
constexpr float kProgramOffset = 0.125f;
constexpr float kOtherProgramOffset = -0.375f;

// An octave scale whose entry 0 (the key it is laid on) is `semitones`.
ZarnProtocolMessage::Scale OctaveScaleOnItsKey(const char* name, float semitones)
{
    ZarnProtocolMessage::Scale message;
    message.set_name(name);
    for (int degree = 0; degree < 12; ++degree)
        message.mutable_octave()->add_pitch_offset(degree == 0 ? semitones : 0.0f);
    return message;
}

// An arbitrary scale that tells its keys apart: key n is n / 256 semitones
// up (n x 256 in 16.16).
ZarnProtocolMessage::Scale KeyNumberScale()
{
    ZarnProtocolMessage::Scale message;
    message.set_name("Key Number");
    for (int key = 0; key < 128; ++key)
        message.mutable_arbitrary()->add_pitch_offset(static_cast<float>(key) / 256.0f);
    return message;
}

std::int32_t Fixed(float semitones) { return static_cast<std::int32_t>(semitones * kSemitone); }

// The instrument's program product, but with the voices' scale key taken
// before the system key shift.
class GlobalShiftMovesScaleProduct : public ProgramProduct {
public:
    bool HasAmpEGMacroModifiers() const override { return mProduct.HasAmpEGMacroModifiers(); }
    bool HasFilterMacroModifiers() const override { return mProduct.HasFilterMacroModifiers(); }
    bool HasPitchLfoMacroModifiers() const override { return mProduct.HasPitchLfoMacroModifiers(); }
    int GetFixedMacroModifierCount() const override { return mProduct.GetFixedMacroModifierCount(); }
    const char* GetProductName() const override { return mProduct.GetProductName(); }
    void PerformanceChanged(Performance* oldPerformance, Performance& newPerformance) override
    {
        mProduct.PerformanceChanged(oldPerformance, newPerformance);
    }
    bool IsPerformanceVectorEGEnabled() const override { return mProduct.IsPerformanceVectorEGEnabled(); }
    bool IsTouchPadPhysicsEnabled() const override { return mProduct.IsTouchPadPhysicsEnabled(); }
    bool IsScaleMovedByGlobalTranspose() const override { return true; }

private:
    TovikProgramProduct mProduct;
};

// The rig with the scales above in its scale table (unless a fixture keeps
// the program's records) and "|System Preferences" connected to the global
// scale settings (as MainApp does); each test starts the sound itself, once
// its settings are made.
class ScalesAndPortamentoTest : public Testing::PerformanceTestRig {
protected:
    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        if (HasFatalFailure())
            return;
        if (UsesTestRecords()) {
            mRecords.Add(1, kGlobalScale, OctaveScaleOnItsKey("Global", kGlobalOffset));
            mRecords.Add(2, kPerformanceScale, OctaveScaleOnItsKey("Performance", kPerformanceOffset));
            mRecords.Add(3, kProgramScale, OctaveScaleOnItsKey("Program", kProgramOffset));
            mRecords.Add(4, kOtherProgramScale, OctaveScaleOnItsKey("Other Program", kOtherProgramOffset));
            mRecords.Add(5, kKeyScale, KeyNumberScale());
            mScales->GetTable().SetRecords(&mRecords);
            mScales->GetTable().LoadAll();
        }

        SystemPreferences::Options options;
        options.file = std::filesystem::path(Root()) / SystemPreferences::kFileName;
        options.writeDelayMs = 600000;
        options.announceDelayMs = 600000;
        options.refreshScaleSettings = mScales->GetRefreshFunction();
        mPreferences = std::make_unique<SystemPreferences>(std::move(options));
        mScales->Connect(*mPreferences);
        mPerformance->SetSystemPreferences(mPreferences.get());
    }

    void TearDown() override
    {
        // The performance lets go of the preferences (it stops sounding)
        // before they and their scale settings go.
        if (mSst != nullptr && mDriver) {
            OnControlThread([this] {
                ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
                mSst->ShutdownPerformances();
            });
        }
        if (mPerformance)
            mPerformance->SetSystemPreferences(nullptr);
        if (mScales) {
            if (mDriver)
                OnControlThread([this] { mScales->Disconnect(); });
            else
                mScales->Disconnect();
        }
        mPreferences.reset();
        if (mContext)
            ProgramProduct::Install(*mContext, mProgramProduct.get());
        PerformanceTestRig::TearDown();
    }

    // The scales are the test's own records; else the program's (the sound
    // library's).
    virtual bool UsesTestRecords() const { return true; }

    // A setting of the object tree: directly before the sound starts, else
    // as an edit on a control thread while periods run.
    void Change(const std::function<void()>& change)
    {
        if (!mDriver) {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            change();
            return;
        }
        Edit(change);
    }
    static void SetInt(Object& object, int value) { object.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT); }
    void SetPreference(const char* path, const ParameterValue& value)
    {
        Object* object = mPreferences->FindObjectByPath(path);
        ASSERT_NE(object, nullptr) << path;
        object->SetValue(value, Object::DIRECT);
    }
    // The list's entries: one per scale, each laid on A (base key 9).
    static void FillList(ServerObject& list, const std::vector<Uuid>& scales)
    {
        if (list.GetNumChildren() > 0)
            ASSERT_TRUE(list.DeleteChildObject(0, list.GetNumChildren(), Object::DIRECT));
        if (scales.empty())
            return;
        ASSERT_EQ(list.CreateChildObject(-1, static_cast<int>(scales.size()), Object::DIRECT),
                  static_cast<int>(scales.size()));
        for (std::size_t i = 0; i < scales.size(); ++i) {
            auto* entry = dynamic_cast<ServerObject*>(list.GetChildObject(static_cast<int>(i)));
            ASSERT_NE(entry, nullptr);
            entry->FindChildByName("Scale Id")->SetValue(ParameterValue(scales[i]), Object::DIRECT);
            SetInt(*entry->FindChildByName("Base Key"), 9);
        }
    }
    // The global list in the system preferences, with "Use Global Scale".
    void SetGlobalScale(bool on, const std::vector<Uuid>& scales, int selection = 0)
    {
        Change([&] {
            FillList(mPreferences->GetScaleListObject(), scales);
            SetPreference("Scale", ParameterValue(std::int32_t{selection}));
            SetPreference("Use Global Scale", ParameterValue(std::int32_t{on ? 1 : 0}));
        });
    }
    // The list and its "Scale" are edited while "Use Performance Scale" is
    // on (it enables them), then the switch is set.
    void SetPerformanceScale(bool on, const std::vector<Uuid>& scales, int selection = 0)
    {
        Change([&] {
            SetInt(mPerformance->GetUsePerformanceScale(), 1);
            FillList(mPerformance->GetScaleList(), scales);
            SetInt(mPerformance->GetScale(), selection);
            SetInt(mPerformance->GetUsePerformanceScale(), on ? 1 : 0);
        });
    }
    void SetProgramScale(const std::vector<Uuid>& scales, int selection = 0)
    {
        Change([&] {
            FillList(GetProgram().GetScaleList(), scales);
            SetInt(GetProgram().GetScale(), selection);
        });
    }

    ProgramPatchTessal8* Patch() const
    {
        DynamicProgramPatch* slot = GetProgram().GetPatches().GetSlot(0);
        return slot != nullptr ? dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch()) : nullptr;
    }
    // The voice that plays `note` with its key still down; null for none.
    Voice* HeldVoiceOf(int note)
    {
        VoicePool& pool = mContext->GetVoicePool();
        for (std::size_t i = 0; i < pool.GetVoiceCount(); ++i) {
            Voice& voice = pool.GetVoice(i);
            if (voice.GetState() == VoiceState::STARTED && voice.GetNote() == note)
                return &voice;
        }
        return nullptr;
    }
    // The pitch (16.16 semitones from A4) the voice's pitch component gave
    // the oscillator in the last period.
    static std::optional<std::int32_t> PitchOf(const Voice* voice)
    {
        auto* patch = voice != nullptr ? dynamic_cast<ProgramPatchTessal8*>(voice->GetPatch()) : nullptr;
        const Tessal8VoiceSubRateParams* subRate = patch != nullptr ? patch->SubRateOf(*voice) : nullptr;
        if (subRate == nullptr || voice->GetVectorLane() < 0)
            return std::nullopt;
        return subRate->pitch.voicePitch[voice->GetVectorLane()];
    }
    // The pitch of a note played now and held for a few periods, less its
    // equal-tempered pitch (the note as the voice got it): the scale's part.
    std::optional<std::int32_t> OffsetOfANewNote(int note)
    {
        Send(0x90, note, 100);
        Run(4);
        Voice* voice = HeldVoiceOf(note);
        const std::optional<std::int32_t> pitch = PitchOf(voice);
        Send(0x80, note, 64);
        Run(2);
        if (!pitch)
            return std::nullopt;
        return *pitch - (note - kA4) * kSemitone;
    }
    // The frequency of the output's strongest partial over `periods` periods
    // from now.
    double MeasureHz(int periods)
    {
        const std::size_t first = mCapture.size() / 2;
        Run(periods);
        std::vector<float> left;
        for (std::size_t frame = first; frame < mCapture.size() / 2; ++frame)
            left.push_back(mCapture[2 * frame]);
        return Testing::MeasureSpectrumPeak(left, 48000.0).frequency;
    }

    TestScaleRecords mRecords;
    std::unique_ptr<SystemPreferences> mPreferences;
    GlobalShiftMovesScaleProduct mGlobalShiftProduct;
};

// Which list tunes a voice: the global one while "Use Global Scale" is on,
// else the performance's while "Use Performance Scale" is on, else the
// program's; each at its own "Scale" (the second entry here). A holder in
// use whose entry names a scale that no record has gives no offset rather
// than the next one's. The audio threads allocate nothing and take no
// blocking lock meanwhile.
TEST_F(ScalesAndPortamentoTest, TheGlobalThenThePerformanceThenTheProgramScaleTunesTheVoices)
{
    StartSounding();
    ASSERT_FALSE(HasFatalFailure());
    const Uuid none = Uuid::Parse("00000000-1111-2222-3333-444444444444");
    struct Case {
        const char* name;
        bool global;
        Uuid globalScale;
        bool performance;
        Uuid performanceScale;
        bool program;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"no scale anywhere", false, kGlobalScale, false, kPerformanceScale, false, 0},
        {"the program's", false, kGlobalScale, false, kPerformanceScale, true, Fixed(kProgramOffset)},
        {"the performance's over the program's", false, kGlobalScale, true, kPerformanceScale, true,
         Fixed(kPerformanceOffset)},
        {"the global over both", true, kGlobalScale, true, kPerformanceScale, true, Fixed(kGlobalOffset)},
        {"the global alone", true, kGlobalScale, false, kPerformanceScale, false, Fixed(kGlobalOffset)},
        {"the global's entry without a scale", true, none, true, kPerformanceScale, true, 0},
        {"the performance's entry without a scale", false, kGlobalScale, true, none, true, 0},
        {"the performance's off again", false, kGlobalScale, false, kPerformanceScale, true, Fixed(kProgramOffset)},
    };
    StartCounting();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entry 0 is another holder's scale: the selection picks entry 1.
        SetGlobalScale(c.global, {kProgramScale, c.globalScale}, 1);
        SetPerformanceScale(c.performance, {kGlobalScale, c.performanceScale}, 1);
        SetProgramScale(c.program ? std::vector<Uuid>{kGlobalScale, kProgramScale} : std::vector<Uuid>{}, 1);
        // A on A, an octave up and a tritone away (off the scale's key).
        EXPECT_EQ(OffsetOfANewNote(kA4), c.offset);
        EXPECT_EQ(OffsetOfANewNote(kA4 + 12), c.offset);
        EXPECT_EQ(OffsetOfANewNote(kA4 + 6), 0);
    }
    // The lookups and the hand-over of the changed settings took nothing of
    // the kind on the audio threads.
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
}

// A held note follows the scale: its scale read anew with other offsets
// (a retune), heard in the output as well; a new note follows the
// program's "Scale" moving to another entry, and an entry read anew from a
// message (a recall). The audio threads allocate nothing and take no
// blocking lock meanwhile.
TEST_F(ScalesAndPortamentoTest, ARetuneASelectionChangeAndARecallReachTheVoices)
{
    SetProgramScale({kProgramScale, kOtherProgramScale});
    StartSounding();
    ASSERT_FALSE(HasFatalFailure());
    StartCounting();
    Send(0x90, kA4, 100);
    Run(kSettlePeriods);
    EXPECT_EQ(PitchOf(HeldVoiceOf(kA4)), Fixed(kProgramOffset));

    // The retune: a whole semitone on A.
    Edit([&] {
        Scale* scale = mScales->GetTable().FindByUuid(kProgramScale);
        ASSERT_NE(scale, nullptr);
        ASSERT_TRUE(scale->ReadFromBuffer(OctaveScaleOnItsKey("Program", 1.0f).SerializeAsString()));
    });
    Run(2);
    EXPECT_EQ(PitchOf(HeldVoiceOf(kA4)), kSemitone);
    EXPECT_NEAR(1200.0 * std::log2(MeasureHz(150) / (440.0 * std::exp2(1.0 / 12.0))), 0.0, 1.0);
    Send(0x80, kA4, 64);
    Run(2);

    Change([&] { SetInt(GetProgram().GetScale(), 1); });
    EXPECT_EQ(OffsetOfANewNote(kA4), Fixed(kOtherProgramOffset));

    // Entry 1 read from a message that names the retuned scale.
    Change([&] {
        ZarnProtocolMessage::ScaleAndKey message;
        message.set_scale_uuid(kProgramScale.ToBuffer());
        message.mutable_base_key()->set_value(9);
        auto* entry = dynamic_cast<ScaleAndKey*>(GetProgram().GetScaleList().GetChildObject(1));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->ReadFromBuffer(message.SerializeAsString()));
    });
    EXPECT_EQ(OffsetOfANewNote(kA4), kSemitone);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
}

// The program's "Scale" modulated by the velocity picks each voice's entry:
// a soft note plays entry 0, a hard one entry 1, side by side.
TEST_F(ScalesAndPortamentoTest, AScaleSelectionModulatedPerVoiceTunesEachVoiceByItsOwnEntry)
{
    SetProgramScale({kProgramScale, kOtherProgramScale}, 0);
    Change([&] {
        ObjectIndex& selection = GetProgram().GetScale();
        ASSERT_EQ(selection.CreateChildObject(-1, 1, Object::DIRECT), 1);
        auto* modulation = dynamic_cast<Modulation*>(selection.GetChildObject(selection.GetNumChildren() - 1));
        ASSERT_NE(modulation, nullptr);
        SetInt(modulation->GetSource(), ModulationSourceId::kVelocity);
        SetInt(modulation->GetIntensity(), 1);
    });
    StartSounding();
    ASSERT_FALSE(HasFatalFailure());
    Send(0x90, kA4, 1);
    Send(0x90, kA4 + 12, 127);
    Run(4);
    EXPECT_EQ(PitchOf(HeldVoiceOf(kA4)), Fixed(kProgramOffset));
    EXPECT_EQ(PitchOf(HeldVoiceOf(kA4 + 12)), 12 * kSemitone + Fixed(kOtherProgramOffset));
}

struct TransposeCase {
    const char* name;
    // "Patch/Prog/Perf Transpose" is "Transposes Scale".
    bool layersMoveScale;
    // The product takes the scale's key before the system key shift.
    bool globalMovesScale;
    // The key the scale is to look up for the played note 60.
    int key;
};

class ScaleKeyTransposeTest : public ScalesAndPortamentoTest, public testing::WithParamInterface<TransposeCase> {};

// Played key 60 reaches the voice as 60 + 3 (system "Transpose") + 12
// (system "Octave Shift") + 2 (performance "Transpose") - 12 (performance
// "Octave Shift") + 12 (track "Octave Shift") + 1 (program "Transpose") + 1
// (patch "Transpose") = 79. The scale looks up that key when the transposes
// work within the scale; the settings that move the scale with them take
// their amount off the key, each once.
TEST_P(ScaleKeyTransposeTest, TheKeyTheScaleLooksUpLeavesOutTheTransposesThatMoveTheScale)
{
    const TransposeCase c = GetParam();
    if (c.globalMovesScale)
        ProgramProduct::Install(*mContext, &mGlobalShiftProduct);
    SetProgramScale({kKeyScale});
    Change([&] {
        SetPreference("Transpose", ParameterValue(std::int32_t{3}));
        SetPreference("Octave Shift", ParameterValue(std::int32_t{1}));
        SetPreference("Patch/Prog/Perf Transpose", ParameterValue(std::int32_t{c.layersMoveScale ? 1 : 0}));
        SetInt(mPerformance->GetTranspose(), 2);
        SetInt(mPerformance->GetOctaveShift(), -1);
        SetInt(Instrument()->GetOctaveShift(), 1);
        SetInt(GetProgram().GetTransposeParameter(), 1);
        ASSERT_NE(Patch(), nullptr);
        SetInt(Patch()->GetTranspose(), 1);
    });
    StartSounding();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kPlayed = 60;
    constexpr int kSounding = 79;
    Send(0x90, kPlayed, 100);
    Run(4);
    Voice* voice = HeldVoiceOf(kSounding);
    ASSERT_NE(voice, nullptr) << "the note did not reach the voice as " << kSounding;
    EXPECT_EQ(PitchOf(voice), (kSounding - kA4) * kSemitone + c.key * 256);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ScaleKeyTransposeTest,
    testing::Values(TransposeCase{"within the scale", false, false, 79},
                    TransposeCase{"the layers move the scale", true, false, 79 - 2 + 12 - 12 - 1 - 1},
                    TransposeCase{"the system key shift moves the scale", false, true, 79 - 3 - 12},
                    TransposeCase{"both move the scale", true, true, 60}),
    [](const testing::TestParamInfo<TransposeCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Fingered portamento glides only when the new key goes down while another
// is still held; plain portamento glides either way. The glide starts from
// the last note's pitch (key 60, played with portamento off) toward the new
// key (72), at the default half a second per octave.
TEST_F(ScalesAndPortamentoTest, FingeredPortamentoGlidesOnlyBetweenOverlappingNotes)
{
    ASSERT_NE(Patch(), nullptr);
    StartSounding();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* name;
        bool fingered;
        bool overlapping;
        bool glides;
    };
    const Case cases[] = {
        {"fingered, detached", true, false, false},
        {"fingered, legato", true, true, true},
        {"fingered, detached again", true, false, false},
        {"plain, detached", false, false, true},
        {"plain, legato", false, true, true},
    };
    constexpr std::int32_t kFrom = (60 - kA4) * kSemitone;
    constexpr std::int32_t kTo = (72 - kA4) * kSemitone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Change([&] { SetInt(Patch()->GetPitch().GetPortamento(), 0); });
        Send(0x90, 60, 100);
        Run(4);
        ASSERT_EQ(PitchOf(HeldVoiceOf(60)), kFrom);
        Change([&] {
            SetInt(Patch()->GetPitch().GetPortamento(), 1);
            SetInt(Patch()->GetPitch().GetFingered(), c.fingered ? 1 : 0);
        });
        if (!c.overlapping) {
            Send(0x80, 60, 64);
            Run(2);
        }
        Send(0x90, 72, 100);
        Run(2);
        const std::optional<std::int32_t> pitch = PitchOf(HeldVoiceOf(72));
        ASSERT_TRUE(pitch.has_value());
        if (c.glides) {
            EXPECT_GT(*pitch, kFrom);
            EXPECT_LT(*pitch, kFrom + kSemitone);
        } else {
            EXPECT_EQ(*pitch, kTo);
        }
        Send(0x80, 60, 64);
        Send(0x80, 72, 64);
        Run(100);
    }
}

// The scales of the rig's sound database, as the program reads them: the
// records the library writes or imports, read through the table the
// program installs (DefaultScaleSettings over the library's records).
class DatabaseScalesTest : public ScalesAndPortamentoTest {
protected:
    bool UsesTestRecords() const override { return false; }

    SoundLibrary& Library()
    {
        SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
        EXPECT_NE(library, nullptr);
        return *library;
    }
    // Written as a scale object writes itself: a record and its stored file.
    void WriteScale(const Uuid& uuid, const ZarnProtocolMessage::Scale& message)
    {
        Scale scale;
        ASSERT_TRUE(scale.ReadFromBuffer(message.SerializeAsString()));
        ASSERT_GT(scale.WriteToDatabase(0, &uuid), 0);
    }
    // A stored scale file imported into the library.
    void ImportScale(const Uuid& uuid, const ZarnProtocolMessage::Scale& message)
    {
        ZarnProtocolMessage::ObjectInfo info;
        info.set_uuid(uuid.ToBuffer());
        info.set_name(message.name());
        std::string file;
        ASSERT_TRUE(StoredFile::Serialize(file, "Scale", ZarnProtocolMessage::Scale::CURRENT_VERSION, message, &info));
        SoundLibraryBase::ImportResult result;
        ASSERT_TRUE(Library().ImportFromBuffer(file, false, false, result));
        ASSERT_EQ(result.numRecordsImported, 1);
    }
    // The library holds no database: its file cannot be opened (a folder
    // stands where it belongs, below another data root).
    void CloseTheDatabase()
    {
        const std::filesystem::path other = std::filesystem::path(Root()) / "unopenable";
        std::filesystem::create_directories(other / "Internal" / "Database" / "quorvane.db");
        FileSystem::GetInstance()->SetRootPath(other.string());
        ASSERT_FALSE(Library().OpenDatabase());
        ASSERT_EQ(Library().GetDatabase(), nullptr);
        FileSystem::GetInstance()->SetRootPath(Root());
    }
};

const Uuid kWrittenScale = Uuid::Parse("27272227-3b2d-2d25-5f00-2727272727b1");
const Uuid kImportedScale = Uuid::Parse("5a61726e-0000-0000-000a-0000000000b2");
const Uuid kNoScale = Uuid::Parse("00000000-1111-2222-3333-4444444444b3");

// A scale record of the sound database tunes the voices: one written by a
// scale object through the library, one imported, each named by its UUID
// in the global or the performance's "Scale List". A UUID that no record
// has, and one of a record of another kind, play unscaled. The audio
// threads allocate nothing and take no blocking lock meanwhile.
TEST_F(DatabaseScalesTest, AScaleRecordOfTheSoundDatabaseTunesTheVoices)
{
    WriteScale(kWrittenScale, OctaveScaleOnItsKey("Written", kGlobalOffset));
    ImportScale(kImportedScale, OctaveScaleOnItsKey("Imported", kPerformanceOffset));
    const Uuid program = Uuid::Parse("00000000-1111-2222-3333-4444444444b4");
    {
        ZarnProtocolMessage::SoundDatabase::Record record;
        record.set_data_type(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
        record.mutable_info()->set_uuid(program.ToBuffer());
        ASSERT_GT(Library().GetDatabase()->WriteRecordGetRowId(record), 0);
    }
    StartSounding();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* name;
        bool global;
        Uuid scale;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"the global list names the written scale", true, kWrittenScale, Fixed(kGlobalOffset)},
        {"the global list names the imported scale", true, kImportedScale, Fixed(kPerformanceOffset)},
        {"the performance's list names the imported scale", false, kImportedScale, Fixed(kPerformanceOffset)},
        {"the performance's list names the written scale", false, kWrittenScale, Fixed(kGlobalOffset)},
        {"a UUID that no record has", false, kNoScale, 0},
        {"the UUID of a program", true, program, 0},
    };
    StartCounting();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetGlobalScale(c.global, {c.scale});
        SetPerformanceScale(!c.global, {c.scale});
        EXPECT_EQ(OffsetOfANewNote(kA4), c.offset);
        EXPECT_EQ(OffsetOfANewNote(kA4 - 12), c.offset);
        EXPECT_EQ(OffsetOfANewNote(kA4 + 1), 0);
    }
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
}

// Entries set while the library held no database play unscaled; once the
// library opens its database they resolve (the table loads anew under the
// object-tree lock, the entries and the global settings resolve again) and
// new notes are tuned, with nothing allocated or locked on the audio
// threads. A record changed meanwhile is read as it is now.
TEST_F(DatabaseScalesTest, EntriesSetBeforeTheDatabaseOpenedResolveOnceItIs)
{
    WriteScale(kWrittenScale, OctaveScaleOnItsKey("Written", kGlobalOffset));
    CloseTheDatabase();
    ASSERT_FALSE(HasFatalFailure());
    SetGlobalScale(false, {kNoScale, kWrittenScale}, 1);
    SetPerformanceScale(true, {kWrittenScale});
    StartSounding();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(OffsetOfANewNote(kA4), 0);
    Change([&] { SetPreference("Use Global Scale", ParameterValue(std::int32_t{1})); });
    EXPECT_EQ(OffsetOfANewNote(kA4), 0);

    StartCounting();
    OnControlThread([this] { EXPECT_TRUE(Library().OpenDatabase()); });
    EXPECT_EQ(OffsetOfANewNote(kA4), Fixed(kGlobalOffset));
    Change([&] { SetPreference("Use Global Scale", ParameterValue(std::int32_t{0})); });
    EXPECT_EQ(OffsetOfANewNote(kA4), Fixed(kGlobalOffset));
    Change([&] { SetInt(mPerformance->GetUsePerformanceScale(), 0); });
    EXPECT_EQ(OffsetOfANewNote(kA4), 0);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);

    // The record written anew under its UUID is read when the database
    // opens again.
    Change([&] { SetInt(mPerformance->GetUsePerformanceScale(), 1); });
    OnControlThread([this] { WriteScale(kWrittenScale, OctaveScaleOnItsKey("Written", kOtherProgramOffset)); });
    OnControlThread([this] { EXPECT_TRUE(Library().OpenDatabase()); });
    EXPECT_EQ(OffsetOfANewNote(kA4), Fixed(kOtherProgramOffset));
}

} // namespace
} // namespace Quorvane
