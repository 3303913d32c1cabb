/*
 * Supplies the fixture, fake objects and recorders that the object-model tests build on. The
 * fixture keeps an engine context installed while a test runs, and objects built in the test
 * register there. Listeners and hook recorders turn each call they receive into a line of text,
 * then may run a callback through which a test acts in the middle of a delivery. Values pass from
 * a ValueObject to its descriptor for limits, text and storage form. For work on another thread,
 * SubratePass drains a transaction queue while the fakes note the thread they were called on.
 */
#pragma once

// Instrumented objects, descriptors and listeners for the object-model tests.

#include "Engine/Context/Context.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoManagerBase.h"
#include "Storage/UndoableAction.h"
#include "Storage/ValueDescriptor.h"
#include "TestSupport/ChildNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane::Testing {

// Installs a fresh engine context on the test's thread.
class ObjectTest : public testing::Test {
protected:
    // Declared before the installation, so the context is uninstalled before it is destroyed.
    // Objects in derived fixtures and test bodies die earlier than both.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

// Counts constructions and destructions, to show leaks and double deletes.
struct Census {
    static inline int sConstructed = 0;
    static inline int sDestroyed = 0;
    // Call this before building the counted objects of a test. An object that survives a reset is
    // later counted as destroyed without having been counted as built, and makes Alive too low.
    static void Reset() { sConstructed = sDestroyed = 0; }
    static int Alive() { return sConstructed - sDestroyed; }
};

class CountedObject : public ServerObject {
public:
    // Counts after the base constructor has succeeded, so an object whose construction throws
    // never enters the balance.
    explicit CountedObject(const char* name = "") : ServerObject(name) { ++Census::sConstructed; }
    ~CountedObject() override { ++Census::sDestroyed; }
};

// An integer range with its text "%d", as the parameter layer's integer
// descriptors behave.
class RangeDescriptor : public ValueDescriptor {
public:
    RangeDescriptor(int minimum, int maximum) : mMinimum(minimum), mMaximum(maximum) {}

    int mMinimum;
    int mMaximum;
    bool mAllowUndo = true;
    bool mCanModulate = false;
    std::string mUnit;
    int mRejected = -1000000;  // a value IsValidValue refuses

    ParameterValue GetMinimumValue() const override { return ParameterValue(mMinimum); }
    ParameterValue GetMaximumValue() const override { return ParameterValue(mMaximum); }
    // Always leaves an integer behind. Any other type counts as 0 before the limits apply, so with
    // a range of 5 to 10 a text becomes 5.
    void ClipValue(ParameterValue& value) const override
    {
        const int v = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
        value.SetInt(std::min(std::max(v, mMinimum), mMaximum));
    }
    // Does not clip. With a maximum of 100, a value of 95 and two coarse steps give 115, and
    // limiting that is left to the caller.
    ParameterValue ApplyRelativeSteps(const ParameterValue& value, int steps, bool coarse) const override
    {
        return ParameterValue(value.GetAsInt() + steps * (coarse ? 10 : 1));
    }
    bool AllowUndo() const override { return mAllowUndo; }
    // Refuses exactly one value and does not look at the range, so a value outside the limits
    // counts as valid.
    bool IsValidValue(const ParameterValue& value) const override { return value.GetAsInt() != mRejected; }
    bool CanModulate() const override { return mCanModulate; }
    // Leaves reading the number to ParameterValue and then clips it, so the result lies within the
    // range whatever was typed.
    ParameterValue ConvertTextToValue(const std::string& text) const override
    {
        ParameterValue value(ParameterValue(text).GetAsInt());
        ClipValue(value);
        return value;
    }
    std::string ConvertValueToText(const ParameterValue& value) const override
    {
        return std::to_string(value.GetAsInt());
    }
    std::string GetUnitText() const override { return mUnit; }
    // The stored form is a float of a tenth of the value, so a test can tell from the number alone
    // whether a conversion took place.
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override
    {
        return ParameterValue(static_cast<float>(value.GetAsInt()) / 10.0f);
    }
    // The cast drops the fraction: 5.5 gives 55, and so would 5.57. Clipping follows, as stored
    // data may lie outside the present range.
    ParameterValue ConvertValueFromStorage(const ParameterValue& value) const override
    {
        ParameterValue result(static_cast<std::int32_t>(value.GetAsFloat() * 10.0f));
        ClipValue(result);
        return result;
    }
};

// Keeps any value and describes it with a RangeDescriptor (which clips to
// ints); texts are kept as they are when no descriptor is given.
class ValueObject : public ServerObject {
public:
    explicit ValueObject(const char* name, ValueDescriptor* descriptor = nullptr)
        : ServerObject(name), mDescriptor(descriptor)
    {
    }

    // Without a descriptor the object behaves like a plain ServerObject, including its dummy
    // descriptor.
    ValueDescriptor* GetParameterDescriptor() override
    {
        return mDescriptor ? mDescriptor : ServerObject::GetParameterDescriptor();
    }
    ParameterValue GetValue() override { return mValue; }
    // Takes the value as it comes, without clipping and without notifying anyone. The thread id
    // and the counter let a test check where and how often a change arrived. They are plain
    // members, so reading them from another thread needs synchronisation by the test.
    void ApplyValue(const ParameterValue& value) override
    {
        mValue = value;
        mAppliedOn = std::this_thread::get_id();
        ++mApplyCount;
    }
    bool IsValueUsedBySubrate() override { return mUsedBySubrate; }
    bool IsValueEditable() override { return mEditable; }
    void ValueSuggested(const ParameterValue& value) override { mSuggested.push_back(value); }
    // With the flag set, the object offers no undoable action, so a test can follow what callers
    // do with null.
    UndoableAction* CreateValueChangeAction(const ParameterValue& value) override
    {
        return mWithoutValueChangeAction ? nullptr : ServerObject::CreateValueChangeAction(value);
    }

    // Not owned. Null selects the base class behaviour.
    ValueDescriptor* mDescriptor;
    bool mWithoutValueChangeAction = false;
    ParameterValue mValue;
    bool mUsedBySubrate = false;
    bool mEditable = true;
    int mApplyCount = 0;
    std::thread::id mAppliedOn;
    std::vector<ParameterValue> mSuggested;
};

// Records every listener slot as a line of text, in call order. Several
// listeners may share one log.
class RecordingListener : public ObjectListener {
public:
    // Without a log the recorder writes to its own. mLog then points into the object itself, so a
    // recorder has to stay where it was built.
    explicit RecordingListener(std::vector<std::string>* log = nullptr, std::string tag = "")
        : mLog(log ? log : &mOwnLog), mTag(std::move(tag))
    {
    }

    std::vector<std::string>& Log() { return *mLog; }
    // Runs after the line has been logged and receives the event without tag or object name. It
    // may add or remove listeners, start another delivery or throw.
    std::function<void(const std::string& event)> mOnEvent;

    void ObjectDeleted(Object* o) override { Record("ObjectDeleted", o); }
    void ObjectEnablementChanged(Object* o) override { Record("ObjectEnablementChanged", o); }
    void ObjectRenamed(Object* o) override { Record("ObjectRenamed", o); }
    void ObjectValueAboutToChange(Object* o) override { Record("ObjectValueAboutToChange", o); }
    void ObjectValueChanged(Object* o) override { Record("ObjectValueChanged", o); }
    void ObjectValueDescriptorReassigned(Object* o) override { Record("ObjectValueDescriptorReassigned", o); }
    void ObjectInfoChanged(Object* o) override { Record("ObjectInfoChanged", o); }
    void ObjectDatabaseIdChanged(Object* o) override { Record("ObjectDatabaseIdChanged", o); }
    void ChildAboutToChange(Object* p, int index, Object* child) override
    {
        Record("ChildAboutToChange " + std::to_string(index) + " " + NameOf(child), p);
    }
    void ChildChanged(Object* p, int index, Object* child) override
    {
        Record("ChildChanged " + std::to_string(index) + " " + NameOf(child), p);
    }
    void ChildAdded(Object* p, int index, int count) override
    {
        Record("ChildAdded " + std::to_string(index) + " " + std::to_string(count), p);
    }
    void ChildRemoved(Object* p, int index, int count) override
    {
        Record("ChildRemoved " + std::to_string(index) + " " + std::to_string(count), p);
    }
    // Appends the positions in the order given, so {2, 0, 1} reads "ChildRearranged 2 0 1".
    void ChildRearranged(Object* p, const std::vector<int>& positions) override
    {
        std::string text("ChildRearranged");
        for (int position : positions) {
            text.push_back(' ');
            text.append(std::to_string(position));
        }
        Record(text, p);
    }

private:
    // Gives a missing object a readable name, so that a slot called with null can still be logged.
    static std::string NameOf(Object* object) { return object ? object->GetName() : "null"; }
    // With the tag "first", an event on Object becomes "first: ObjectValueChanged @Object";
    // without a tag the prefix is left out. Logging comes before the callback, so events set off
    // by the callback appear below their cause and the line remains if the callback throws.
    void Record(const std::string& event, Object* object)
    {
        std::string line = mTag.empty() ? "" : mTag + ": ";
        line += event + " @" + NameOf(object);
        mLog->push_back(line);
        if (mOnEvent)
            mOnEvent(event);
    }

    std::vector<std::string> mOwnLog;
    std::vector<std::string>* mLog;
    std::string mTag;
};

// Records the parent hooks.
class HookRecorder : public ServerObject {
public:
    explicit HookRecorder(const char* name, std::vector<std::string>* log = nullptr)
        : ServerObject(name), mLog(log ? log : &mOwnLog)
    {
    }

    std::vector<std::string>& Log() { return *mLog; }
    // Receives the value by reference and can alter what the caller goes on with.
    std::function<void(Object* child, ParameterValue& value)> mOnChildValueAboutToChange;

    // The text is written first, so the log shows the value as it was proposed, before the
    // callback may change it.
    void HandleChildValueAboutToChange(Object* child, ParameterValue& value) override
    {
        mLog->push_back(std::string("HandleChildValueAboutToChange ") + child->GetName() + " " + value.ToString());
        if (mOnChildValueAboutToChange)
            mOnChildValueAboutToChange(child, value);
    }
    // The change type is logged as its number, so expected lines depend on the numeric values of
    // the enumeration.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override
    {
        mLog->push_back(std::string("HandleChildValueChanged ") + child->GetName() + " " +
            std::to_string(static_cast<int>(changeType)));
    }
    void HandleChildrenAdded(int index, int count) override
    {
        mLog->push_back("HandleChildrenAdded " + std::to_string(index) + " " + std::to_string(count));
    }
    void HandleChildAboutToBeRemoved(int index, int count) override
    {
        mLog->push_back("HandleChildAboutToBeRemoved " + std::to_string(index) + " " + std::to_string(count));
    }
    void HandleChildrenRemoved(int index, int count) override
    {
        mLog->push_back("HandleChildrenRemoved " + std::to_string(index) + " " + std::to_string(count));
    }
    // Logs how many positions came, not which; a RecordingListener shows the order itself.
    void HandleChildrenRearranged(const std::vector<int>& positions) override
    {
        mLog->push_back("HandleChildrenRearranged " + std::to_string(positions.size()));
    }
    void ChildValueSuggested(Object* child, const ParameterValue& value) override
    {
        mLog->push_back(std::string("ChildValueSuggested ") + child->GetName() + " " + value.ToString());
    }
    // Notes the thread, so a test can compare it with its own or with that of a SubratePass.
    void ActivateChildObject(int index) override
    {
        mLog->push_back("ActivateChildObject " + std::to_string(index));
        mActivatedOn = std::this_thread::get_id();
    }

    std::thread::id mActivatedOn;

private:
    std::vector<std::string> mOwnLog;
    std::vector<std::string>* mLog;
};

// A stand-in performance: its own undo manager, an active flag and the
// direct-modification answer.
class FakePerformance : public HookRecorder {
public:
    using HookRecorder::HookRecorder;

    UndoManagerBase* GetUndoManager() override { return mUndoManager; }
    bool IsPerformanceActive() override { return mActive; }
    bool CanModifyDirectly() override { return mCanModifyDirectly; }

    // Not owned. While it is null, GetUndoManager returns null and does not fall back to the
    // default manager.
    UndoManagerBase* mUndoManager = nullptr;
    bool mActive = true;
    bool mCanModifyDirectly = true;
};

// Counts Perform calls and drops the actions unperformed.
class FakeUndoManager : public UndoManagerBase {
public:
    int mPerformCount = 0;

    void ClearUndoHistory() override {}
    // Takes over the action and must delete it, as nobody else will. Returning false reports that
    // nothing was performed, so a test sees that an action was handed in while the object keeps
    // its value.
    bool Perform(UndoableAction* action, const std::string&) override
    {
        ++mPerformCount;
        delete action;
        return false;
    }
    bool IsPerforming() override { return false; }
    void BeginNewTransaction(const std::string&) override {}
    bool CanUndo() override { return false; }
    std::string GetUndoName() override { return {}; }
    bool Undo() override { return false; }
    bool UndoCurrentTransactionOnly() override { return false; }
    bool CanRedo() override { return false; }
    std::string GetRedoName() override { return {}; }
    bool Redo() override { return false; }
    void ClearFutureTransactions() override {}
    bool IsDirty() override { return false; }
    void SetDirty() override {}
};

// Runs the sub-rate pass on a thread of its own while it lives.
class SubratePass {
public:
    explicit SubratePass(SubrateTransactionFifo& fifo) : mFifo(fifo)
    {
        // Bypassing is switched off before the thread starts and on again after it has ended, so
        // it is off whenever the thread drains the queue.
        mFifo.SetBypassed(false);
        mThread = std::thread([this] {
            while (!mStop.load()) {
                // Adds the number of transactions this pass has run. The counter is atomic because
                // the test reads it from its own thread.
                mRan += mFifo.RunQueuedTransactions();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    // The order is fixed: raise the flag, wait for the thread, then restore the bypass. Destroying
    // a thread that has not been joined would end the program. The wait lasts at most the current
    // pass and one short sleep.
    ~SubratePass()
    {
        mStop = true;
        mThread.join();
        mFifo.SetBypassed(true);
    }
    // Valid for the whole life of the object, as the thread is joined only in the destructor.
    std::thread::id GetId() const { return mThread.get_id(); }
    // Transactions run so far.
    std::size_t GetRunCount() const { return mRan.load(); }

private:
    // Held by reference, so the queue has to outlive the pass, whose destructor still uses it.
    SubrateTransactionFifo& mFifo;
    std::atomic<bool> mStop{false};
    std::atomic<std::size_t> mRan{0};
    std::thread mThread;
};

} // namespace Quorvane::Testing
