/*
 * Shows and edits the five steps of the vector envelope on four sub-pages: level mix, X-Y values,
 * times and setup. The first three share a graph of the step positions, drawn from the objects
 * bound to the X-Y page's fields. SetVectorEnvelope binds the fields, and ten listeners report X
 * and Y changes back for redrawing. Joystick movement only sets a flag and starts a timer; the
 * timer raises a signal, and the signal's work samples both axes and writes them to the edited
 * step. The mutex guards that movement state, and a tick without new movement ends the movement.
 */
#include "Products/Tessal8/MainLib/Panel/VectorEGScreenPage.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/NoteLengthNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::Tessal8Panel {

namespace {

using Adjacent = CommonPanel::AdjacentNameValueFieldBase<PanelScreenNameValueField>;

// The graph's area starts one column right of the divider at 76, so clearing it leaves the divider
// standing.
constexpr int kGraphLeft = 77;
constexpr int kGraphIcon = 90;
constexpr int kSmallMarker = 91;
constexpr int kLargeMarker = 92;
constexpr int kGraphIconX = 78;
constexpr int kGraphIconY = 13;
constexpr int kGraphCentreX = 102;
constexpr int kGraphCentreY = 37;
// 23 / 127 in single precision.
constexpr float kGraphScale = 0.18110237f;
constexpr int kLabelFont = 1;
constexpr int kDividerX = 76;

enum SubPage : int { kPositionPage = 0, kXYPage = 1, kTimePage = 2, kSetupPage = 3 };

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// Null objects and values that are not integers read as 0, so an unbound step is treated as lying
// at the centre.
int IntOf(Object* object)
{
    if (object == nullptr)
        return 0;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

// Pixel width as the label text needs it: a '1' counts 3 and any other character 4, so "A100" is
// 15 wide.
int TextWidth(const std::string& text)
{
    int width = 0;
    for (const char c : text)
        width += c == '1' ? 3 : 4;
    return width;
}

// A missing parent or path binds null, which takes the field off its former parameter.
void Bind(PanelScreenFieldBase* field, Object* parent, const std::string& path)
{
    if (field == nullptr)
        return;
    Object* object = parent != nullptr ? parent->FindObjectByPath(path.c_str()) : nullptr;
    field->SetServerObject(AsServer(object), false);
}

std::string StepPath(int step, const char* name)
{
    return "Value Lanes|0|Object|Step List|" + std::to_string(step) + "|" + name;
}

std::string TimingPath(int step, const char* name)
{
    return "Timing Lane|Step List|" + std::to_string(step) + "|" + name;
}

} // namespace

// ----- The levels field. -----

void PositionNameValueField::SetPosition(int x, int y)
{
    // Turns the position by 45 degrees: s grows along x + y and t along y - x, each clamped and
    // shifted to 0 to 255. That range also keeps the unsigned subtractions from 255 below from
    // wrapping.
    const unsigned s = static_cast<unsigned>(std::clamp(x + y - 1, -128, 127) + 128);
    const unsigned t = static_cast<unsigned>(std::clamp(y - x, -128, 127) + 128);
    // Each product is at most 255 * 255 = 65025, which gives 100 after the division. The centre
    // (0, 0) has s = 127 and t = 128 and yields 25 for each letter. The point (0, 127) gives B =
    // 100, and (127, 0) gives C = 100.
    const int b = static_cast<int>(s * t / 645u);
    const int c = static_cast<int>(s * (255u - t) / 645u);
    const int d = static_cast<int>((255u - s) * (255u - t) / 645u);
    // A takes what the other three leave, so the levels add up to 100 in spite of the rounding
    // down. The three together cannot exceed 100, so A does not become negative.
    mLevels = {100 - b - c - d, b, c, d};
}

std::string PositionNameValueField::GetCurrentValueText()
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const std::string part = std::string(1, static_cast<char>('A' + i)) + std::to_string(mLevels[static_cast<std::size_t>(i)]);
        text += part;
        if (i == 3)
            break;
        // Pads each part to a column of 17 pixels so that the letters line up from row to row. The
        // remainder is spent at two pixels a space, with one no-break space for an odd pixel:
        // "A25" is 12 wide and gets two spaces and one of those. The last part needs no padding.
        const int filler = 17 - TextWidth(part);
        if (filler > 0) {
            text.append(static_cast<std::size_t>(filler / 2), ' ');
            if (filler % 2 != 0)
                text += "\u00A0";
        }
    }
    return text;
}

// ----- The page group. -----

VectorEGScreenPage::VectorEGScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
    , mFrontPanel(*panel)
    , mSample(std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { ApplyJoystick(); }))
{
    SetTitleBar(11, 0, 0);
    SetPage(kPositionPage, new PositionPage(*this));
    SetPage(kXYPage, new XYPage(*this));
    SetPage(kTimePage, new TimePage(*this));
    SetPage(kSetupPage, new SetupPage(*this));
    // Slots 2k and 2k + 1 are the X and Y of step k, so i / 2 is the step a listener reports: slot
    // 7 is the Y of step 3.
    for (int i = 0; i < 2 * kStepCount; ++i)
        mXYListeners[static_cast<std::size_t>(i)] = std::make_unique<XYValueListener>(*this, i / 2);
    // The inputs come last, when the pages and listeners that a joystick movement reaches already
    // exist. Either input may be absent.
    mInputs[0] = panel->GetInput(kJoystickX);
    mInputs[1] = panel->GetInput(kJoystickY);
    for (PanelObjectInput* input : mInputs) {
        if (input != nullptr)
            input->AddListener(this);
    }
}

VectorEGScreenPage::~VectorEGScreenPage()
{
    // The timer's callback raises mSample, so the timer stops before the signal is destroyed.
    Stop(true);
    mSample.reset();
    for (PanelObjectInput* input : mInputs) {
        if (input != nullptr)
            input->RemoveListener(this);
    }
    for (auto& listener : mXYListeners)
        listener->SetServerObject(nullptr, false);
}

VectorEGScreenPage::PositionPage* VectorEGScreenPage::GetPositionPage() const
{
    return dynamic_cast<PositionPage*>(GetPage(kPositionPage));
}

VectorEGScreenPage::XYPage* VectorEGScreenPage::GetXYPage() const
{
    return dynamic_cast<XYPage*>(GetPage(kXYPage));
}

VectorEGScreenPage::TimePage* VectorEGScreenPage::GetTimePage() const
{
    return dynamic_cast<TimePage*>(GetPage(kTimePage));
}

VectorEGScreenPage::SetupPage* VectorEGScreenPage::GetSetupPage() const
{
    return dynamic_cast<SetupPage*>(GetPage(kSetupPage));
}

PanelObjectInput* VectorEGScreenPage::Input(int index) const
{
    return mInputs[index];
}

void VectorEGScreenPage::AddedToManager()
{
    PanelScreenPageManager& pages = GetScreen()->GetPageManager();
    pages.SetPageButtonTarget(kPageButton, GetPageIndex(), -1, -1, -1, -1, 0);
    pages.SetPageButtonAlternateTarget(kPageButton, GetPageIndex(), kSetupPage, 6, -1, -1, 0);
}

void VectorEGScreenPage::SetVectorEnvelope(Object* vectorEnvelope)
{
    // The performance's envelope again (a layer change rebinds the envelope
    // section): while every step listener is still on its step, the fields
    // and listeners are on it already and follow its values.
    if (vectorEnvelope != nullptr && vectorEnvelope == mVectorEnvelope &&
        std::all_of(mXYListeners.begin(), mXYListeners.end(),
                    [](const auto& listener) { return listener->GetServerObject() != nullptr; }))
        return;
    if (vectorEnvelope == nullptr) {
        // The sampler stops (its tick only signals, so nothing is waited
        // for under a lock its work needs), the open movement ends (its
        // writes are recorded already), and a tick still due finds nothing
        // bound.
        std::lock_guard lock(mMutex);
        Stop(false);
        EndMovement();
        mMovedSinceTick = false;
    }
    mVectorEnvelope = vectorEnvelope;
    // A missing step list is allowed: the steps then read as 0, and their listeners are bound to
    // nothing.
    Object* steps = vectorEnvelope != nullptr ? vectorEnvelope->FindObjectByPath("Value Lanes|0|Object|Step List") : nullptr;
    if (PositionPage* page = GetPositionPage()) {
        page->SetTitle("Vector Env Volume");
        for (int k = 0; k < kStepCount; ++k) {
            Object* step = steps != nullptr ? steps->GetChildObject(k) : nullptr;
            if (vectorEnvelope != nullptr) {
                // The mix fields have no parameter of their own. They are given their position
                // here and afterwards through UpdateStep.
                if (PositionNameValueField* field = page->GetPositionField(k)) {
                    field->SetPosition(step != nullptr ? IntOf(step->FindChildByName("X Position")) : 0,
                                       step != nullptr ? IntOf(step->FindChildByName("Y Position")) : 0);
                }
            } else {
                page->UpdateStep(k, 0, 0);
            }
        }
    }
    if (XYPage* page = GetXYPage()) {
        page->SetTitle("Vector Env X-Y");
        if (vectorEnvelope != nullptr) {
            for (int k = 0; k < kStepCount; ++k) {
                Bind(page->GetField(2 * k), vectorEnvelope, StepPath(k, "X Position"));
                Bind(page->GetField(2 * k + 1), vectorEnvelope, StepPath(k, "Y Position"));
            }
        } else {
            page->DetachAllFields();
        }
    }
    if (TimePage* page = GetTimePage()) {
        page->SetTitle("Vector Env Time");
        if (vectorEnvelope != nullptr) {
            page->SetServerObject(AsServer(vectorEnvelope->FindChildByName("Time/Tempo Mode")), false);
            for (int k = 0; k < kStepCount; ++k) {
                // Field layout of the time page: 0 to 4 are the durations, then note and
                // multiplier alternate from 5. Step 2 therefore owns fields 2, 9 and 10.
                Bind(page->GetField(k), vectorEnvelope, TimingPath(k, "Duration Time"));
                Bind(page->GetField(5 + 2 * k), vectorEnvelope, TimingPath(k, "Duration Note"));
                Bind(page->GetField(6 + 2 * k), vectorEnvelope, TimingPath(k, "Duration Note Multiplier"));
            }
            page->ShowTimeOrNoteFields(IntOf(vectorEnvelope->FindChildByName("Time/Tempo Mode")) != 0);
        } else {
            page->DetachAllFields();
        }
    }
    if (SetupPage* page = GetSetupPage()) {
        page->SetTitle("Vector Env Setup");
        if (vectorEnvelope != nullptr) {
            Bind(page->GetField(0), vectorEnvelope, "Time/Tempo Mode");
            Bind(page->GetField(1), vectorEnvelope, "Timing Lane|Speed");
            Bind(page->GetField(2), vectorEnvelope, "Timing Lane|Speed Ratio");
            Bind(page->GetField(3), vectorEnvelope, "Loop Type");
            Bind(page->GetField(4), vectorEnvelope, "Loop Repeat Count");
            // Field 5 is passed over because the joystick switch is a local setting of the panel
            // and has no parameter in the envelope.
            Bind(page->GetField(6), vectorEnvelope, "Volume Control");
            Bind(page->GetField(7), vectorEnvelope, "Volume Mode");
            page->SetServerObject(AsServer(vectorEnvelope->FindChildByName("Time/Tempo Mode")), false);
            // Reads the mode through the object set on the line before, so the two cannot be
            // swapped.
            page->UpdateSpeedFields();
        } else {
            page->DetachAllFields();
            page->SetServerObject(nullptr, false);
        }
    }
    if (vectorEnvelope != nullptr) {
        for (int k = 0; k < kStepCount; ++k) {
            Object* step = steps != nullptr ? steps->GetChildObject(k) : nullptr;
            // Both listeners of a step are bound together. If either finds no object,
            // StepPositionChanged and ApplyJoystick leave that step alone.
            mXYListeners[static_cast<std::size_t>(2 * k)]->SetServerObject(
                AsServer(step != nullptr ? step->FindChildByName("X Position") : nullptr), false);
            mXYListeners[static_cast<std::size_t>(2 * k + 1)]->SetServerObject(
                AsServer(step != nullptr ? step->FindChildByName("Y Position") : nullptr), false);
        }
        if (IsActive() && IsShownWithParents(this))
            Draw();
    } else {
        // ApplyJoystick reads the listeners' objects under this mutex, so they are released under
        // it too and not in the middle of a sample.
        std::lock_guard lock(mMutex);
        for (auto& listener : mXYListeners)
            listener->SetServerObject(nullptr, false);
    }
}

// Called when the X or Y of a step changes, and reads both values afresh. While either listener is
// unbound, as during a rebind, the change is ignored.
void VectorEGScreenPage::StepPositionChanged(int step)
{
    ServerObject* x = mXYListeners[static_cast<std::size_t>(2 * step)]->GetServerObject();
    ServerObject* y = mXYListeners[static_cast<std::size_t>(2 * step + 1)]->GetServerObject();
    if (x == nullptr || y == nullptr)
        return;
    const int xValue = IntOf(x);
    const int yValue = IntOf(y);
    // The mix page is updated even when it is hidden because it stores the levels. The other two
    // graph pages only redraw, so they are told just when one of them is the current sub-page.
    if (PositionPage* page = GetPositionPage())
        page->UpdateStep(step, xValue, yValue);
    const int current = GetSubPage();
    if (current == kXYPage || current == kTimePage) {
        if (auto* page = dynamic_cast<VectorEGPageBase*>(GetPage(current)))
            page->UpdateStep(step, xValue, yValue);
    }
}

// The joystick edits only while the group is shown, the setup switch is on, and the current
// sub-page is one of the three graph pages. The setup page is excluded since it has no edited
// step.
bool VectorEGScreenPage::IsJoystickEditActive() const
{
    if (!IsActive() || !IsShownWithParents(this))
        return false;
    SetupPage* setup = GetSetupPage();
    if (setup == nullptr || !setup->IsJoystickEditOn())
        return false;
    const int current = GetSubPage();
    if (current != kPositionPage && current != kXYPage && current != kTimePage)
        return false;
    const PanelScreenPageBase* page = GetPage(current);
    return page != nullptr && page->IsActive();
}

void VectorEGScreenPage::AnalogChanged(PanelObjectInput* input, float value)
{
    // The axis and its value are not used: ApplyJoystick reads both inputs itself when the tick
    // comes.
    JoystickMoved();
}

// A forgotten input is no longer unregistered in the destructor, and ApplyJoystick takes no
// further samples without it.
void VectorEGScreenPage::InputGone(PanelObjectInput* input)
{
    for (PanelObjectInput*& known : mInputs) {
        if (known == input)
            known = nullptr;
    }
}

void VectorEGScreenPage::JoystickMoved()
{
    if (!IsJoystickEditActive())
        return;
    std::lock_guard lock(mMutex);
    // However many movements arrive between two ticks, they leave one flag and so lead to one
    // sample with the latest position.
    mMovedSinceTick = true;
    StartIfStopped(kSampleMs);
}

void VectorEGScreenPage::TimerCallback()
{
    // The timer's thread only signals (the timer rule).
    mSample->Raise();
}

bool VectorEGScreenPage::IsMovementOpen() const
{
    std::lock_guard lock(mMutex);
    return mMovementOpen;
}

// Both callers hold mMutex; the function does not take it itself.
void VectorEGScreenPage::EndMovement()
{
    mMovementOpen = false;
    mMovementX = nullptr;
}

void VectorEGScreenPage::ApplyJoystick()
{
    std::lock_guard lock(mMutex);
    if (!IsJoystickEditActive() || !mMovedSinceTick) {
        // At rest (or no longer editing): the movement ends.
        Stop(false);
        EndMovement();
        mMovedSinceTick = false;
        return;
    }
    // Cleared on each sample, so if the joystick rests, the next tick finds the flag down and
    // closes the movement.
    mMovedSinceTick = false;
    auto* page = dynamic_cast<VectorEGPageBase*>(GetPage(GetSubPage()));
    // Asked anew at every sample, so moving the cursor to another step during a movement sends the
    // next write there.
    const int step = page != nullptr ? page->GetEditedStep() : 0;
    ServerObject* x = mXYListeners[static_cast<std::size_t>(2 * step)]->GetServerObject();
    ServerObject* y = mXYListeners[static_cast<std::size_t>(2 * step + 1)]->GetServerObject();
    // An unbound step or a missing axis skips this sample but leaves the movement and the timer as
    // they are.
    if (x == nullptr || y == nullptr || Input(0) == nullptr || Input(1) == nullptr)
        return;
    // Each write is an undoable edit at once. The first write of a movement
    // (or of another step's X) opens an undo step; the later ones join it
    // while the panel's last edit is still this X's, as the panel's edits of
    // one object do: an edit of another object in between starts a new one.
    const bool undoable = mFrontPanel.AreEditsUndoable();
    // The X object stands for the step. Going from step 0 to step 1 without letting the joystick
    // rest changes it and therefore opens a second undo step.
    const bool newMovement = !mMovementOpen || mMovementX != x;
    if (undoable && (newMovement || !mFrontPanel.IsLastEditedObject(x)))
        mFrontPanel.BeginUndoTransaction(x, kUndoName);
    mMovementOpen = true;
    mMovementX = x;
    // With undo switched off the values are written as direct changes, and no transaction is
    // opened above.
    const Object::ChangeType changeType = undoable ? Object::EDIT : Object::DIRECT;
    auto write = [changeType](ServerObject* object, float position) {
        const auto* descriptor = dynamic_cast<const ParameterDescriptor*>(object->GetParameterDescriptor());
        if (descriptor == nullptr)
            return;
        // The input supplies a control position, which the parameter's own descriptor turns into a
        // value. The range thus comes from the parameter and is not repeated here.
        object->SetValue(descriptor->ConvertControlPositionToValue(true, position, 1.0f), changeType);
    };
    write(x, Input(0)->GetValue());
    write(y, Input(1)->GetValue());
    ++mSamples;
}

// ----- The graph sub-pages. -----

VectorEGScreenPage::VectorEGPageBase::VectorEGPageBase(VectorEGScreenPage& group, int fieldCount,
                                                       std::array<const char*, kStepCount> labels)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), fieldCount)
    , mGroup(group)
    , mLabels(labels)
{
}

void VectorEGScreenPage::VectorEGPageBase::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // Colour and font are saved before the base class draws and restored at the end, as the fields
    // and labels change them.
    const int colour = screen->GetDrawColour();
    const int font = screen->GetFont();
    PanelScreenPageFieldEdit::Draw();
    screen->SetDrawColour(1);
    screen->SetFont(kLabelFont);
    for (int k = 0; k < kStepCount; ++k)
        screen->DrawTextAt(mLabels[static_cast<std::size_t>(k)], 1, 13 + 10 * k);
    screen->DrawLine(kDividerX, 11, kDividerX, screen->GetHeight() - 1, 0);
    // Drawn after the fields and labels. It clears and fills its own area, so it can also be
    // called alone when only a position has changed.
    DrawGraph();
    screen->SetFont(font);
    screen->SetDrawColour(colour);
}

void VectorEGScreenPage::VectorEGPageBase::UpdateStep(int step, int x, int y)
{
    if (IsActive() && IsShownWithParents(this))
        DrawGraph();
}

void VectorEGScreenPage::VectorEGPageBase::RedrawGraph()
{
    if (IsActive() && IsShownWithParents(this))
        DrawGraph();
}

void VectorEGScreenPage::VectorEGPageBase::DrawGraph()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int colour = screen->GetDrawColour();
    screen->ClearRect(kGraphLeft, 11, screen->GetWidth() - kGraphLeft, screen->GetHeight() - 11);
    screen->DrawIcon(kGraphIcon, kGraphIconX, kGraphIconY);
    screen->SetDrawColour(1);
    const int edited = GetEditedStep();
    int xs[kStepCount];
    int ys[kStepCount];
    int px[kStepCount];
    int py[kStepCount];
    // All three graph pages take the positions from the X-Y page's fields, whichever page is
    // shown. An unbound field reads as 0 and puts the step at the centre.
    XYPage* positions = mGroup.GetXYPage();
    for (int k = 0; k < kStepCount; ++k) {
        PanelScreenFieldBase* xField = positions != nullptr ? positions->GetField(2 * k) : nullptr;
        PanelScreenFieldBase* yField = positions != nullptr ? positions->GetField(2 * k + 1) : nullptr;
        xs[k] = IntOf(xField != nullptr ? xField->GetServerObject() : nullptr);
        ys[k] = IntOf(yField != nullptr ? yField->GetServerObject() : nullptr);
        // The range of -127 to 127 maps to 23 pixels either side of the centre: x = 100 becomes
        // 18.11, rounded to 18, and lands at column 120.
        px[k] = static_cast<int>(std::nearbyint(static_cast<float>(xs[k]) * kGraphScale)) + kGraphCentreX;
        // Subtracted because screen rows grow downwards while Y grows upwards: y = 100 lands at
        // row 19.
        py[k] = kGraphCentreY - static_cast<int>(std::nearbyint(static_cast<float>(ys[k]) * kGraphScale));
    }
    for (int k = 0; k < kStepCount; ++k) {
        // The path joins each step to the next. Steps that fall on the same pixel need no line.
        if (k < kStepCount - 1 && (px[k] != px[k + 1] || py[k] != py[k + 1]))
            screen->DrawLine(px[k], py[k], px[k + 1], py[k + 1], 0);
        // The edited step gets the large marker even where it coincides with another. A later step
        // at the same position as the one before draws nothing, so it does not cover that marker.
        // The offsets of 2 and 1 centre the icons on the point.
        if (k == edited)
            screen->DrawIcon(kLargeMarker, px[k] - 2, py[k] - 2);
        else if (k == 0 || xs[k] != xs[k - 1] || ys[k] != ys[k - 1])
            screen->DrawIcon(kSmallMarker, px[k] - 1, py[k] - 1);
    }
    screen->SetDrawColour(colour);
}

VectorEGScreenPage::PositionPage::PositionPage(VectorEGScreenPage& group)
    : VectorEGPageBase(group, kStepCount, {"0:", "1:", "2:", "3:", "R:"})
{
    static constexpr const char* kNames[kStepCount] = {"0", "1", "2", "3", "R"};
    for (int k = 0; k < kStepCount; ++k) {
        // Created without a parameter name; the text comes from the levels stored by SetPosition.
        auto* field = new PositionNameValueField(this, kNames[k], 1, 13 + 10 * k, 9, 66, nullptr, 1, 2,
                                                 Adjacent::kRowHeight);
        SetField(k, field);
    }
}

PositionNameValueField* VectorEGScreenPage::PositionPage::GetPositionField(int step) const
{
    return dynamic_cast<PositionNameValueField*>(GetField(step));
}

int VectorEGScreenPage::PositionPage::GetEditedStep() const
{
    // One field per step, so the field index is the step. The clamp turns an index of -1 into step
    // 0.
    return std::clamp(GetCurrentFieldIndex(), 0, kStepCount - 1);
}

void VectorEGScreenPage::PositionPage::UpdateStep(int step, int x, int y)
{
    PositionNameValueField* field = GetPositionField(step);
    if (field == nullptr)
        return;
    // The levels are stored even while the page is hidden, so they are right when it is next
    // drawn; only the drawing depends on visibility.
    field->SetPosition(x, y);
    if (IsActive() && IsShownWithParents(this)) {
        field->Draw();
        DrawGraph();
    }
}

VectorEGScreenPage::XYPage::XYPage(VectorEGScreenPage& group)
    : VectorEGPageBase(group, 2 * kStepCount, {"0", "1", "2", "3", "R"})
{
    for (int k = 0; k < kStepCount; ++k) {
        SetField(2 * k, new Adjacent(this, "X", 11, 13 + 10 * k, 21, 17));
        SetField(2 * k + 1, new Adjacent(this, "Y", 46, 13 + 10 * k, 56, 17));
    }
}

int VectorEGScreenPage::XYPage::GetEditedStep() const
{
    const int field = GetCurrentFieldIndex();
    // X and Y of a step are neighbours, so fields 6 and 7 both give step 3. An index outside the
    // fields falls back to step 0.
    return field >= 0 && field < 2 * kStepCount ? field / 2 : 0;
}

VectorEGScreenPage::TimePage::TimePage(VectorEGScreenPage& group)
    : VectorEGPageBase(group, 3 * kStepCount, {"0-1:", "1-2:", "2-3:", "3-Lp:", "Rls:"})
{
    for (int k = 0; k < kStepCount; ++k) {
        // The time field and the note fields of a step occupy the same strip of the row, so only
        // one kind may be visible at a time; ShowTimeOrNoteFields sees to that.
        SetField(k, new CommonPanel::NoNameValueField(this, 0, PanelRect{22, 12 + 10 * k, 52, 10}));
        SetField(5 + 2 * k, new CommonPanel::NoteLengthValueField(this, PanelRect{22, 12 + 10 * k, 19, 10}));
        SetField(6 + 2 * k, new Adjacent(this, "x", 47, 13 + 10 * k, 56, 10));
    }
    ShowTimeOrNoteFields(false);
}

VectorEGScreenPage::TimePage::~TimePage()
{
    // The page follows the mode parameter, so it lets go of it while its own part of the object
    // still exists.
    SetServerObject(nullptr, false);
}

int VectorEGScreenPage::TimePage::GetEditedStep() const
{
    const int field = GetCurrentFieldIndex();
    if (field >= 0 && field < kStepCount)
        return field;
    // From field 5 on, two fields belong to each step: 9 and 10 give (9 - 5) / 2 = 2 and (10 - 5)
    // / 2 = 2.
    if (field >= kStepCount && field < 3 * kStepCount)
        return (field - kStepCount) / 2;
    return 0;
}

void VectorEGScreenPage::TimePage::ShowTimeOrNoteFields(bool tempo)
{
    for (int k = 0; k < kStepCount; ++k)
        GetField(k)->SetVisible(!tempo);
    for (int i = kStepCount; i < 3 * kStepCount; ++i)
        GetField(i)->SetVisible(tempo);
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

void VectorEGScreenPage::TimePage::TempoModeChanged()
{
    const bool tempo = IntOf(GetServerObject()) == 1;
    ShowTimeOrNoteFields(tempo);
    // Moves the cursor after the switch because the field it was on may just have been hidden. 5
    // and 0 are the first step's note and time fields.
    SetCurrentField(tempo ? 5 : 0);
}

VectorEGScreenPage::SetupPage::SetupPage(VectorEGScreenPage& group)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), 8)
{
    SetField(0, new Adjacent(this, "Mode", 1, 13, 29, 29));
    // Fields 1 and 2 share one place and one label: the first is the plain speed, the second the
    // speed ratio used in tempo mode. UpdateSpeedFields shows one and hides the other.
    SetField(1, new Adjacent(this, "Speed", 67, 13, 97, 30));
    SetField(2, new Adjacent(this, "Speed", 67, 13, 97, 30));
    SetField(3, new Adjacent(this, "Loop", 1, 23, 25, 22));
    SetField(4, new Adjacent(this, "Repeats", 67, 23, 106, 13));
    SetField(kJoystickEditField, new CommonPanel::JoystickEditNameValueField(this, "Joystick Edit", 1, 33, 61, 12, 1));
    SetField(6, new Adjacent(this, "Vector Volume", 1, 43, 69, 12));
    SetField(7, new Adjacent(this, "Volume Curve", 1, 53, 66, 33));
    // No mode is bound yet, so this leaves the plain speed visible.
    UpdateSpeedFields();
}

VectorEGScreenPage::SetupPage::~SetupPage()
{
    SetServerObject(nullptr, false);
}

void VectorEGScreenPage::SetupPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int colour = screen->GetDrawColour();
    const int font = screen->GetFont();
    PanelScreenPageFieldEdit::Draw();
    screen->SetFont(font);
    screen->SetDrawColour(colour);
}

void VectorEGScreenPage::SetupPage::UpdateSpeedFields()
{
    // Only a bound mode of 1 counts as tempo; with no mode bound the plain speed is shown.
    const bool tempo = GetServerObject() != nullptr && IntOf(GetServerObject()) == 1;
    GetField(2)->SetVisible(tempo);
    GetField(1)->SetVisible(!tempo);
}

bool VectorEGScreenPage::SetupPage::IsJoystickEditOn() const
{
    // A missing field, or one of another type, counts as switched off, which keeps
    // IsJoystickEditActive false.
    auto* field = dynamic_cast<LocalNumberNameValueField*>(GetField(kJoystickEditField));
    return field != nullptr && field->GetValue() != 0;
}

} // namespace Quorvane::Tessal8Panel
