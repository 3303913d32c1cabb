#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/ListBox.h"
#include "UI/Panel/PanelScreenPageBase.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {
struct PanelMidiSnapshot;
}

namespace Quorvane::CommonPanel {

class FrontPanel;

// The channels on which the panel's MIDI hand-off takes learned messages
// for the layer whose track content is `track`: the panel's own on every
// channel; with the layer on the global channel the external ports on
// every channel, otherwise the keyboard and the ports on the layer's input
// channel.
void AddLearnChannels(Object* track, PanelMidiSnapshot& snapshot);

// A page on which the player picks one value out of a two-level list: the
// categories in the left list box, the values of the selected category in
// the right one. The value encoder moves the list box that has the focus;
// Decrement and Increment move the focus. Panel buttons and knobs may map
// straight to a (category, value) pair, and MIDI learn selects the value
// that stands for a controller, the pitch wheel, pressure or a note while
// the learn modifier is held (Enter here; the product's pages answer MOD).
// Enter keeps the new selection and Shift + Enter reverts it; either closes
// the page back through the page history, and the listeners learn whether
// the selection changed.
//
// Threads: the panel's thread under the object-tree write lock (inputs and
// MIDI, which the panel's MIDI hand-off delivers there), and the edit
// thread (the learn tasks, under the same lock). The selection and the
// drawing of the lists take the page lock. The redraw timer coalesces the
// redraws of a selection change (50 ms) and follows the panel's timer
// rule: its tick only raises a signal, and the lists are drawn on the
// panel's thread.
class CategoryValueSourceSelectScreenPageBase : public PanelScreenPageBase, public SharedThreadTimer {
public:
    static constexpr int kRedrawDelayMs = 50;
    static constexpr int kValueEncoderInput = 1;
    static constexpr int kDecrementInput = 6;
    static constexpr int kIncrementInput = 7;
    static constexpr int kShiftInput = 8;
    static constexpr int kEnterInput = 9;
    static constexpr int kModInput = 4;
    static constexpr int kPitchWheelInput = 52;
    static constexpr int kModWheelInput = 53;
    static constexpr int kAftertouchInput = 54;
    static constexpr int kPitchBendSource = 243;
    static constexpr int kAftertouchSource = 244;
    static constexpr int kPolyAftertouchSource = 245;
    static constexpr int kVelocitySource = 253;

    // One value: its kind, its value (a source id or a controller number)
    // and its name.
    struct ValueEntry {
        int kind = 0;
        int value = 0;
        std::string name;
    };

    // One category: its values and the one selected; the value list box
    // shows the current category's.
    class ValueListInterface final : public ListBox::ListInterface {
    public:
        ValueListInterface(CategoryValueSourceSelectScreenPageBase& page, std::string name)
            : mPage(page)
            , mName(std::move(name))
        {
        }
        void SelectIndex(int index) override;
        int GetSelectedIndex() override { return mSelected; }
        int GetCount() override { return static_cast<int>(mEntries.size()); }
        std::string GetText(int index) override;

        // Appends an entry; its index.
        int Add(int kind, int value, std::string name);
        void Clear()
        {
            mEntries.clear();
            mSelected = 0;
        }
        const std::string& GetName() const { return mName; }
        const std::vector<ValueEntry>& GetEntries() const { return mEntries; }
        int GetSelected() const { return mSelected; }
        void SetSelected(int index) { mSelected = index; }
        // The selected entry; null for an empty list.
        const ValueEntry* GetSelectedEntry() const;

    private:
        CategoryValueSourceSelectScreenPageBase& mPage;
        std::string mName;
        std::vector<ValueEntry> mEntries;
        int mSelected = 0;
    };

    // The category list box's rows: the page's categories.
    class CategoryListInterface final : public ListBox::ListInterface {
    public:
        explicit CategoryListInterface(CategoryValueSourceSelectScreenPageBase& page) : mPage(page) {}
        void SelectIndex(int index) override;
        int GetSelectedIndex() override { return currentCategory; }
        int GetCount() override;
        std::string GetText(int index) override;

        int currentCategory = 0;

    private:
        CategoryValueSourceSelectScreenPageBase& mPage;
    };

    // Told about selection changes and about closing.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void SelectionChanged() = 0;
        virtual void Closed(bool changed) = 0;
        // The page is being destroyed (a listener that outlives it forgets
        // it).
        virtual void SelectorDestroyed(CategoryValueSourceSelectScreenPageBase* page) {}
    };

    using Pair = std::pair<int, int>;

    CategoryValueSourceSelectScreenPageBase(FrontPanel* panel, PanelObjectScreen* screen, const std::string& title);
    ~CategoryValueSourceSelectScreenPageBase() override;

    // ----- Added, in their order. -----
    virtual bool SelectByButton(int button, bool apply);
    virtual void SelectByKey(int input);
    // Buttons that act while the page is shown (the page stays).
    virtual bool PassesThrough(int button) const;
    virtual int GetCategoryCount() = 0;
    virtual int GetFurtherCategoryIndex() { return -1; }
    virtual int GetValueSearchCategory() = 0;
    virtual int GetControllerCcCategory() = 0;
    virtual int GetOtherCcCategory() = 0;
    virtual bool HasYesNoValue() { return false; }
    virtual ValueListInterface* GetCategoryEntry(int index) = 0;
    virtual void ActivationHook() {}
    virtual void RefreshValueList(int category);
    virtual void NotifySelectionChanged(ValueListInterface* entry, int value);
    // Whether the learn modifier is held (MIDI learn, the wheels and
    // aftertouch, and buttons that do not close the page): Enter here.
    virtual bool IsLearnModifierHeld() const;
    // A knob or slider moved (not the wheels or aftertouch without the
    // learn modifier): SelectByKey here.
    virtual void KnobInput(int input, float value) { SelectByKey(input); }
    // What the panel's MIDI hand-off takes while the learn modifier is
    // held: controllers 1 to 119 but 64, pitch bend and the pressures, on
    // the current layer's channels.
    virtual void AddMidiTakes(PanelMidiSnapshot& snapshot) const;

    // ----- The page. -----
    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    void Redraw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    bool HandleEnter() override;
    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override;

    void SelectCategoryValue(int category, int value);
    // The first value of that id in the value-search category.
    void SelectValue(int valueId);
    void FocusListBox(ListBox* list, bool redraw);
    void Close(bool revert);
    // The list boxes' layout: the categories at the left (53 wide, no
    // scroll bar), the values at the right (with one), below the title.
    void LayOutListBoxes();

    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

    // The redraw timer's work (the panel's thread; tests call it).
    void RedrawDue();

    int GetCurrentCategory() const { return mCategoryInterface.currentCategory; }
    // The current category's selected value index; -1 without one.
    int GetCurrentValue();
    // The selected entry of the current category; null when none.
    const ValueEntry* GetCurrentEntry();
    ListBox& GetCategoryList() { return mCategoryList; }
    ListBox& GetValueList() { return mValueList; }
    ListBox* GetFocusedList() const { return mFocusedList; }
    ServerObject& GetTaskOwner() { return mTaskOwner; }
    std::recursive_mutex& GetPageLock() const { return mPageLock; }
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }
    bool IsCategoryDirty() const { return mCategoryDirty; }
    bool IsValueDirty() const { return mValueDirty; }
    int GetInitialCategory() const { return mInitialCategory; }
    int GetInitialValue() const { return mInitialValue; }

    // The maps (the derived pages fill them).
    std::map<int, Pair> buttonMap;
    std::map<int, Pair> keyMap;
    std::map<int, Pair> shiftKeyMap;
    std::map<int, Pair> plainKeyMap;

protected:
    void TimerCallback() override;
    // Posts `task` for the edit thread, with the page's task owner.
    void PostTask(std::function<void()> task);
    bool IsShownNow() const { return IsActive() && IsShownWithParents(this); }
    // The value list box shows `entry` (same layout, its highlight).
    void ShowEntry(ValueListInterface* entry);
    void MarkDirty(bool category, bool value);
    // `category` becomes the current one (its list shown) without telling
    // anyone; both lists are redrawn when shown.
    void ShowCategory(int category);

private:
    void SetUpList(ListBox& list, ListBox::ListInterface* rows, const PanelRect& rect, int textWidth, bool scrollBar);

    FrontPanel& mFrontPanel;
    ListBox mCategoryList;
    ListBox mValueList;
    CategoryListInterface mCategoryInterface{*this};
    ListBox* mFocusedList;
    std::vector<Listener*> mListeners;
    bool mCategoryDirty = false;
    bool mValueDirty = false;
    ServerObject mTaskOwner{""};
    mutable std::recursive_mutex mPageLock;
    int mInitialCategory = 0;
    int mInitialValue = 0;
    PanelRect mCategoryRect;
    PanelRect mValueRect;
    bool mLaidOut = false;
    std::unique_ptr<PanelThread::Signal> mRedrawSignal;
    // `sync` waits for the lists' redraw.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace Quorvane::CommonPanel
