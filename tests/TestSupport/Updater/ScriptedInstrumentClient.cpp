/*
 * Plays back a scripted instrument for tests of the code that drives an instrument client. Each
 * Connect takes its result from the script and sets two states: identified, which decides whether
 * the product texts are given out, and connected, which most later requests answer with. Requests
 * leave a text in one shared call list that tests read back. One mutex guards script, calls and
 * listeners; it is not recursive, so it is released before a listener is told or another locking
 * method is called.
 */
#include "TestSupport/Updater/ScriptedInstrumentClient.h"

#include <algorithm>
#include <thread>

namespace Quorvane::TestSupport {

std::atomic<int>& ScriptedInstrumentClient::DestroyedCount()
{
    static std::atomic<int> count{0};
    return count;
}

ScriptedInstrumentClient::~ScriptedInstrumentClient()
{
    ++DestroyedCount();
}

void ScriptedInstrumentClient::SetScript(Script script)
{
    std::lock_guard lock(mMutex);
    // Replaces the script whole, including connect results and root misses already used up; the
    // connected and identified states stay as they were.
    mScript = std::move(script);
}

void ScriptedInstrumentClient::Record(std::string call)
{
    std::lock_guard lock(mMutex);
    mCalls.push_back(std::move(call));
}

std::vector<std::string> ScriptedInstrumentClient::GetCalls()
{
    std::lock_guard lock(mMutex);
    return mCalls;
}

int ScriptedInstrumentClient::CountCalls(const std::string& prefix)
{
    std::lock_guard lock(mMutex);
    // Matches from the start of the text: "Connect" counts "Connect host:port" but not
    // "RemoveConnectionListener", and an empty prefix counts every call.
    return static_cast<int>(std::count_if(mCalls.begin(), mCalls.end(),
                                          [&](const std::string& call) { return call.starts_with(prefix); }));
}

void ScriptedInstrumentClient::ClearCalls()
{
    std::lock_guard lock(mMutex);
    mCalls.clear();
}

std::size_t ScriptedInstrumentClient::CountListeners()
{
    std::lock_guard lock(mMutex);
    return mListeners.size();
}

std::int32_t ScriptedInstrumentClient::Connect(const std::string&, const std::string&, const std::string& host,
                                               unsigned port, const std::string&)
{
    std::int32_t result;
    std::chrono::milliseconds unanswered{0};
    {
        std::lock_guard lock(mMutex);
        mCalls.push_back("Connect " + host + ":" + std::to_string(port));
        // The list must hold at least one result. With {kNotIdentified, kConnected} the first
        // attempt gets kNotIdentified, the second and all later ones kConnected, as the last entry
        // is not popped.
        result = mScript.connectResults.front();
        if (mScript.connectResults.size() > 1)
            mScript.connectResults.pop_front();
        // A refused client or a wrong product has still met an instrument, so its name and version
        // can be read although the client is not connected.
        mIdentified = result == kConnected || result == kAddRefused || result == kWrongProduct;
        if (result == kNotIdentified)
            unanswered = mScript.unansweredConnectTime;
    }
    // A blocking call's own time, as the library's request waits it out.
    if (unanswered.count() > 0)
        std::this_thread::sleep_for(unanswered);
    mConnected.store(result == kConnected);
    return result;
}

// Works on a copy of the list with the mutex free, so a listener may remove itself from inside the
// call. One removed during the first round is still told in the second, so it must live until the
// teardown ends. ClientDisconnecting sees IsConnected true, ClientDisconnected sees it false.
void ScriptedInstrumentClient::TearDown()
{
    std::vector<ConnectionListener*> listeners;
    {
        std::lock_guard lock(mMutex);
        listeners = mListeners;
    }
    for (ConnectionListener* listener : listeners)
        listener->ClientDisconnecting(*this);
    mConnected.store(false);
    for (ConnectionListener* listener : listeners)
        listener->ClientDisconnected(*this);
}

void ScriptedInstrumentClient::Disconnect()
{
    // Recorded even when there is no connection; the listeners are then not told.
    Record("Disconnect");
    if (!mConnected.load())
        return;
    TearDown();
}

void ScriptedInstrumentClient::DropConnection()
{
    // The join means that the listeners have been told on return; one that waits for the calling
    // thread would block for good.
    std::thread([this] { TearDown(); }).join();
}

std::string ScriptedInstrumentClient::GetRejectionReason() const
{
    std::lock_guard lock(mMutex);
    return mScript.rejectionReason;
}

void ScriptedInstrumentClient::AddConnectionListener(ConnectionListener* listener)
{
    std::lock_guard lock(mMutex);
    // A listener added twice is kept once, so a teardown tells it once.
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}

void ScriptedInstrumentClient::RemoveConnectionListener(ConnectionListener* listener)
{
    std::lock_guard lock(mMutex);
    mCalls.push_back("RemoveConnectionListener");
    std::erase(mListeners, listener);
}

std::string ScriptedInstrumentClient::GetProductName() const
{
    std::lock_guard lock(mMutex);
    return mIdentified ? mScript.productName : "";
}

std::string ScriptedInstrumentClient::GetProductNameCode() const
{
    std::lock_guard lock(mMutex);
    return mIdentified ? mScript.productNameCode : "";
}

std::string ScriptedInstrumentClient::GetProductVersion() const
{
    std::lock_guard lock(mMutex);
    return mIdentified ? mScript.productVersion : "";
}

bool ScriptedInstrumentClient::HasRemoteObject(const std::string& path)
{
    Record("GetRemoteObject " + path);
    std::lock_guard lock(mMutex);
    // Only checks of "|" use up the misses: with rootMisses 2, two of them fail and the third gets
    // the real answer.
    if (path == "|" && mScript.rootMisses > 0) {
        --mScript.rootMisses;
        return false;
    }
    return mConnected.load() && mScript.hasRootObject;
}

bool ScriptedInstrumentClient::RecallDefaultSettings(const std::string& path)
{
    Record("RecallDefaultSettings " + path);
    return mConnected.load();
}

bool ScriptedInstrumentClient::WriteGlobalSettings()
{
    Record("WriteGlobalSettings");
    return mConnected.load();
}

void ScriptedInstrumentClient::SetDateTime()
{
    Record("SetDateTime");
}

void ScriptedInstrumentClient::PreventActivity(bool prevent, bool alsoStealVoices)
{
    Record(std::string("PreventActivity ") + (prevent ? "true" : "false") + " " + (alsoStealVoices ? "true" : "false"));
}

void ScriptedInstrumentClient::ShowPopupMessage(const std::string& text, std::int32_t timeMs)
{
    Record("ShowPopupMessage \"" + text + "\" " + std::to_string(timeMs));
}

} // namespace Quorvane::TestSupport
