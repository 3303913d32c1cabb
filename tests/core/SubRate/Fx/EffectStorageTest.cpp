// How an insert-effect slot and its effect's common part read stored
// messages, and what they write back, decoded by protoc.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSkeleton.pb.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "TestSupport/DecodedText.h"
#include "TestSupport/ProtocDecode.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace EffectStorageTests {

using Testing::TestGainAlgorithm;
using Testing::TestGainAudioRateParams;
using Testing::TestGainEffect;
using Testing::TestGainEffectDsp;
using Message = ZarnProtocolMessage::Effect;

// A gain whose "Wet/Dry" is bipolar (-100 .. +100 %, 0 at first).
class BipolarGainEffect : public Effect<ZarnProtocolMessage::EffectSkeleton> {
public:
    // The flags decide which common parameters the effect owns; here both. The starting value 0 is
    // what a slot shows when it switches to this effect and the stored data then fails to parse.
    explicit BipolarGainEffect(const EffectCreationRecord& record)
        : Effect(record, kWetDryBipolar, 0, kAdoptEnable | kAdoptWetDry)
    {
    }

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override
    {
        ComputeWetDryLinear(voices, params);
    }
    void Store(ZarnProtocolMessage::EffectSkeleton& message) const override
    {
        // Store is const while the common part is written through a non-const object, hence the
        // cast.
        const_cast<BipolarGainEffect*>(this)->StoreCommon(*message.mutable_common());
    }
    void Recall(const ZarnProtocolMessage::EffectSkeleton& message) override { RecallCommon(message.common()); }
};

// Reuses the gain's audio parameters and DSP, because the storage tests only need an effect whose
// percentage may go below zero. A second type also lets them tell a replaced effect from a kept
// one.
class BipolarGainAlgorithm : public EffectAlgorithm<BipolarGainEffect, TestGainAudioRateParams, TestGainEffectDsp> {
public:
    explicit BipolarGainAlgorithm(std::uint32_t type)
        : EffectAlgorithm({type, "Bipolar", "Test", 1000, 0, false, false})
    {
    }
};

// A gain with "Enable" and no "Wet/Dry".
class EnableOnlyGainEffect : public TestGainEffect {
public:
    // Only the flags differ from the plain gain. Without kAdoptWetDry a stored percentage is
    // ignored on reading, and no percentage field appears on writing.
    explicit EnableOnlyGainEffect(const EffectCreationRecord& record) : TestGainEffect(record, kAdoptEnable) {}
};

class EnableOnlyGainAlgorithm
    : public EffectAlgorithm<EnableOnlyGainEffect, TestGainAudioRateParams, TestGainEffectDsp> {
public:
    explicit EnableOnlyGainAlgorithm(std::uint32_t type)
        : EffectAlgorithm({type, "Enable Only", "Test", 1000, 0, false, false})
    {
    }
};

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

std::string UuidBytes(const EffectAlgorithmBase& algorithm)
{
    // The explicit length matters: a UUID may contain zero bytes, as that of type 0 does, and a
    // conversion from a plain C string would stop at the first of them.
    const auto& bytes = algorithm.GetUuid();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// An effect's data with "Enable" and "Wet/Dry" as given.
std::string Settings(bool enable, float wetDry)
{
    ZarnProtocolMessage::EffectSkeleton settings;
    settings.mutable_common()->mutable_enable()->set_value(enable);
    settings.mutable_common()->mutable_wet_dry_signed_percent()->set_value(wetDry);
    return settings.SerializeAsString();
}

// One length-delimited field on the wire.
std::string WireField(int number, const std::string& content)
{
    std::string wire;
    // The tag is the field number shifted left by three, plus wire type 2, written as a varint
    // with the low seven bits first. Field 3 gives the single byte 0x1a. Field 79 gives 634
    // (0x27a), which goes out as 0xfa 0x04: the loop sends the low bits with the continuation bit
    // set, then 634 >> 7 = 4 ends it.
    std::uint32_t tag = static_cast<std::uint32_t>(number) << 3 | 2;
    for (; tag >= 0x80; tag >>= 7)
        wire.push_back(static_cast<char>(tag | 0x80));
    wire.push_back(static_cast<char>(tag));
    // The length is written as one byte, so content must stay below 128 bytes; a longer one would
    // need a varint of several bytes. The names, UUIDs and settings used here are far shorter.
    wire.push_back(static_cast<char>(content.size()));
    return wire + content;
}

// A stored Effect named "Mine" whose wire form is the given fields after
// `name`.
Message Parsed(const std::string& fields)
{
    Message message;
    // Building the bytes by hand lets a case choose field numbers and their order freely,
    // including numbers outside the legacy table, which generated setters would not allow.
    EXPECT_TRUE(message.ParseFromString(WireField(1, "Mine") + fields));
    return message;
}

class EffectStorageTest : public testing::Test {
protected:
    EffectStorageTest()
        : install(&context), algorithms(EffectAlgorithmManager::Install(context)),
          slots(EffectSlotManager::Install(context))
    {
        // The numbers 10, 11 and 12 are algorithm types, whereas a slot's type parameter holds an
        // index into the manager. FindIndexOfType translates one to the other, and the tests use
        // only the resulting indices.
        algorithms.Register(std::make_unique<TestGainAlgorithm>(10, "Gain", "Test"), false);
        algorithms.Register(std::make_unique<BipolarGainAlgorithm>(11), false);
        algorithms.Register(std::make_unique<EnableOnlyGainAlgorithm>(12), false);
        gain = algorithms.FindIndexOfType(10);
        bipolar = algorithms.FindIndexOfType(11);
        enableOnly = algorithms.FindIndexOfType(12);
        // The system cost is shared state guarded by this mutex, so the budget is set under the
        // lock, which is held until the constructor ends.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
    }

    // A slot holding the gain, "Enable" on, "Wet/Dry" 70 %, named "Before".
    std::unique_ptr<DynamicInsertEffect> MakeGainSlot()
    {
        // The type has to be set first, because changing it replaces the effect object and with it
        // the "Wet/Dry" parameter. The 70 % differs from the gain's own starting value of 50 % and
        // from the percentages stored in the slot cases, so a setting that survived a read can be
        // recognised.
        auto slot = std::make_unique<DynamicInsertEffect>("Insert", nullptr, 0);
        slot->GetTypeParameter().SetValue(Int(gain), Object::DIRECT);
        slot->GetNameParameter().SetValue(ParameterValue("Before"), Object::DIRECT);
        slot->GetEffect()->GetWetDryParameter().SetValue(Int(70), Object::DIRECT);
        return slot;
    }
    // Takes an index as held by the type parameter, not a type number; index 0 is "Off".
    std::string UuidOf(int index) const { return UuidBytes(algorithms.GetAlgorithm(static_cast<std::size_t>(index))); }

    // Members are built in the order of declaration and destroyed in reverse. The context must
    // therefore stay ahead of the install that points to it and of the two references into it.
    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    int gain = 0;
    int bipolar = 0;
    int enableOnly = 0;
};

// The read order of a slot: the type from the UUID (or the first legacy
// field), the name, then the data handed to the effect, which keeps its
// settings when the data does not parse.
TEST_F(EffectStorageTest, ASlotReadsItsTypeNameAndData)
{
    // The literal is split in two because "a" and "b" are hexadecimal digits: written together,
    // they would be read as part of the \x05 escape.
    const std::string badData = "\x0a\x05" "ab";  // common, five bytes long, two there
    // There is no UUID here: the field number alone selects the gain, and the field's content
    // serves as the effect's data.
    const std::string legacy79 = WireField(79, Settings(false, 20.0f));
    const struct {
        const char* what;
        Message message;
        int type;
        // The effect object survives only if the stored type is the one the slot already holds. A
        // different type, or one that ends as "Off", brings a new object.
        bool sameObject;
        bool enabled;  // for effects with "Enable"
        // With data that does not parse, 70 is the value MakeGainSlot set on the effect that was
        // kept, while 0 is the starting value of a newly made bipolar gain. The -40 comes through
        // unclipped because that effect's range reaches down to -100.
        int wetDry;
    } cases[] = {
        {"UUID of the held algorithm", Parsed(WireField(3, UuidOf(gain)) + WireField(4, Settings(false, 20.0f))), gain,
         true, false, 20},
        {"UUID of another algorithm", Parsed(WireField(3, UuidOf(bipolar)) + WireField(4, Settings(false, -40.0f))),
         bipolar, false, false, -40},
        {"unknown UUID", Parsed(WireField(3, std::string(16, '\x7f')) + WireField(4, Settings(false, 20.0f))), 0,
         false, false, 0},
        {"UUID one byte short", Parsed(WireField(3, UuidOf(gain).substr(0, 15))), 0, false, false, 0},
        {"UUID one byte long", Parsed(WireField(3, UuidOf(gain) + "x")), 0, false, false, 0},
        {"data that does not parse, same algorithm", Parsed(WireField(3, UuidOf(gain)) + WireField(4, badData)), gain,
         true, true, 70},
        {"data that does not parse, new algorithm", Parsed(WireField(3, UuidOf(bipolar)) + WireField(4, badData)),
         bipolar, false, true, 0},
        {"legacy field 79", Parsed(legacy79), gain, true, false, 20},
        {"legacy field 85", Parsed(WireField(85, Settings(false, 20.0f))), 0, false, false, 0},
        {"legacy field 10 before field 79", Parsed(WireField(10, "") + legacy79), 0, false, false, 0},
        {"legacy field 79 before field 10", Parsed(legacy79 + WireField(10, "")), gain, true, false, 20},
        {"a field outside the table before field 79", Parsed(WireField(98, "x") + legacy79), gain, true, false, 20},
        {"no type", Parsed(""), 0, false, false, 0},
        {"Off with data", Parsed(WireField(3, UuidOf(0)) + WireField(4, Settings(true, 20.0f))), 0, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto slot = MakeGainSlot();
        const EffectBase* before = slot->GetEffect();
        // The read succeeds in each case, since the outer message is well formed. An unknown type
        // falls back to "Off", and unreadable effect data costs only the settings; neither makes
        // the slot's read fail.
        ASSERT_TRUE(slot->ReadFromBuffer(c.message.SerializeAsString()));
        EXPECT_EQ(slot->GetTypeParameter().GetIntValue(), c.type);
        // The type parameter and the effect must agree after the read; checking only the parameter
        // would miss an effect that was not exchanged.
        EXPECT_EQ(&slot->GetEffect()->GetAlgorithm(), &algorithms.GetAlgorithm(static_cast<std::size_t>(c.type)));
        EXPECT_EQ(slot->GetEffect() == before, c.sameObject);
        EXPECT_EQ(slot->GetNameParameter().GetValue(), ParameterValue("Mine"));
        // "Off" owns neither parameter, so the enabled and wetDry columns of such rows are fillers
        // and are not compared.
        if (c.type == 0) {
            EXPECT_FALSE(slot->GetEffect()->HasEnableChild());
            EXPECT_FALSE(slot->GetEffect()->HasWetDryChild());
            continue;
        }
        EXPECT_EQ(slot->GetEffect()->IsEnabled(), c.enabled);
        EXPECT_EQ(slot->GetEffect()->GetWetDryParameter().GetIntValue(), c.wetDry);
    }
}

// "Off" writes the UUID of type 0 and no data, also after reading an "Off"
// record that carried data.
TEST_F(EffectStorageTest, AnOffSlotWritesTypeZeroAndNoData)
{
    auto slot = MakeGainSlot();
    ASSERT_TRUE(slot->ReadFromBuffer(Parsed(WireField(3, UuidOf(0)) + WireField(4, Settings(true, 20.0f)))
                                         .SerializeAsString()));
    std::string bytes;
    ASSERT_TRUE(slot->WriteToBuffer(bytes));
    const std::string text =
        TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.Effect", "SubRate/Fx/Effect.proto");
    const TestSupport::DecodedText decoded = TestSupport::DecodedText::Parse(text);
    // Checked explicitly because the two absence checks below could also hold for the text of a
    // failed run.
    EXPECT_EQ(text.find("(the tool failed)"), std::string::npos) << text;
    EXPECT_EQ(decoded.Field("name"), "\"Mine\"");
    // protoc prints unprintable bytes as octal escapes, and the raw string keeps the backslashes
    // as they are. Four letters and twelve escapes make up the 16 bytes.
    EXPECT_EQ(decoded.Field("type_uuid"), R"("Zarn\000\000\000\000\000\010\000\000\000\000\000\000")");
    EXPECT_FALSE(decoded.HasField("data"));
    EXPECT_FALSE(decoded.HasField("copied_from_uuid"));
    EXPECT_STREQ(slot->GetStorageTypeName(), "Effect");
    EXPECT_EQ(slot->GetStorageVersion(), 0);
}

// The copied-from UUID is taken when it is 16 bytes long and cleared
// otherwise.
TEST_F(EffectStorageTest, ASlotTakesOnlyASixteenByteCopiedFromUuid)
{
    const std::string origin = "0123456789abcdef";
    const struct {
        const char* what;
        std::string stored;
        bool taken;
    } cases[] = {{"16 bytes", origin, true}, {"15 bytes", origin.substr(1), false}, {"none", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto slot = MakeGainSlot();
        // A UUID is in place before the read, so the 15-byte and empty cases show that it gets
        // cleared rather than that it was never set.
        slot->SetCopiedFromDatabaseUuid(Uuid::FromBuffer(origin));
        Message message;
        message.set_type_uuid(UuidOf(gain));
        message.set_copied_from_uuid(c.stored);
        slot->Recall(message);
        EXPECT_EQ(slot->GetCopiedFromDatabaseUuid(), c.taken ? Uuid::FromBuffer(origin) : Uuid());
    }
}

// The common part: "Enable" and "Wet/Dry" read only by effects that have
// them, the percentage taken to the nearest integer and clipped to the
// effect's range, an absent field as its empty wrapper, and `deprecated`
// ignored.
TEST_F(EffectStorageTest, TheCommonPartReadsRoundedAndClipped)
{
    // Lies outside -100 .. 100, so it cannot be confused with an expected percentage.
    constexpr int kUnchanged = 1000;
    // Neither wrapper is set, and protobuf returns a default one for each when read: false and 0.
    // The effect is thus switched off and set to 0 % instead of keeping its earlier settings.
    ZarnProtocolMessage::EffectCommon none;
    const auto common = [](bool enable, float wetDry, bool deprecated = false) {
        ZarnProtocolMessage::EffectCommon message;
        message.mutable_enable()->set_value(enable);
        message.mutable_wet_dry_signed_percent()->set_value(wetDry);
        if (deprecated) {
            // Field 10 on the wire, true (its setter is marked deprecated).
            EXPECT_TRUE(message.MergeFromString(std::string("\x50\x01", 2)));
            // Confirms that the flag really is in the message, as its last two bytes; otherwise
            // the deprecated case would pass without testing anything.
            const std::string wire = message.SerializeAsString();
            EXPECT_EQ(wire.substr(wire.size() - 2), std::string("\x50\x01", 2));
        }
        return message;
    };
    // Ties go to the even neighbour: 33.5 rises to 34 but 32.5 falls to 32, where rounding halves
    // up would give 33. Both values are exact in a float, so the rows do test ties.
    const struct {
        const char* what;
        int type;
        ZarnProtocolMessage::EffectCommon message;
        bool enabled;
        int wetDry;
    } cases[] = {
        {"33.6 % reads as 34", gain, common(true, 33.6f), true, 34},
        {"33.5 % reads as 34", gain, common(true, 33.5f), true, 34},
        {"32.5 % reads as 32, halves to even", gain, common(true, 32.5f), true, 32},
        {"150 % clipped to 100", gain, common(true, 150.0f), true, 100},
        {"-120 % clipped to 0 on a unipolar wet/dry", gain, common(true, -120.0f), true, 0},
        {"-120 % clipped to -100 on a bipolar wet/dry", bipolar, common(false, -120.0f), false, -100},
        {"-33.6 % on a bipolar wet/dry", bipolar, common(true, -33.6f), true, -34},
        {"absent fields: off and 0 %", gain, none, false, 0},
        {"deprecated set changes nothing", gain, common(true, 40.0f, true), true, 40},
        {"without a wet/dry the stored one is ignored", enableOnly, common(false, 70.0f), false, kUnchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto slot = MakeGainSlot();
        slot->GetTypeParameter().SetValue(Int(c.type), Object::DIRECT);
        // Taken only after the type is set, because a change of type replaces the effect and would
        // leave an earlier reference dangling.
        EffectBase& effect = *slot->GetEffect();
        ZarnProtocolMessage::EffectSkeleton settings;
        *settings.mutable_common() = c.message;
        // Needed for the effect without "Wet/Dry": its expected value is whatever the parameter
        // held before, which the stored 70 % must not alter.
        const int wetDryBefore = effect.GetWetDryParameter().GetIntValue();
        ASSERT_TRUE(effect.ReadFromBuffer(settings.SerializeAsString()));
        EXPECT_EQ(effect.IsEnabled(), c.enabled);
        EXPECT_EQ(effect.GetWetDryParameter().GetIntValue(), c.wetDry == kUnchanged ? wetDryBefore : c.wetDry);
    }
}

// What the common part writes: only the fields of the parameters the
// effect has, never `deprecated`.
TEST_F(EffectStorageTest, TheCommonPartWritesOnlyTheEffectsOwnFields)
{
    const struct {
        const char* what;
        int type;
        bool wetDry;
    } cases[] = {{"enable and wet/dry", gain, true}, {"enable only", enableOnly, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto slot = MakeGainSlot();
        slot->GetTypeParameter().SetValue(Int(c.type), Object::DIRECT);
        std::string bytes;
        ASSERT_TRUE(slot->GetEffect()->WriteToBuffer(bytes));
        const std::string text = TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.EffectSkeleton",
                                                               "SubRate/Fx/EffectSkeleton.proto");
        EXPECT_EQ(text.find("(the tool failed)"), std::string::npos) << text;
        // Narrowed to the common block first, so that the checks below look up their names there
        // and not at the top level.
        const TestSupport::DecodedText common = TestSupport::DecodedText::Parse(text).Block("common");
        EXPECT_EQ(common.Block("enable").Field("value"), "true");  // a new effect starts on
        EXPECT_EQ(common.HasBlock("wet_dry_signed_percent"), c.wetDry);
        EXPECT_FALSE(common.HasField("deprecated"));
        // Each wrapper carries its (empty) modulation list.
        EXPECT_TRUE(common.Block("enable").HasBlock("modulation_list"));
        // Looking into a block that is absent yields an empty one, so the same check serves both
        // rows: without a percentage field there is no list either.
        EXPECT_EQ(common.Block("wet_dry_signed_percent").HasBlock("modulation_list"), c.wetDry);
    }
}

} // namespace EffectStorageTests
} // namespace Quorvane
