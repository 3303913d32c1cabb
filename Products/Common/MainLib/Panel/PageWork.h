#pragma once

#include <functional>
#include <memory>

#include "UI/Panel/PanelThread.h"

namespace Quorvane {
class PanelBase;
}

namespace Quorvane::CommonPanel {

// What a page's listener does when told of a change: at once on the thread
// that changed the object, or, on an engine audio thread (where nothing may
// be drawn), on the panel's thread through a signal.
class PageWork {
public:
    PageWork(PanelBase* panel, std::function<void()> work);
    ~PageWork();
    PageWork(const PageWork&) = delete;
    PageWork& operator=(const PageWork&) = delete;

    void Run();

private:
    PanelBase* const mPanel;
    std::function<void()> mWork;
    std::unique_ptr<PanelThread::Signal> mSignal;
};

} // namespace Quorvane::CommonPanel
