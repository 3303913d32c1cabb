#pragma once

#include <memory>
#include <vector>

#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane {

// A page of sub-pages shown one at a time under a title bar (the current
// sub-page's title) with one tab mark per sub-page that counts (it and its
// ancestors enabled) when two or more count. The group owns its sub-pages.
class PanelScreenPageGroupWithTitleBar : public PanelScreenPageBase {
public:
    static constexpr int kTabMarkSpacing = 5;
    static constexpr int kTabMarkY = 3;
    static constexpr int kTabMarkBitmap = 0;
    static constexpr int kCurrentTabMarkBitmap = 1;

    PanelScreenPageGroupWithTitleBar(PanelBase* panel, PanelObjectScreen* screen);
    ~PanelScreenPageGroupWithTitleBar() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    void UnbindObjects() override;
    void ChangeValue(const EncoderDelta& delta) override;
    bool SelectPreviousField() override;
    bool SelectNextField() override;
    void SelectPreviousSubPage() override;
    void SelectNextSubPage() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    bool HandleXY(PanelObjectInput* input, const XYPosition& position) override;
    bool HandleOtherInput(PanelObjectInput* input, int value) override;
    bool HandleEnter() override;
    void SetSubPage(int subPage) override;
    int GetSubPage() const override { return mCurrentSubPage; }
    // The sub-page bound: a binding that waits (SetWaitingBinding) is made
    // first.
    PanelScreenPageBase* GetPage(int index) const override;
    PanelScreenPageBase* FindPage(int index) const override { return GetPage(index); }
    // The sub-page as it is, a binding that waits still waiting: for handing
    // it a binding.
    PanelScreenPageBase* GetPageAsIs(int index) const;
    bool BindsSubPagesWhenNeeded() const override { return true; }
    void SetCurrentField(int index) override;
    bool IsFieldVisible(int index) const override;
    void SelectFirstField() override;
    void SelectLastField() override;
    int GetCurrentFieldIndex() const override;
    PanelScreenFieldBase* GetField(int index) const override;
    void DrawTitleBar() override;

    // Takes ownership; the group becomes the sub-page's parent, and the
    // sub-page takes the group's title-bar height.
    void SetPage(int index, PanelScreenPageBase* page);
    int GetSubPageCount() const { return static_cast<int>(mSubPages.size()); }
    // Sub-page `index` exists and it and its ancestors are enabled.
    bool Counts(int index) const;
    int GetCountingSubPageCount() const;

private:
    PanelScreenPageBase* Current() const { return GetPage(mCurrentSubPage); }
    int FindCounting(int from, int step) const;

    int mCurrentSubPage = 0;
    std::vector<std::unique_ptr<PanelScreenPageBase>> mSubPages;
};

} // namespace Quorvane
