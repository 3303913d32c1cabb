#pragma once

#include "Products/Common/MainLib/Panel/PageWork.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/CustomValueMappingNameValueField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

// The effects page's sub-page 2, "Master EQ": the four-band equalizer of
// the performance's main output (an enable switch, the input trim, a low
// and a high band with a selectable shape, two mid bands). The Q of a
// shelving band shows only while its band peaks.
class PerformanceEqPage : public PanelScreenPageFieldEdit {
public:
    static constexpr int kFieldCount = 16;
    static constexpr int kLowTypeField = 2;
    static constexpr int kLowQField = 4;
    static constexpr int kHighTypeField = 12;
    static constexpr int kHighQField = 14;

    // A band's shape: 0 "Pk", 1 "Shlv", 2 "Cut".
    class EQTypeNameValueField : public AdjacentNameValueFieldBase<CustomValueMappingNameValueField> {
    public:
        EQTypeNameValueField(PanelScreenPageFieldEdit* page, const char* name, int x, int y, int valueX, int valueWidth,
                             int nameFont, int valueFont);
    };

    // Watches one band's "Type".
    class TypeListener : public ServerObjectListener {
    public:
        explicit TypeListener(PerformanceEqPage& page) : mPage(page) {}
        void ObjectValueChanged(Object* object) override { mPage.mVisibilityWork.Run(); }

    private:
        PerformanceEqPage& mPage;
    };

    PerformanceEqPage(PanelBase* panel, PanelObjectScreen* screen);
    ~PerformanceEqPage() override;

    // Bound to the equalizer's children, or all unbound for null.
    void SetEqObject(Object* equalizer);
    // The shelving bands' Q fields shown while their band peaks (or its type
    // is no integer); nothing unless both type fields are bound.
    void UpdateQVisibility();
    // The fields, then "Mid 1" and "Mid 2".
    void Draw() override;

private:
    friend class TypeListener;
    TypeListener mLowTypeListener{*this};
    TypeListener mHighTypeListener{*this};
    PageWork mVisibilityWork;
};

} // namespace Quorvane::CommonPanel
