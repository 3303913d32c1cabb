#pragma once

#include <cstdint>
#include <string>

namespace ZarnProtocolMessage::SoundDatabase {
class SearchCondition;
}

namespace Quorvane {

class PanelScreenPageBase;
class ServerObject;

namespace CommonPanel {

// What the database fields need of the sound browser (page 5 of the page
// manager), which implements it: set up for a data type with the object
// whose record is current, the path by which it finds its current item
// (empty: that object's full path), a search condition and a flag passed
// through; then the number of records found, its filter and sort sub-page
// enabled or not, the field as its delegate, and the text of its current
// selection.
class DatabaseBrowser {
public:
    static constexpr int kPageIndex = 5;

    // What the browser tells a field that opened it: a record was loaded
    // into the field's object (on the panel's thread, under the object-tree
    // lock). Nothing by default.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void DatabaseRecordLoaded() {}
    };

    virtual ~DatabaseBrowser() = default;

    virtual void Setup(PanelScreenPageBase* page, int dataType, ServerObject* currentObject, const std::string& currentItemPath,
                       const ZarnProtocolMessage::SoundDatabase::SearchCondition& condition, bool flag) = 0;
    // The records the query found (the view's cached result count).
    virtual std::int64_t GetResultCount() = 0;
    virtual void SetFilterPageEnabled(bool enabled) = 0;
    virtual void SetDelegate(Delegate* delegate) = 0;
    virtual std::string GetCurrentItemText() = 0;
};

} // namespace CommonPanel
} // namespace Quorvane
