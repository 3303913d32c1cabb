#pragma once

#include "Products/Common/MainLib/Panel/PageWork.h"
#include "Products/Common/MainLib/Panel/PitchScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's Pitch page: the common main sub-page and "Pitch Mod", the
// pitch modulation amounts and the pitch-bend ranges of the selected layer.
class Tessal8PitchScreenPage : public CommonPanel::PitchScreenPage, public PitchPageInterface {
public:
    static constexpr int kMainSubPage = 0;
    static constexpr int kModSubPage = 1;
    static constexpr int kResonanceInput = 20;
    static constexpr int kEnvIntensityInput = 21;
    static constexpr int kLfoIntensityInput = 29;

    class ModPage : public PanelScreenPageFieldEdit {
    public:
        static constexpr int kFieldCount = 5;
        static constexpr int kVelocityField = 2;

        // Watches the pitch envelope amount's modulation list: "Vel->Env"
        // follows its first entry.
        class IntensityModListener : public ServerObjectListener {
        public:
            explicit IntensityModListener(ModPage& page) : mPage(page) {}
            void ChildAdded(Object* parent, int index, int count) override { mPage.mListWork.Run(); }
            void ChildRemoved(Object* parent, int index, int count) override { mPage.mListWork.Run(); }
            void ChildRearranged(Object* parent, const std::vector<int>& positions) override { mPage.mListWork.Run(); }

        private:
            ModPage& mPage;
        };

        ModPage(PanelBase* panel, PanelObjectScreen* screen);
        ~ModPage() override;
        void BindPitch(Object* pitch);
        IntensityModListener& GetIntensityListener() { return mIntensityListener; }

    private:
        friend class IntensityModListener;
        void Rebind();

        IntensityModListener mIntensityListener{*this};
        CommonPanel::PageWork mListWork;
    };

    Tessal8PitchScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    void AddedToManager() override;
    // PitchPageInterface; while the page is not shown, the binding waits
    // until the page is needed.
    void SetPitchObject(Object* pitch) override;
    void ShowPitchLfoTarget() override;

    MainPage& GetMainPage() const;
    ModPage& GetModPage() const;

private:
    void BindPitch(Object* pitch);
};

} // namespace Quorvane::Tessal8Panel
