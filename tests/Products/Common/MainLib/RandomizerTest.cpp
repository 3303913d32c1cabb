/*
 * Tests how the randomizer chooses database records, preset files, parameter steps and names from
 * the shared generator. The fixture builds it on a temporary folder and a test database, and tests
 * fill these before calling MakeRandomizer(). Most cases then fix the outcome by seeding with
 * Preceding(x), so that the next draw is x, and work out the expected choice with PickOf(). Many
 * also compare the generator's state afterwards, because the number of draws is part of the
 * behaviour: a refused request must consume none.
 */
#include "Products/Common/MainLib/Randomizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Database/SoundDatabaseView.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/RandomGenerator.h"
#include "RandomizerTestObjects.h"
#include "core/Database/OpenSoundDatabase.h"

namespace Quorvane::CommonProduct {
namespace RandomizerTests {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Testing::PresetLevel;

// The generator's rule and its inverse, written out.
std::uint32_t Following(std::uint32_t state)
{
    // Widened to 64 bits so that the product is exact before it is reduced to 32 bits.
    return static_cast<std::uint32_t>((std::uint64_t{state} * 196314165u + 907633515u) & 0xFFFFFFFFu);
}
std::uint32_t Preceding(std::uint32_t state)
{
    // Newton's iteration: the multiplier is its own inverse modulo 8, and each round doubles the
    // correct bits from 3 up to more than 32.
    std::uint32_t inverse = 196314165u;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 196314165u * inverse;
    return (state - 907633515u) * inverse;
}
// The candidate a state picks: (int)(u * (n - 1) + 0.5), u = the state's top
// 24 bits as a fraction.
int PickOf(std::uint32_t state, int count)
{
    // A float holds 24 bits exactly, so the shift loses nothing further. fmaf rounds once, after
    // the addition; a separate multiply and add could round twice and land on another index near a
    // boundary.
    const float u = static_cast<float>(state >> 8) / 16777216.0f;
    return static_cast<int>(std::fmaf(u, static_cast<float>(count - 1), 0.5f));
}

// The generator's state outlives a test, so it is saved and put back around each one. The helpers
// below give every test its own database, folder and context.
class RandomizerTest : public testing::Test {
protected:
    void SetUp() override { mSavedState = RandomGenerator::GetState(); }
    void TearDown() override { RandomGenerator::SetState(mSavedState); }

    Randomizer::Environment MakeEnvironment()
    {
        Randomizer::Environment environment;
        environment.context = &mContext;
        environment.database = &mDatabase.Database();
        environment.fileSystemRoot = mRoot.File("root");
        environment.modelCode = "m52730";
        // Stands for the product's table of data types. An unknown key returns false and leaves
        // both output arguments as they were. The types 4 and 12 are the ones the views are
        // expected to search for.
        environment.findDataTypeEntry = [](int key, int& dataType, std::string& additionalType) {
            static const std::map<int, std::pair<int, std::string>> entries = {
                {2, {5, ""}}, {3, {4, ""}}, {4, {12, ""}}, {9, {15, "Pitch Lane"}}};
            auto it = entries.find(key);
            if (it == entries.end())
                return false;
            dataType = it->second.first;
            additionalType = it->second.second;
            return true;
        };
        // One list for each effect slot view. The first name carries an " (All)" ending that must
        // not reach the search: view 1 is expected to look for "Compressor" and "EQ".
        environment.effectSlotFamilies = {std::vector<std::string>{"Compressor (All)", "EQ"},
            std::vector<std::string>{"Chorus (All)", "Flanger"}, std::vector<std::string>{"Delay (All)", "Tape Echo"},
            std::vector<std::string>{"Reverb (All)", "Umbrel"}};
        return environment;
    }

    // The defaults of five views and seven file kinds match what the common class fills in; tests
    // pass larger counts to see what the extra places hold.
    std::unique_ptr<Randomizer> MakeRandomizer(int viewCount = 5, int fileKindCount = 7)
    {
        return std::make_unique<Randomizer>(12, 4, viewCount, fileKindCount, MakeEnvironment());
    }

    std::filesystem::path DataFolder() const
    {
        return std::filesystem::path(mRoot.File("root")) / "Internal" / "Randomization Data";
    }

    // A stored-object file of a preset level.
    void WritePreset(const std::string& folder, const std::string& name, int level)
    {
        PresetLevel preset;
        preset.SetLevel(level);
        // A failed assertion leaves this helper but not the test that called it, so the test goes
        // on and fails later on its counts or levels.
        ASSERT_TRUE(preset.WriteToFile((DataFolder() / folder / name).string(), nullptr));
    }

    // Writes a record with just the fields the views filter on and returns its row id, which tests
    // compare with the row that gets loaded. An empty additional type is left out altogether
    // rather than stored as an empty entry.
    std::int64_t AddRecord(int dataType, const std::string& product, const std::string& additionalType)
    {
        SoundDatabase::Record record;
        record.set_data_type(static_cast<Db::DataType>(dataType));
        record.mutable_info()->set_name("record");
        record.mutable_info()->set_product(product);
        if (!additionalType.empty())
            record.mutable_info()->add_additional_type(additionalType);
        // The counter gives each record of a test its own id; it is cut to one byte, so ids would
        // repeat after 256 records.
        record.mutable_info()->set_uuid(OpenSoundDatabase::MakeUuid(static_cast<std::uint8_t>(++mUuidByte)).ToBuffer());
        return mDatabase.Database().WriteRecordGetRowId(record);
    }

    Context mContext;
    // Declared after mContext because it points to it: members are destroyed in reverse order, so
    // the installation ends before the context goes.
    Context::ScopedInstall mInstall{&mContext};
    OpenSoundDatabase mDatabase;
    DatabaseTestFolder mRoot;
    std::uint32_t mSavedState = 0;
    int mUuidByte = 0;
};

TEST_F(RandomizerTest, ViewsAreBuiltFromTheDataTypeEntriesAndTheSlotFamilies)
{
    // Seven views are asked for but five are built, which separates an unfilled place (5 and 6)
    // from an index out of range (7 and -1). Both must give a null pointer.
    auto randomizer = MakeRandomizer(7);
    ASSERT_EQ(randomizer->GetViewCount(), 7);
    struct Case {
        int view;
        int dataType;
        std::vector<std::string> additionalTypes;
        std::string product;
    };
    // The program view is narrowed by the model code and has no additional type, while the effect
    // views are narrowed by their family names and accept any product.
    for (const Case& c : {Case{0, 4, {}, "m52730"}, Case{1, 12, {"Compressor", "EQ"}, ""},
             Case{2, 12, {"Chorus", "Flanger"}, ""}, Case{3, 12, {"Delay", "Tape Echo"}, ""},
             Case{4, 12, {"Reverb", "Umbrel"}, ""}}) {
        SoundDatabaseView* view = randomizer->GetView(c.view);
        ASSERT_NE(view, nullptr) << c.view;
        const Db::SearchCondition search = view->GetSearchCondition();
        ASSERT_EQ(search.data_type_size(), 1) << c.view;
        EXPECT_EQ(search.data_type(0), c.dataType) << c.view;
        EXPECT_EQ(std::vector<std::string>(search.additional_type().begin(), search.additional_type().end()),
                  c.additionalTypes)
            << c.view;
        EXPECT_EQ(search.product(), c.product) << c.view;
        const auto columns = view->GetReadColumns();
        ASSERT_EQ(columns.size(), 1);
        EXPECT_EQ(columns.Get(0), Db::COLUMN_ID);
    }
    // Views the common class does not build stay empty.
    EXPECT_EQ(randomizer->GetView(5), nullptr);
    EXPECT_EQ(randomizer->GetView(6), nullptr);
    EXPECT_EQ(randomizer->GetView(7), nullptr);
    EXPECT_EQ(randomizer->GetView(-1), nullptr);
}

TEST_F(RandomizerTest, ViewsCountOnlyTheirRecords)
{
    AddRecord(4, "m52730", "");
    AddRecord(4, "m52730", "");
    // Right data type but another product, so view 0 must count 2 and not 3.
    AddRecord(4, "other", "");
    AddRecord(12, "", "EQ");
    AddRecord(12, "", "Tape Echo");
    AddRecord(12, "", "Umbrel");
    AddRecord(12, "", "Umbrel");
    auto randomizer = MakeRandomizer();
    EXPECT_EQ(randomizer->GetView(0)->CountResults(), 2);
    EXPECT_EQ(randomizer->GetView(1)->CountResults(), 1);
    EXPECT_EQ(randomizer->GetView(2)->CountResults(), 0);
    EXPECT_EQ(randomizer->GetView(3)->CountResults(), 1);
    EXPECT_EQ(randomizer->GetView(4)->CountResults(), 2);
}

TEST_F(RandomizerTest, FileKindsCountTheRegularFilesOfTheirExtension)
{
    WritePreset("LFO", "0.lfo", 10);
    WritePreset("LFO", "1.lfo", 11);
    WritePreset("LFO", "3.lfo", 13);
    // A directory with a matching name must not be counted, nor must the text file beside it. That
    // leaves three of the five entries in the folder.
    std::filesystem::create_directories(DataFolder() / "LFO" / "2.lfo");
    std::ofstream(DataFolder() / "LFO" / "notes.txt") << "x";
    WritePreset("Amp EG", "0.adsr", 1);
    auto randomizer = MakeRandomizer(5, 9);
    EXPECT_EQ(randomizer->GetDataFolder(), DataFolder().string());
    ASSERT_EQ(randomizer->GetFileKindCount(), 9);
    struct Case {
        int kind;
        const char* folder;
        const char* extension;
        int count;
    };
    // Kinds 3 and 6 share the extension "adsr" but have different folders, so the one file in "Amp
    // EG" must raise the count of kind 6 alone.
    for (const Case& c : {Case{0, "Arpeggiator", "dynamicarpeggiator", 0}, Case{1, "Filter", "filter", 0},
             Case{2, "Pitch", "pitch", 0}, Case{3, "ADSR", "adsr", 0}, Case{4, "LFO", "lfo", 3},
             Case{5, "Amp", "voiceamp", 0}, Case{6, "Amp EG", "adsr", 1}}) {
        const Randomizer::FileKindRecord& kind = randomizer->GetFileKind(c.kind);
        EXPECT_EQ(kind.folder, (DataFolder() / c.folder).string()) << c.kind;
        EXPECT_EQ(kind.extension, c.extension) << c.kind;
        EXPECT_EQ(kind.fileCount, c.count) << c.kind;
    }
    // Place 7 exists, as nine kinds were asked for, but nothing describes it, so it reads as a
    // kind without files.
    EXPECT_EQ(randomizer->GetFileKind(7).fileCount, 0);
}

TEST_F(RandomizerTest, PresetFilesAreNumberedFromZeroAndAGapWrapsToTheStart)
{
    WritePreset("LFO", "0.lfo", 10);
    WritePreset("LFO", "1.lfo", 11);
    WritePreset("LFO", "3.lfo", 13);
    auto randomizer = MakeRandomizer();
    ASSERT_EQ(randomizer->GetFileKind(Randomizer::kFileLfo).fileCount, 3);
    struct Case {
        std::uint32_t drawn;
        int level;
    };
    // Three files: the index is 0, 1 or 2; 2.lfo is missing, so index 2
    // takes 0.lfo and 3.lfo is never loaded.
    for (const Case& c : {Case{0x00000000u, 10}, Case{0x80000000u, 11}, Case{0xF0000000u, 10}}) {
        PresetLevel target;
        RandomGenerator::SetState(Preceding(c.drawn));
        EXPECT_TRUE(randomizer->RandomizeFileObject(&target, Randomizer::kFileLfo));
        EXPECT_EQ(target.Level(), c.level) << std::hex << c.drawn;
        // The load has to run inside a single pause of the object's subrate work.
        EXPECT_EQ(target.pausedTasks, 1);
        // The state equals the drawn value, so one draw was made, and falling back to 0.lfo does
        // not draw again.
        EXPECT_EQ(RandomGenerator::GetState(), c.drawn);
    }
    // Spreads 199 seeds over the state range to show that the file behind the gap is out of reach:
    // the index stops at the file count minus one, which is 2.
    for (std::uint32_t state = 1; state < 200; ++state) {
        PresetLevel target;
        RandomGenerator::SetState(state * 0x01234567u);
        randomizer->RandomizeFileObject(&target, Randomizer::kFileLfo);
        EXPECT_NE(target.Level(), 13);
    }
}

// Covers the ways a file load can fail: no files of the kind, a file that cannot be parsed, an
// unknown kind and a null object. All return false, and the level set beforehand must survive
// them.
TEST_F(RandomizerTest, EmptyKindsAndUnreadableFilesLeaveTheObjectUnchanged)
{
    std::filesystem::create_directories(DataFolder() / "Pitch");
    std::ofstream(DataFolder() / "Pitch" / "0.pitch") << "not a stored object";
    auto randomizer = MakeRandomizer();
    PresetLevel target;
    target.SetLevel(33);
    RandomGenerator::SetState(5);
    EXPECT_FALSE(randomizer->RandomizeFileObject(&target, Randomizer::kFileFilter));
    EXPECT_EQ(RandomGenerator::GetState(), 5u);  // no draw for an empty kind
    EXPECT_FALSE(randomizer->RandomizeFileObject(&target, Randomizer::kFilePitch));
    EXPECT_FALSE(randomizer->RandomizeFileObject(&target, 99));
    EXPECT_FALSE(randomizer->RandomizeFileObject(nullptr, Randomizer::kFilePitch));
    EXPECT_EQ(target.Level(), 33);
}

TEST_F(RandomizerTest, RandomRecordsArePickedFromTheViewByTheGenerator)
{
    std::vector<std::int64_t> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(AddRecord(4, "m52730", ""));
    auto randomizer = MakeRandomizer();
    // With five rows the index is (int)(u * 4 + 0.5): 0x30000000 is u = 0.1875 and gives 1,
    // 0x80000000 gives 2, and 0xFFFFFFFF gives 4, the last row.
    for (std::uint32_t drawn : {0x00000000u, 0x30000000u, 0x80000000u, 0xFFFFFFFFu}) {
        PresetLevel target;
        RandomGenerator::SetState(Preceding(drawn));
        ASSERT_TRUE(randomizer->LoadRandomDatabaseObject(&target, Randomizer::kProgramView));
        ASSERT_EQ(target.loadedRows.size(), 1u);
        EXPECT_EQ(target.loadedRows[0], rows[static_cast<std::size_t>(PickOf(drawn, 5))]) << std::hex << drawn;
        EXPECT_EQ(target.loadChangeTypes[0], Object::EDIT);
        EXPECT_EQ(target.pausedTasks, 1);
    }
    PresetLevel target;
    RandomGenerator::SetState(9);
    EXPECT_FALSE(randomizer->LoadRandomDatabaseObject(&target, 2));  // an empty view
    EXPECT_FALSE(randomizer->LoadRandomDatabaseObject(&target, 40));
    // Neither the empty view nor the view index out of range may use up a draw.
    EXPECT_EQ(RandomGenerator::GetState(), 9u);
    EXPECT_TRUE(target.loadedRows.empty());
}

// A step is the signed draw times amount times the range of 100. A step away from an end the value
// already sits on changes direction, and a result past an end is clipped.
TEST_F(RandomizerTest, NudgesStepWithinTheAmountOfTheRangeAndTurnBackAtItsEnds)
{
    auto randomizer = MakeRandomizer();
    struct Case {
        const char* what;
        int value;
        float amount;
        std::uint32_t drawn;  // read as a signed fraction: 0x40000000 is +0.5
        int expected;
    };
    // Worked through: 0x40000000 is +0.5, so an amount of 0.5 steps by 25 and takes 50 to 75, 90
    // to 100 (clipped from 115), and 100 back to 75. 0xE0000000 is -0.25, and with an amount of
    // 0.1 the step is -2.5. It is cut to -2 before it is added, giving 48 rather than 47.
    for (const Case& c : {Case{"up", 50, 0.5f, 0x40000000u, 75}, Case{"down", 50, 0.5f, 0xC0000000u, 25},
             Case{"at the maximum a step up turns down", 100, 0.5f, 0x40000000u, 75},
             Case{"at the minimum a step down turns up", 0, 0.5f, 0xC0000000u, 25},
             Case{"clipped at the maximum", 90, 0.5f, 0x40000000u, 100},
             Case{"the whole range", 0, 1.0f, 0x7FFFFFFFu, 99},
             Case{"truncated toward zero", 50, 0.1f, 0xE0000000u, 48}}) {
        PresetLevel object;
        object.SetLevel(c.value);
        RandomGenerator::SetState(Preceding(c.drawn));
        randomizer->NudgeIntValue(&object.level, c.amount);
        EXPECT_EQ(object.Level(), c.expected) << c.what;
    }
    // A span below 1 (0.005 of a range of 100) changes nothing and draws nothing.
    PresetLevel object;
    // Besides the small span, a zero amount, a NaN amount and a null parameter must also leave the
    // value and the generator alone.
    RandomGenerator::SetState(77);
    randomizer->NudgeIntValue(&object.level, 0.005f);
    randomizer->NudgeIntValue(&object.level, 0.0f);
    randomizer->NudgeIntValue(&object.level, std::nanf(""));
    randomizer->NudgeIntValue(nullptr, 0.5f);
    EXPECT_EQ(object.Level(), 50);
    EXPECT_EQ(RandomGenerator::GetState(), 77u);
}

// The word is built from four picks among 36 characters, in draw order. The expected state after
// exactly four draws holds for these seeds because none of them spells a blocked word first.
TEST_F(RandomizerTest, NamesAreFourCharactersDrawnFromTheGenerator)
{
    const std::string characters = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (std::uint32_t start : {0u, 12345u, 0xDEADBEEFu}) {
        std::string expected = "Random ";
        std::uint32_t state = start;
        for (int i = 0; i < 4; ++i)
            expected += characters[static_cast<std::size_t>(PickOf(state = Following(state), 36))];
        RandomGenerator::SetState(start);
        EXPECT_EQ(Randomizer::MakeRandomName(), expected) << start;
        EXPECT_EQ(RandomGenerator::GetState(), state);
    }
}

TEST_F(RandomizerTest, ABlockedWordIsDrawnAgain)
{
    const std::string characters = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Spells the word that four draws from a state would give and returns it with the state
    // reached after them. The state is taken by value, so the real generator is not touched.
    const auto spell = [&](std::uint32_t state) {
        std::string word;
        for (int i = 0; i < 4; ++i)
            word += characters[static_cast<std::size_t>(PickOf(state = Following(state), 36))];
        return std::make_pair(word, state);
    };
    // A state from which the next four draws spell a blocked word.
    std::uint32_t start = 0;
    bool found = false;
    // Searches over the value of the first draw rather than over seeds. Index 15 of 36 needs u
    // from 14.5 / 35 to 15.5 / 35, roughly 0x6A0F0000 to 0x715F0000, so this range lies almost
    // entirely within the states that give the right first letter.
    for (std::uint32_t first = 0x6B000000u; first < 0x72000000u && !found; ++first) {
        if (PickOf(first, 36) != 15)  // 'f'
            continue;
        if (spell(Preceding(first)).first == "fuck") {
            start = Preceding(first);
            found = true;
        }
    }
    ASSERT_TRUE(found);
    const auto [blocked, after] = spell(start);
    ASSERT_EQ(blocked, "fuck");
    RandomGenerator::SetState(start);
    // The new word starts from the state after the blocked one: all four characters are drawn
    // afresh, and the sequence is not rewound.
    EXPECT_EQ(Randomizer::MakeRandomName(), "Random " + spell(after).first);
}

// Scopes 5 and 9 are the ones where the index counts: they spread over 5 to 8 and 12 to 15, and an
// index outside 0 to 3 gives -1. Elsewhere the index is ignored, as with scope 2 and index 3, and
// the scopes from 10 up and the negative one give 0.
TEST_F(RandomizerTest, RpcScopesConvertToInternalScopes)
{
    auto randomizer = MakeRandomizer();
    struct Case {
        int rpcScope;
        int index;
        int scope;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 3, 2}, Case{3, 0, 3}, Case{4, 0, 4}, Case{5, 0, 5},
             Case{5, 1, 6}, Case{5, 2, 7}, Case{5, 3, 8}, Case{5, 4, -1}, Case{5, -1, -1}, Case{6, 0, 9},
             Case{7, 0, 10}, Case{8, 0, 11}, Case{9, 0, 12}, Case{9, 3, 15}, Case{9, 4, -1}, Case{10, 0, 0},
             Case{11, 0, 0}, Case{12, 0, 0}, Case{13, 0, 0}, Case{14, 2, 0}, Case{15, 0, 0}, Case{99, 0, 0},
             Case{-3, 0, 0}}) {
        EXPECT_EQ(randomizer->ConvertScope(c.rpcScope, c.index), c.scope) << c.rpcScope << "/" << c.index;
    }
    // 16 is one past the highest scope the conversion yields above.
    EXPECT_FALSE(randomizer->IsModKnobScope(16));
}

TEST_F(RandomizerTest, WithoutASoundingPerformanceNothingHappensAndTheOperationEndsSayingSo)
{
    auto randomizer = MakeRandomizer();
    std::vector<Randomizer::Outcome> outcomes;
    RandomGenerator::SetState(3);
    // One usable layer number, one negative and one past the end: without a sounding performance
    // all three must end the same way, with the callback told once per call.
    for (int layer : {0, -1, 4}) {
        randomizer->RandomizeScope(0, layer, 0.5f, 0.5f, true, 0.5f,
                                   [&](Randomizer::Outcome outcome) { outcomes.push_back(outcome); });
        EXPECT_FALSE(randomizer->IsBusy());
        EXPECT_EQ(randomizer->GetPendingProgramLoads(), 0);
        EXPECT_EQ(randomizer->GetSoundingPerformance(), nullptr);
    }
    EXPECT_EQ(outcomes, std::vector<Randomizer::Outcome>(3, Randomizer::Outcome::kNothingDone));
    EXPECT_EQ(RandomGenerator::GetState(), 3u);
    EXPECT_EQ(randomizer->GetScope(), 0);
    // The last request is remembered as given, even though its layer was 4 and nothing was done.
    EXPECT_EQ(randomizer->GetLayerIndex(), 4);
}

} // namespace RandomizerTests
} // namespace Quorvane::CommonProduct
