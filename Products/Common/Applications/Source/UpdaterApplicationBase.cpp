/*
 * Looks the main component up through the window's viewport at each call instead of keeping a
 * pointer.
 */
#include "Products/Common/Applications/Source/UpdaterApplicationBase.h"

#include "Products/Common/Applications/Source/ClientMainWindowComponentBase.h"
#include "Products/Common/Applications/Source/MainWindow.h"

namespace Quorvane::Common {

ClientMainWindowComponentBase* UpdaterApplicationBase::GetMainComponent() const
{
    if (mMainWindow == nullptr)
        return nullptr;
    // Also null when the viewport is empty or shows another type.
    return dynamic_cast<ClientMainWindowComponentBase*>(mMainWindow->GetViewport().getViewedComponent());
}

} // namespace Quorvane::Common
