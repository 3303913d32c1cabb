#pragma once

namespace Quorvane {

// Where a page is shown: the page, its sub-page (-1: the page's current
// one), the field to focus (-1: none) and the field to focus when that one
// cannot take the focus (-1: none).
struct PageLocation {
    int page = -1;
    int subPage = -1;
    int field = -1;
    int fallbackField = -1;

    bool operator==(const PageLocation&) const = default;
};

// What a page button (or a touched control) opens, and when it counts as
// showing already: while page showingPage is shown at sub-page
// showingSubPage.
struct PageButtonTarget {
    PageLocation location;
    int showingPage = -1;
    int showingSubPage = 0;
};

// One page opened over another: where PopPage returns to, and where the
// manager was when the page was pushed.
struct HistoryEntry {
    PageLocation returnLocation;
    PageLocation previousLocation;
};

} // namespace Quorvane
