/*
 * Builds and draws the velocity and key zone sub-pages from one base class; a layout table
 * supplies the positions, labels, object paths and drawing scale that tell them apart. Fields are
 * numbered 4 * layer + row, with rows top, bottom, top fade and bottom fade, and the constructor,
 * the binding and the graphic all rely on that order. Binding and note entry share a mutex because
 * notes are applied from a task. The graphic is computed from the objects the fields are bound to,
 * so it follows the latest binding.
 */
#include <algorithm>

#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PerformScreenPage.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

using Layout = PerformScreenPage::ZonesPageBase::Layout;

constexpr int kRowTop = 22;
constexpr int kRowHeight = 10;
constexpr int kGridLineX = 113;
constexpr int kGraphicX = 116;
constexpr int kGraphicBottom = 60;

const Layout kVelocityLayout = {45, 17, 15, 15, 46, 0, 43, 3, false,
                                {"High Vel", "Low Vel", "High Fade", "Low Fade"},
                                "Object|Velocity Zone",
                                {"Top Velocity", "Bottom Velocity", "Top Fade Range", "Bottom Fade Range"}};

// Offset 20 and divisor 2 put key 20 on the baseline and key 108 at (108 - 20) / 2 = 44 pixels,
// the full graphic height. With four layers the last column ends at 29 + 3 * 21 + 21 = 113, right
// at the grid line, so wider columns would run into the graphic.
const Layout kKeyLayout = {29, 21, 21, 15, 30, 20, 44, 2, true,
                           {"High", "Low", "HFade", "LFade"},
                           "Object|Key Zone",
                           {"Top Key", "Bottom Key", "Top Fade Range", "Bottom Fade Range"}};

} // namespace

PerformScreenPage::ZonesPageBase::ZonesPageBase(PanelBase* panel, PanelObjectScreen* screen, int layerCount,
                                                const Layout& layout)
    : PanelScreenPageFieldEdit(panel, screen, 4 * layerCount), mLayout(layout), mLayerCount(layerCount)
{
    for (int i = 0; i < layerCount; ++i) {
        const int x = layout.firstColumnX + layout.columnStep * i;
        for (int row = 0; row < 4; ++row) {
            const PanelRect rect{x, kRowTop + kRowHeight * row, row < 2 ? layout.edgeWidth : layout.fadeWidth, kRowHeight};
            // The edge rows get fields that accept a played note; the fade rows get the plain
            // type, which ignores one.
            ZoneValueField* field = row < 2 ? new ZoneNoteValueField(this, 0, rect) : new ZoneValueField(this, 0, rect);
            SetField(4 * i + row, field);
        }
    }
}

void PerformScreenPage::ZonesPageBase::SetupForTracks(Object* tracks)
{
    std::lock_guard lock(mMutex);
    if (tracks == nullptr) {
        DetachAllFields();
        return;
    }
    // The mutex stays locked across this virtual call and is not recursive, so an override of
    // SetupForTrack must not lock it again.
    for (int i = 0; i < mLayerCount; ++i)
        SetupForTrack(tracks->GetChildObject(i), 4 * i);
}

void PerformScreenPage::ZonesPageBase::SetupForTrack(Object* track, int firstField)
{
    Object* zone = track != nullptr ? track->FindObjectByPath(mLayout.zoneName) : nullptr;
    for (int row = 0; row < 4; ++row)
        BindField(GetField(firstField + row), zone, mLayout.children[row]);
}

void PerformScreenPage::ZonesPageBase::SetFocusedFieldFromNote(int note, int velocity)
{
    // Held from the focus lookup to the write, so that SetupForTracks cannot rebind the field in
    // between.
    std::lock_guard lock(mMutex);
    if (auto* field = dynamic_cast<ZoneValueField*>(GetField(GetCurrentFieldIndex())))
        field->SetFromNote(mLayout.keyPage, note, velocity);
}

void PerformScreenPage::ZonesPageBase::Draw()
{
    DrawGrid();
}

void PerformScreenPage::ZonesPageBase::DrawGrid()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // Kept for the end of the method, since the letters and labels are drawn in font 0 on top of
    // the base page.
    const int font = screen->GetFont();
    PanelScreenPageFieldEdit::Draw();
    screen->SetFont(0);
    for (int i = 0; i < mLayerCount; ++i)
        screen->DrawTextAt(std::string(1, static_cast<char>('A' + i)), mLayout.firstLetterX + mLayout.columnStep * i, 13);
    screen->DrawLine(kGridLineX, 11, kGridLineX, screen->GetHeight() - 1, 0);
    DrawZoneGraphic();
    for (int row = 0; row < 4; ++row)
        screen->DrawTextAt(mLayout.labels[row], 1, 23 + kRowHeight * row);
    screen->SetFont(font);
}

void PerformScreenPage::ZonesPageBase::DrawZoneGraphic()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int offset = mLayout.valueOffset;
    const int divisor = mLayout.divisor;
    const int height = mLayout.graphicHeight;
    // Larger values lie higher on the screen, so the scaled value is subtracted from the baseline;
    // the clamp keeps out-of-range sums such as bottom + fade inside the graphic.
    const auto y = [&](int v) { return std::clamp(kGraphicBottom - v / divisor, kGraphicBottom - height, kGraphicBottom); };
    // Both end rows belong to the graphic, hence height + 1; 12 pixels hold four layers at 3
    // pixels each.
    screen->ClearRect(PanelRect{kGraphicX, kGraphicBottom - height, 12, height + 1});
    for (int i = 0; i < mLayerCount; ++i) {
        const int x = kGraphicX + 3 * i;
        const auto edge = [&](int field) {
            ServerObject* object = GetField(field)->GetServerObject();
            if (object == nullptr)
                return 0;
            int value = 0;
            // A value that is no integer counts as 0 before the offset, which the clamp then puts
            // on the baseline.
            return ReadInt(object, value) ? value - offset : -offset;
        };
        const auto fade = [&](int field, bool& isInt) {
            int value = 0;
            isInt = ReadInt(GetField(field)->GetServerObject(), value);
            return isInt ? value : 0;
        };
        const int top = edge(4 * i);
        const int bottom = edge(4 * i + 1);
        bool topFadeInt = false;
        bool bottomFadeInt = false;
        const int topFade = fade(4 * i + 2, topFadeInt);
        const int bottomFade = fade(4 * i + 3, bottomFadeInt);
        int innerBottom = y(bottom);
        if (bottomFadeInt) {
            innerBottom = y(bottom + bottomFade);
            if (bottomFade != 0)
                screen->DrawLine(x + 1, y(bottom + bottomFade), x + 1, y(bottom), 0);
        }
        const int innerTop = y(top - topFade);
        if (topFade != 0)
            screen->DrawLine(x, y(top), x, y(top - topFade), 0);
        // Velocity example: top 120, bottom 30, top fade 15 and bottom fade 12 give fade lines
        // from 20 to 25 and from 46 to 50, and a bar from 25 to 46, 22 pixels high. Fades that
        // cross make the height zero or negative, and then no bar is drawn.
        const int barHeight = innerBottom - innerTop + 1;
        if (barHeight > 0)
            screen->FillRect(PanelRect{x, innerTop, 2, barHeight}, 0);
    }
}

PerformScreenPage::VelocityZonesPage::VelocityZonesPage(PanelBase* panel, PanelObjectScreen* screen, int layerCount)
    : ZonesPageBase(panel, screen, layerCount, kVelocityLayout)
{
    SetTitle("Velocity Zones");
}

PerformScreenPage::KeyZonesPage::KeyZonesPage(PanelBase* panel, PanelObjectScreen* screen, int layerCount)
    : ZonesPageBase(panel, screen, layerCount, kKeyLayout)
{
    SetTitle("Keyboard Zones");
}

} // namespace Quorvane::CommonPanel
