/*
 * Exercises two parallel families of parameter descriptors that refer to sounds in a database: one
 * holds a row id as its value, the other a UUID. Both hand out shared selectors through
 * GetForDataType, so a listener added in one test stays on the selector until it is removed. The
 * registry tests run on the bare selectors, and one of them needs no library to be attached. The
 * fixture tests add rows to a database and follow values through text, storage and clipping.
 * Library notifications travel from the attached library through a selector to its listeners, and
 * the last test attaches and detaches a library of its own.
 */
#include "Database/DatabaseSelectorParameterDescriptor.h"

#include "Database/DatabaseUuidSelectorParameterDescriptor.h"
#include "Database/SelectorSoundLibrary.h"
#include "Database/UuidText.h"
#include "Parameter/Catalogue/DatabaseSelectorDescriptorList.h"
#include "SelectorLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

using RowSelector = DatabaseSelectorParameterDescriptor;
using UuidSelector = DatabaseUuidSelectorParameterDescriptor;

// Counts notifications and ignores which descriptor sent them, so a test that must tell two
// selectors apart gives each its own listener.
class CountingDescriptorListener : public ParameterDescriptorListener {
public:
    void ParameterDescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int changes = 0;
};

TEST(DatabaseSelectorRegistryTest, TypesOutsideTheTableHaveNoSelector)
{
    // Valid types run from 0 to 19, so 20 is the first one past the end. The last value is the
    // smallest int, written as a subtraction because the literal 2147483648 does not fit an int
    // and would give the list mixed types.
    for (int type : {-1, 20, 1000, -2147483647 - 1}) {
        EXPECT_EQ(RowSelector::GetForDataType(type), nullptr) << type;
        EXPECT_EQ(UuidSelector::GetForDataType(type), nullptr) << type;
    }
    EXPECT_EQ(RowSelector::GetForDataType(8), RowSelector::GetForDataType(8));
    // The two families keep separate selectors for the same type. The casts bring both pointers to
    // their common base so that they can be compared.
    EXPECT_NE(static_cast<ParameterDescriptor*>(RowSelector::GetForDataType(8)),
              static_cast<ParameterDescriptor*>(UuidSelector::GetForDataType(8)));
}

TEST(DatabaseSelectorRegistryTest, EveryTypeHasItsNameListAndUndoFlagInBothFlavours)
{
    struct Case {
        int type;
        const char* name;
        // False for type 5 alone.
        bool allowUndo;
    };
    const Case cases[] = {
        {0, "Unknown Selector (Invalid)", true}, {1, "Sample Selector", true},
        {2, "Multisample Selector", true},        {3, "Multisample Set Selector", true},
        {4, "Program Selector", true},            {5, "Performance Selector", false},
        {6, "Arpeggio Pattern Selector", true},   {7, "Piano Type Selector", true},
        {8, "Scale Selector", true},              {9, "Wave Sequence Selector", true},
        {10, "Step Sequence Selector", true},     {11, "Classic Vector EG Selector", true},
        {12, "Effect Selector", true},            {13, "RSG Master Control Selector", true},
        {14, "RSG Timing Lane Selector", true},   {15, "RSG Value Lane Selector", true},
        {16, "Sound List Selector", true},        {17, "Multi Lane Step Sequence Selector", true},
        {18, "Gryze Physics", true},              {19, "Wave Table", true},
    };
    // GetForDataType also works without this call, as the other tests show. The sizes below need
    // it, because they expect the 20 entries of each list to exist already.
    RowSelector::CreateAll();
    UuidSelector::CreateAll();
    EXPECT_EQ(GetDatabaseRowSelectorDescriptors().GetSize(), 20u);
    EXPECT_EQ(GetDatabaseUuidSelectorDescriptors().GetSize(), 20u);
    for (const Case& c : cases) {
        const ParameterDescriptor* selectors[] = {RowSelector::GetForDataType(c.type),
                                                  UuidSelector::GetForDataType(c.type)};
        for (const ParameterDescriptor* selector : selectors) {
            // Stops the test here on null, since the next lines dereference the selector.
            ASSERT_NE(selector, nullptr) << c.type;
            EXPECT_STREQ(selector->GetName(), c.name);
            EXPECT_EQ(selector->AllowUndo(), c.allowUndo) << c.name;
            EXPECT_NE(selector->GetID(), 0u) << c.name;
            const int* types = selector->GetAssociatedDatabaseTypes();
            ASSERT_NE(types, nullptr);
            // The type list ends with 0. Type 4 gives 4, 0, while for type 0 the first element is
            // already the terminator and nothing after it may be read.
            if (c.type == 0) {
                EXPECT_EQ(types[0], 0);
            } else {
                EXPECT_EQ(types[0], c.type);
                EXPECT_EQ(types[1], 0);
            }
            EXPECT_EQ(selector->GetMaxTextLength(), 0);
            EXPECT_EQ(selector->GetUnitText(), "");
        }
    }
    EXPECT_EQ(RowSelector::GetForDataType(4)->GetType(), ParameterDescriptor::DATABASE_SELECTOR);
    EXPECT_EQ(UuidSelector::GetForDataType(4)->GetType(), ParameterDescriptor::DATABASE_UUID_SELECTOR);
    // A second CreateAll keeps the selectors there are.
    const RowSelector* program = RowSelector::GetForDataType(4);
    RowSelector::CreateAll();
    EXPECT_EQ(RowSelector::GetForDataType(4), program);
}

// Without an attached library every lookup answers as for an empty table.
TEST(DatabaseSelectorRegistryTest, WithoutALibraryNothingIsFound)
{
    // The two flavours differ when nothing is found: a row id other than 0 gives empty text, an
    // unknown UUID gives "None". The maximum row id falls to 0, so 0 is then the whole valid
    // range.
    RowSelector* row = RowSelector::GetForDataType(4);
    EXPECT_EQ(row->ConvertValueToText(ParameterValue(std::int64_t{3})), "");
    EXPECT_EQ(row->ConvertValueToStorage(ParameterValue(std::int64_t{3})).GetUuid(), Uuid());
    EXPECT_EQ(row->ConvertValueFromStorage(ParameterValue(OpenSoundDatabase::MakeUuid(1))).GetAsInt64(), 0);
    EXPECT_EQ(row->GetMaximumValue().GetAsInt64(), 0);
    EXPECT_EQ(UuidSelector::GetForDataType(4)->ConvertValueToText(ParameterValue(OpenSoundDatabase::MakeUuid(1))),
              "None");
}

class DatabaseSelectorTest : public SelectorLibraryFixture {};

TEST_F(DatabaseSelectorTest, RowSelectorTexts)
{
    const std::int64_t piano = Add(Db::DATA_TYPE_PROGRAM, "Piano 1", 0x11);
    RowSelector* selector = RowSelector::GetForDataType(4);
    // Row 0 means no selection and reads "None", whereas a row id that is not in the table reads
    // as empty text.
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(std::int64_t{0})), "None");
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(piano)), "Piano 1");
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(piano + 40)), "");
    // Just an INT64 counts as a row id. The same number held as a 32-bit value is treated like no
    // selection, and so is a UUID, even that of an existing row.
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(std::int32_t(piano))), "None");
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(OpenSoundDatabase::MakeUuid(0x11))), "None");
    // Names are not looked up: the text of an existing row still parses to 0, and the result is an
    // INT rather than the INT64 the selector otherwise works with.
    const ParameterValue parsed = selector->ConvertTextToValue("Piano 1");
    EXPECT_EQ(parsed.GetType(), ParameterValue::INT);
    EXPECT_EQ(parsed.GetAsInt(), 0);
}

TEST_F(DatabaseSelectorTest, RowSelectorStoresTheUuidAndRestoresTheRow)
{
    const std::int64_t piano = Add(Db::DATA_TYPE_PROGRAM, "Piano 1", 0x11);
    const std::int64_t organ = Add(Db::DATA_TYPE_PROGRAM, "Organ", 0x22);
    // A row without a UUID.
    SoundDatabase::Record bare;
    // Written straight to the database so that the row has an id and a name but no UUID. Storing
    // it gives the same empty UUID as row 0, so the selection cannot be restored later.
    bare.set_data_type(Db::DATA_TYPE_PROGRAM);
    bare.mutable_info()->set_name("No UUID");
    const std::int64_t noUuid = mDatabase.Database().WriteRecordGetRowId(bare);
    RowSelector* selector = RowSelector::GetForDataType(4);

    const ParameterValue stored = selector->ConvertValueToStorage(ParameterValue(organ));
    ASSERT_EQ(stored.GetType(), ParameterValue::UUID);
    EXPECT_EQ(stored.GetUuid(), OpenSoundDatabase::MakeUuid(0x22));
    EXPECT_EQ(selector->ConvertValueToStorage(ParameterValue(std::int64_t{0})).GetUuid(), Uuid());
    EXPECT_EQ(selector->ConvertValueToStorage(ParameterValue(noUuid)).GetUuid(), Uuid());
    // The stored form is a UUID value whatever type comes in.
    EXPECT_EQ(selector->ConvertValueToStorage(ParameterValue("text")).GetType(), ParameterValue::UUID);

    const ParameterValue restored = selector->ConvertValueFromStorage(stored);
    EXPECT_EQ(restored.GetType(), ParameterValue::INT64);
    EXPECT_EQ(restored.GetAsInt64(), organ);
    // Loading takes a UUID in its text form as well as a UUID value.
    const std::string text = OpenSoundDatabase::MakeUuid(0x11).ToString();
    EXPECT_EQ(selector->ConvertValueFromStorage(ParameterValue(text)).GetAsInt64(), piano);
    // An unknown UUID loads as row 0. So does a plain number: 5 is not taken to be a row id.
    EXPECT_EQ(selector->ConvertValueFromStorage(ParameterValue(OpenSoundDatabase::MakeUuid(0x33))).GetAsInt64(), 0);
    EXPECT_EQ(selector->ConvertValueFromStorage(ParameterValue(std::int64_t{5})).GetAsInt64(), 0);
}

// The valid range runs from 0 to the highest row id, both ends included: with a bound of 500, 500
// passes and 501 is cut to 500. A UUID or a text counts as valid, yet clipping still turns it into
// INT64 0, so a valid value is not always left unchanged.
TEST_F(DatabaseSelectorTest, RowSelectorClipsAgainstTheRowIdBound)
{
    mDatabase.Database().SetHighestRowId(500);
    RowSelector* selector = RowSelector::GetForDataType(4);
    EXPECT_EQ(selector->GetMinimumValue().GetAsInt64(), 0);
    EXPECT_EQ(selector->GetMaximumValue().GetAsInt64(), 500);
    struct Case {
        ParameterValue value;
        std::int64_t clipped;
        bool valid;
    };
    const Case cases[] = {
        {ParameterValue(std::int64_t{700}), 500, false},
        {ParameterValue(std::int64_t{-3}), 0, false},
        {ParameterValue(std::int64_t{500}), 500, true},
        {ParameterValue(std::int64_t{501}), 500, false},
        {ParameterValue(std::int64_t{42}), 42, true},
        {ParameterValue(OpenSoundDatabase::MakeUuid(1)), 0, true},
        {ParameterValue(std::string(80, 'x')), 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selector->IsValidValue(c.value), c.valid) << c.value.ToString();
        // ClipValue changes its argument in place, so it works on a copy of the table entry.
        ParameterValue value = c.value;
        selector->ClipValue(value);
        EXPECT_EQ(value.GetType(), ParameterValue::INT64) << c.value.ToString();
        EXPECT_EQ(value.GetAsInt64(), c.clipped) << c.value.ToString();
    }
    // The bound is read on every call.
    mDatabase.Database().SetHighestRowId(800);
    ParameterValue value(std::int64_t{700});
    selector->ClipValue(value);
    // The same 700 was cut to 500 in the table above; under the bound of 800 it passes unchanged.
    EXPECT_EQ(value.GetAsInt64(), 700);
}

TEST_F(DatabaseSelectorTest, UuidSelectorNamesAndStoresUuids)
{
    Add(Db::DATA_TYPE_SCALE, "Just", 0x44);
    UuidSelector* selector = UuidSelector::GetForDataType(8);
    const Uuid just = OpenSoundDatabase::MakeUuid(0x44);
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(just)), "Just");
    // Unlike the row flavour, which gives empty text for a missing row, this one answers "None"
    // for an unknown UUID and for a value of another type.
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(OpenSoundDatabase::MakeUuid(0x45))), "None");
    EXPECT_EQ(selector->ConvertValueToText(ParameterValue(std::int64_t{1})), "None");
    EXPECT_EQ(selector->ConvertTextToValue("Just").GetUuid(), Uuid());
    EXPECT_EQ(selector->ConvertTextToValue("Just").GetType(), ParameterValue::UUID);
    // The value is already in its stored form, so both directions hand the UUID through. Loading
    // anything else gives the empty UUID, still typed as UUID.
    EXPECT_EQ(selector->ConvertValueToStorage(ParameterValue(just)).GetUuid(), just);
    EXPECT_EQ(selector->ConvertValueFromStorage(ParameterValue(just)).GetUuid(), just);
    EXPECT_EQ(selector->ConvertValueFromStorage(ParameterValue(std::int64_t{7})).GetType(), ParameterValue::UUID);
    EXPECT_EQ(selector->ConvertValueFromStorage(ParameterValue(std::int64_t{7})).GetUuid(), Uuid());
    // There is no range to clip against here: even a number, which is not a UUID, stays as it is
    // and counts as valid.
    ParameterValue value(std::int64_t{9000});
    selector->ClipValue(value);
    EXPECT_EQ(value.GetAsInt64(), 9000);
    EXPECT_TRUE(selector->IsValidValue(value));
    // The name query asks for one row only and binds the UUID text.
    mDatabase.TakeLog();
    selector->ConvertValueToText(ParameterValue(just));
    const std::vector<std::string> log = mDatabase.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    // The UUID is compared in its base64 text form, not in the form ToString gives.
    EXPECT_EQ(log[0], "SELECT Name FROM SoundDatabase WHERE UUID='" + UuidToBase64Text(just) + "' LIMIT 1");
}

TEST_F(DatabaseSelectorTest, LibraryChangesReachTheSelectorsListeners)
{
    RowSelector* row = RowSelector::GetForDataType(4);
    UuidSelector* uuid = UuidSelector::GetForDataType(4);
    CountingDescriptorListener rowListener;
    CountingDescriptorListener uuidListener;
    row->AddListener(&rowListener);
    uuid->AddListener(&uuidListener);
    // The set is passed on as the argument of the listener member named in each call. This test
    // adds no sound with that id.
    SparseSet<long> ids;
    ids.Add(3);
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, ids);
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::SoundsRemoved, ids);
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::SoundsChanged, ids);
    // The preload change is not passed on: four notifications go out and the count stops at 3.
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::CollectionPreloadChanged, Uuid(), true);
    EXPECT_EQ(rowListener.changes, 3);
    EXPECT_EQ(uuidListener.changes, 3);
    // A detached library reaches nobody.
    SelectorSoundLibrary::Detach(&mLibrary);
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::SoundsChanged, ids);
    EXPECT_EQ(rowListener.changes, 3);
    // The selectors outlive this test but the listeners are local, so leaving them registered
    // would leave dangling pointers behind.
    row->RemoveListener(&rowListener);
    uuid->RemoveListener(&uuidListener);
}

// A selector built before any library exists joins the library that
// attaches later; a destroyed one leaves it.
TEST(DatabaseSelectorJoinTest, SelectorsBuiltEarlierJoinTheLibraryWhenItAttaches)
{
    // Zero-terminated, like the lists that GetAssociatedDatabaseTypes returns.
    static const int kTypes[] = {4, 0};
    // A library without working operations is enough, since the test uses nothing but its
    // notifications.
    FailingSoundLibrary library;
    CountingDescriptorListener listener;
    SparseSet<long> ids;
    ids.Add(1);
    {
        // The inner block ends the selector's life while the library is still attached, so its
        // destructor has to take it off the library.
        RowSelector early("Early Selector", kTypes, true);
        early.AddListener(&listener);
        library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, ids);
        // The library exists but is not attached yet, so the selector has not joined it and hears
        // nothing.
        EXPECT_EQ(listener.changes, 0);
        // The second argument is a callable that supplies the database. Null will do, because no
        // value is looked up.
        SelectorSoundLibrary::Attach(&library, [] { return static_cast<SoundDatabase*>(nullptr); });
        EXPECT_EQ(SelectorSoundLibrary::GetLibrary(), &library);
        library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, ids);
        EXPECT_EQ(listener.changes, 1);
        early.RemoveListener(&listener);
    }
    // The destroyed selector is no longer called.
    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, ids);
    // The library is local, so it has to be detached before it goes out of scope.
    SelectorSoundLibrary::Detach(&library);
    EXPECT_EQ(SelectorSoundLibrary::GetLibrary(), nullptr);
    EXPECT_EQ(SelectorSoundLibrary::GetDatabase(), nullptr);
}

} // namespace
} // namespace Quorvane
