#pragma once

#include "Products/Common/MainLib/Panel/ModSourceSelectScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8CategoryValuePageBase.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's "Modulation Source" page (page 6): the sources a target
// may use, by the level its modulation context reaches (its last source
// id: above 446 the program's, above 830 the voice's), with the panel's
// buttons for the envelopes, LFOs, lanes and tempo. A performance macro
// knob's modulation gets no mod knobs; a layer knob's no layer knobs.
class Tessal8ModSourceSelectScreenPage final
    : public Tessal8CategoryValuePageBase<CommonPanel::ModSourceSelectScreenPage> {
public:
    static constexpr int kProgramLevel = 446;
    static constexpr int kVoiceLevel = 830;

    Tessal8ModSourceSelectScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen);

    void BuildSourceLists(Object* parameter) override;
    // The other names of the product pages.
    void SetupForDestination(Object* parameter) { BuildSourceLists(parameter); }
    void SelectCurrentSource() { ShowTargetValue(); }
};

// Whether `path` holds `pattern` followed by a number from `low` to `high`.
bool PathHasIndexAfter(const std::string& path, const std::string& pattern, int low, int high);

} // namespace Quorvane::Tessal8Panel
