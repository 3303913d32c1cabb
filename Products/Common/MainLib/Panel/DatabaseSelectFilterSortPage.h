#pragma once

#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

// The sound browser's second sub-page, "Filters & Sort Order": the Category,
// Collection and Sort Order lists. With the browser's type entry and the
// condition given to Setup they decide which records the browser lists, and
// in which order. The previous and next buttons wrap around the three.
class DatabaseSelectScreenPage::FilterSortPage : public PanelScreenPageFieldEdit {
public:
    static constexpr int kCategoryField = 0;
    static constexpr int kCollectionField = 1;
    static constexpr int kSortOrderField = 2;
    static constexpr const char* kAll = "All";
    static constexpr int kOriginalOrderTypeIndex = 6;

    // A list field of the page, telling the browser of its hooks.
    class BrowserListField : public LocalListBoxField {
    public:
        BrowserListField(FilterSortPage& page, const char* name, int y, int valueX, int valueWidth);
        // Enter on the list page: the browser re-queries.
        void ListCommitted() override;
        // The steps while the list shows: handled, nothing done.
        bool ListSwitch(PanelObjectInput* input, bool pressed) override;
        const std::string& GetSelectedText();

    protected:
        FilterSortPage& mFilterPage;
    };

    // "Category": a value change shows on the step LEDs; Enter without
    // Shift opens its list; the steps choose an entry while its list shows.
    class DatabaseCategoryNameValueField : public BrowserListField {
    public:
        explicit DatabaseCategoryNameValueField(FilterSortPage& page);
        void ValueChanged() override;
        void ListCancelled() override;
        bool EnterPressed() override;
        bool ListSwitch(PanelObjectInput* input, bool pressed) override;
    };

    class CollectionNameValueField : public BrowserListField {
    public:
        explicit CollectionNameValueField(FilterSortPage& page);
    };

    class SortOrderNameValueField : public BrowserListField {
    public:
        explicit SortOrderNameValueField(FilterSortPage& page);
    };

    FilterSortPage(DatabaseSelectScreenPage& browser, PanelBase* panel, PanelObjectScreen* screen);

    // The three lists for `typeIndex`: "All" and the type's categories;
    // "All" and the non-empty collection names of its records; three sort
    // orders ("Original Order" too for type 6). Category and Collection at
    // "All"; the sort order kept for the same type index, else the first.
    void SetDataType(int typeIndex);
    // Selects a category (clamped; nothing for an empty list) and re-queries
    // when it changed; the index used.
    int SelectCategory(int index);

    bool SelectPreviousField() override;
    bool SelectNextField() override;

    BrowserListField& GetCategoryField() const;
    BrowserListField& GetCollectionField() const;
    BrowserListField& GetSortOrderField() const;
    DatabaseSelectScreenPage& GetBrowser() const { return mBrowser; }
    int GetLastTypeIndex() const { return mLastTypeIndex; }

private:
    DatabaseSelectScreenPage& mBrowser;
    int mLastTypeIndex = -1;
};

} // namespace Quorvane::CommonPanel
