/*
 * Ties a section to its panel and its inputs: it enters the panel's section list when built, and
 * leaves that list and its inputs when destroyed.
 */
#include "UI/Panel/PanelSectionBase.h"

#include <algorithm>

#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelSectionBase::PanelSectionBase(PanelBase* panel) : PanelServerObjectListener(panel)
{
    if (panel != nullptr)
        panel->RegisterSection(this);
}

PanelSectionBase::~PanelSectionBase()
{
    for (PanelObjectInput* input : mListenedInputs)
        input->RemoveListener(this);
    mListenedInputs.clear();
    if (GetPanel() != nullptr)
        GetPanel()->UnregisterSection(this);
}

void PanelSectionBase::ListenToInput(int index)
{
    PanelObjectInput* input = GetPanel()->GetInput(index);
    if (input == nullptr)
        return;
    input->AddListener(this);
    // Keeps an input once even when it is asked for again, so the destructor removes the listener
    // once.
    if (std::find(mListenedInputs.begin(), mListenedInputs.end(), input) == mListenedInputs.end())
        mListenedInputs.push_back(input);
}

void PanelSectionBase::InputGone(PanelObjectInput* input)
{
    // Without this the destructor would call an input that no longer exists.
    mListenedInputs.erase(std::remove(mListenedInputs.begin(), mListenedInputs.end(), input), mListenedInputs.end());
}

} // namespace Quorvane
