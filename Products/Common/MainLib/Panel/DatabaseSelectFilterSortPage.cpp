/*
 * Fills the Category, Collection and Sort Order lists for a data type and passes changes on to the
 * sound browser. SetDataType loads the lists from the type table and the sound library and resets
 * the filters without a query, so the browser builds its conditions afterwards. A committed list
 * or a step press through SelectCategory ends in the browser's RefreshQuery, which reads the
 * fields back as text or as an index. While the Category list is open, its changes just move the
 * step LEDs.
 */
#include "Products/Common/MainLib/Panel/DatabaseSelectFilterSortPage.h"

#include <algorithm>
#include <cstdio>

#include "Database/SoundLibrary.h"
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"
#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/FrontPanelLookups.h"
#include "UI/Panel/PanelObjectInput.h"

namespace Quorvane::CommonPanel {

namespace {

using FilterSortPage = DatabaseSelectScreenPage::FilterSortPage;

bool IsStep(PanelObjectInput* input)
{
    // A null input becomes index -1. The range is half open: kFirstStepInput + kStepCount is the
    // first index past the steps.
    const int index = input != nullptr ? input->GetIndex() : -1;
    return index >= DatabaseSelectScreenPage::kFirstStepInput &&
           index < DatabaseSelectScreenPage::kFirstStepInput + DatabaseSelectScreenPage::kStepCount;
}

} // namespace

// ----- The fields. -----

FilterSortPage::BrowserListField::BrowserListField(FilterSortPage& page, const char* name, int y, int valueX,
                                                   int valueWidth)
    : LocalListBoxField(&page, name, y, valueX, valueWidth), mFilterPage(page)
{
}

void FilterSortPage::BrowserListField::ListCommitted()
{
    // RefreshQuery reads all three fields again and brings the list sub-page back, so this one
    // hook serves each of them.
    mFilterPage.GetBrowser().RefreshQuery();
}

bool FilterSortPage::BrowserListField::ListSwitch(PanelObjectInput* input, bool pressed)
{
    return IsStep(input);
}

const std::string& FilterSortPage::BrowserListField::GetSelectedText()
{
    // Gives the returned reference something lasting to point at when the value is outside the
    // list, as with an empty list.
    static const std::string kNone;
    const std::vector<std::string>& strings = GetStrings();
    const int value = GetValue();
    return value >= 0 && value < static_cast<int>(strings.size()) ? strings[static_cast<std::size_t>(value)] : kNone;
}

// The numbers are y, value x and value width. 45 + 82, 46 + 81 and 54 + 73 all make 127, so the
// three values end at the same right edge, on rows 10 apart.
FilterSortPage::DatabaseCategoryNameValueField::DatabaseCategoryNameValueField(FilterSortPage& page)
    : BrowserListField(page, "Category", 13, 45, 82)
{
}

void FilterSortPage::DatabaseCategoryNameValueField::ValueChanged()
{
    // Shows the choice on the LEDs without a query; that waits for ListCommitted.
    mFilterPage.GetBrowser().UpdateCategoryLeds(GetValue());
}

void FilterSortPage::DatabaseCategoryNameValueField::ListCancelled()
{
    auto* front = dynamic_cast<FrontPanel*>(GetPanel());
    // The value changes painted the step LEDs, so after a cancel the favorites section shows its
    // own state again. Another kind of panel gives null and is left alone.
    if (FavoritesSection* favorites = front != nullptr ? front->GetFavoritesSection() : nullptr)
        favorites->UpdateLeds();
}

bool FilterSortPage::DatabaseCategoryNameValueField::EnterPressed()
{
    PanelBase* panel = GetPanel();
    // With Shift held the press is reported as unhandled, and the list stays closed.
    if (panel != nullptr && panel->IsShifted())
        return false;
    mFilterPage.SetCurrentField(kCategoryField);
    OpenListBox();
    return true;
}

bool FilterSortPage::DatabaseCategoryNameValueField::ListSwitch(PanelObjectInput* input, bool pressed)
{
    if (!IsStep(input))
        return false;
    if (pressed && !GetStrings().empty()) {
        // A step past the end picks the last entry: with "All" and two categories last is 2, so
        // the fifth step, offset 4, sets 2. The empty list is excluded above because last would be
        // -1. A release is claimed too, but changes nothing.
        const int last = static_cast<int>(GetStrings().size()) - 1;
        SetValue(std::min(input->GetIndex() - DatabaseSelectScreenPage::kFirstStepInput, last), false);
    }
    return true;
}

FilterSortPage::CollectionNameValueField::CollectionNameValueField(FilterSortPage& page)
    : BrowserListField(page, "Collection", 23, 46, 81)
{
}

FilterSortPage::SortOrderNameValueField::SortOrderNameValueField(FilterSortPage& page)
    : BrowserListField(page, "Sort Order", 33, 54, 73)
{
}

// ----- The page. -----

FilterSortPage::FilterSortPage(DatabaseSelectScreenPage& browser, PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 3), mBrowser(browser)
{
    SetTitle("Filters & Sort Order");
    // The getters below cast without a check, so these three indices must hold a BrowserListField.
    SetField(kCategoryField, new DatabaseCategoryNameValueField(*this));
    SetField(kCollectionField, new CollectionNameValueField(*this));
    SetField(kSortOrderField, new SortOrderNameValueField(*this));
}

FilterSortPage::BrowserListField& FilterSortPage::GetCategoryField() const
{
    return *static_cast<BrowserListField*>(GetField(kCategoryField));
}

FilterSortPage::BrowserListField& FilterSortPage::GetCollectionField() const
{
    return *static_cast<BrowserListField*>(GetField(kCollectionField));
}

FilterSortPage::BrowserListField& FilterSortPage::GetSortOrderField() const
{
    return *static_cast<BrowserListField*>(GetField(kSortOrderField));
}

void FilterSortPage::SetDataType(int typeIndex)
{
    auto* front = dynamic_cast<FrontPanel*>(GetPanel());
    const CommonProduct::DataTypeTable& table =
        front != nullptr ? GetProductTypeInfoTable(*front) : CommonProduct::DataTypeTable::Common();

    // "All" is entry 0, so the type's own categories start at 1 and value 0 means no filter.
    std::vector<std::string> categories{kAll};
    if (const CommonProduct::CategoryRecord* record = table.FindCategoryList(typeIndex))
        categories.insert(categories.end(), record->names.begin(), record->names.end());
    GetCategoryField().SetStrings(std::move(categories));

    std::vector<std::string> collections{kAll};
    const CommonProduct::DataTypeEntry* entry = table.FindCategoryEntry(typeIndex);
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (entry != nullptr && library != nullptr) {
        std::vector<std::string> names;
        try {
            library->GetCollectionNames({static_cast<SoundLibraryBase::DataType>(entry->dataType)}, names);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ERROR: sound browser: collections: %s\n", error.what());
            // Drops names read before the error, which leaves "All" as the whole list.
            names.clear();
        }
        for (std::string& name : names) {
            // BuildSearchCondition ignores an empty name, so such an entry would act like "All".
            if (!name.empty())
                collections.push_back(std::move(name));
        }
    }
    GetCollectionField().SetStrings(std::move(collections));

    // The positions are the values BuildSortCondition switches on and the indices of kSortMarks.
    // "Original Order" comes last, at 3, so the others keep their numbers for each type.
    std::vector<std::string> orders{"Name A-Z", "Name Z-A", "Category"};
    if (typeIndex == kOriginalOrderTypeIndex)
        orders.push_back("Original Order");
    GetSortOrderField().SetStrings(std::move(orders));

    GetCategoryField().SetValue(0, false);
    GetCollectionField().SetValue(0, false);
    // Leaving type 6 with value 3 for another type goes back to 0, since the other types have no
    // fourth order.
    if (typeIndex != mLastTypeIndex)
        GetSortOrderField().SetValue(0, false);
    else if (GetSortOrderField().GetValue() >= static_cast<int>(GetSortOrderField().GetStrings().size()))
        GetSortOrderField().SetValue(0, false);
    mLastTypeIndex = typeIndex;
}

int FilterSortPage::SelectCategory(int index)
{
    BrowserListField& category = GetCategoryField();
    if (category.GetStrings().empty())
        return index;
    // Step offset 12 in a list of five entries becomes 4. The caller lights the LED of the
    // returned index, so it gets the clamped one even when nothing changed.
    index = std::clamp(index, 0, static_cast<int>(category.GetStrings().size()) - 1);
    if (index == category.GetValue())
        return index;
    // Must come before RefreshQuery, which reads the category from the field.
    category.GetListInterface()->SelectIndex(index);
    mBrowser.RefreshQuery();
    return index;
}

bool FilterSortPage::SelectPreviousField()
{
    // The base reports false when it has no earlier field; the selection then jumps to the last
    // one, and the caller is told the move succeeded.
    if (!PanelScreenPageFieldEdit::SelectPreviousField())
        SelectLastField();
    return true;
}

bool FilterSortPage::SelectNextField()
{
    // The same wrap at the other end, from the last field to the first.
    if (!PanelScreenPageFieldEdit::SelectNextField())
        SelectFirstField();
    return true;
}

} // namespace Quorvane::CommonPanel
