/*
 * Builds clearing and the scroll bar from the screen's own rectangle operations.
 */
#include "UI/Panel/FrameBufferGraphicsInterface.h"

#include <algorithm>

namespace Quorvane {

void FrameBufferGraphicsInterface::ClearRect(const PanelRect& rect)
{
    const int colour = GetDrawColour();
    SetDrawColour(kColourDark);
    FillRect(rect, 1);
    SetDrawColour(colour);
}

void FrameBufferGraphicsInterface::DrawScrollBar(const PanelRect& rect, int position, int count, int rowsPerScreen)
{
    if (rect.width < 3 || rect.height < 3)
        return;
    ClearRect(rect);
    DrawRect(rect, 0);
    if (rowsPerScreen < 1 || count <= rowsPerScreen)
        return;
    // Pages round up: count 10, 4 rows and position 5 give 3 pages, page 1. With height 32 the
    // track is 30, the thumb 10, and top is rect.y + 1 + 20 * 1 / 2 = rect.y + 11.
    const int pages = (count + rowsPerScreen - 1) / rowsPerScreen;
    const int page = std::clamp(position, 0, count - 1) / rowsPerScreen;
    const int track = rect.height - 2;
    const int thumb = std::max(2, track / pages);
    const int top = rect.y + 1 + (pages > 1 ? (track - thumb) * page / (pages - 1) : 0);
    FillRect(PanelRect{rect.x + 1, top, rect.width - 2, thumb}, 1);
}

} // namespace Quorvane
