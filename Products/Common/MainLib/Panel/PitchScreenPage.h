#pragma once

#include "Products/Common/MainLib/Panel/PageWork.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane {
class Object;
}

namespace Quorvane::CommonPanel {

// The pitch of the selected layer's program (page 15, the product's group):
// octave, transpose, tune, key-track slope and portamento on the main
// sub-page; the product adds its sub-pages and binds them.
class PitchScreenPage : public PanelScreenPageGroupWithTitleBar {
public:
    class MainPage : public PanelScreenPageFieldEdit {
    public:
        static constexpr int kFieldCount = 8;
        static constexpr int kTypeField = 6;
        static constexpr int kTimeField = 7;

        // Watches "Portamento Type": the time's text depends on it.
        class PortamentoTypeListener : public ServerObjectListener {
        public:
            explicit PortamentoTypeListener(MainPage& page) : mPage(page) {}
            void ObjectValueChanged(Object* object) override { mPage.mTypeWork.Run(); }

        private:
            MainPage& mPage;
        };

        MainPage(PanelBase* panel, PanelObjectScreen* screen);
        ~MainPage() override;
        // The title with the layer's letter; the fields bound to the pitch
        // object's children, or all unbound for null.
        void SetupForPitch(Object* pitch);
        // The background, the fields, a dotted line between the pitch and the
        // portamento fields.
        void Draw() override;
        PortamentoTypeListener& GetPortamentoTypeListener() { return mTypeListener; }

    private:
        friend class PortamentoTypeListener;
        void RedrawTime();

        PortamentoTypeListener mTypeListener{*this};
        PageWork mTypeWork;
    };

    PitchScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    // The "LFO Intensity" knob's target while the pitch LFO is selected
    // (the product's).
    virtual void ShowPitchLfoTarget() {}
};

} // namespace Quorvane::CommonPanel
