/*
 * Builds the nine arpeggiator fields from one table and ties them to the selected layer's
 * parameters. The constructor creates a field per table row, and BindArpeggiator later walks the
 * same table by the same index to bind each field to its named child. SetArpeggiator goes through
 * BindNowOrWhenNeeded, so a page that is not shown gets its binding when it is needed.
 */
#include "Products/Common/MainLib/Panel/ArpeggiatorScreenPage.h"

#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "UI/Panel/NoteLengthNameValueField.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "UI/Panel/OneBasedNumberNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

enum class Kind { kPlain, kPattern, kResolution, kOneBased };

struct ArpeggiatorField {
    const char* name;
    int x, y, valueX, valueWidth;
    Kind kind;
    const char* child;
};

// The row number is the field index: "Pattern" is row 2 and "Octaves" row 5, matching
// kPatternField and kOctavesField, so moving a row means changing those constants too.
constexpr ArpeggiatorField kArpeggiatorFields[ArpeggiatorScreenPage::kFieldCount] = {
    {"Arpeggiator", 1, 13, 58, 12, Kind::kPlain, "Enable"},
    {"Latch", 74, 13, 103, 12, Kind::kPlain, "Latch"},
    {"Pattern", 1, 23, 40, 87, Kind::kPattern, "Mode"},
    {"Resolution", 1, 33, 50, 17, Kind::kResolution, "Resolution"},
    {"Swing", 74, 33, 103, 24, Kind::kPlain, "Swing"},
    {"Octaves", 1, 43, 42, 5, Kind::kOneBased, "Octave"},
    {"Gate", 74, 43, 103, 21, Kind::kPlain, "Gate"},
    {"Sync Notes", 1, 53, 55, 12, Kind::kPlain, "Sync Notes"},
    {"Sort", 74, 53, 103, 12, Kind::kPlain, "Sort"},
};

template <class F>
F* Make(PanelScreenPageFieldEdit* page, const ArpeggiatorField& row)
{
    return new F(page, row.name, row.x, row.y, row.valueX, row.valueWidth, nullptr, 0, 0, NameValueField::kRowHeight);
}

} // namespace

ArpeggiatorScreenPage::ArpeggiatorScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>(panel, screen, kFieldCount)
{
    SetTitleBar(11, 0, 0);
    SetTitle(": Arpeggiator");
    for (int i = 0; i < kFieldCount; ++i) {
        const ArpeggiatorField& row = kArpeggiatorFields[i];
        PanelScreenFieldBase* field = nullptr;
        switch (row.kind) {
        case Kind::kPlain:
            field = Make<NameValueField>(this, row);
            break;
        case Kind::kPattern:
            field = Make<ObjectListBoxField<NameValueField>>(this, row);
            break;
        case Kind::kResolution:
            field = Make<TempoResolutionNameValueField>(this, row);
            break;
        case Kind::kOneBased:
            field = Make<OneBasedNumberNameValueField>(this, row);
            break;
        }
        SetField(i, field);
    }
}

void ArpeggiatorScreenPage::AddedToManager()
{
    // The target needs the page's index, so it is set once the manager has the page and not in the
    // constructor.
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().SetPageButtonTarget(kArpeggiatorInput, GetPageIndex(), 0, -1, -1, -1, 0);
}

void ArpeggiatorScreenPage::SetArpeggiator(Object* arpeggiator)
{
    BindNowOrWhenNeeded([this](Object* object) { BindArpeggiator(object); }, arpeggiator);
}

void ArpeggiatorScreenPage::BindArpeggiator(Object* arpeggiator)
{
    // Set on each binding, with or without an object, so the layer's letter follows the selection.
    SetTitle(LayerTitle(GetPanel(), "Arpeggiator"));
    for (int i = 0; i < kFieldCount; ++i)
        BindField(GetField(i), arpeggiator, kArpeggiatorFields[i].child);
    // Without an object the fields are unbound but no draw is asked for here.
    if (arpeggiator != nullptr && IsPageShownWithParents(this))
        Draw();
}

} // namespace Quorvane::CommonPanel
