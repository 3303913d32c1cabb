/*
 * Carries messages between the UART of the key scanner and one listener. A process-wide record,
 * guarded by one mutex, holds the listener and the open link. Open enters the link there and
 * starts a thread that reads bytes, lets a KeyScannerStreamParser assemble them and hands each
 * message to the listener with that mutex held. Requests go the other way, through the record to
 * the link's Write. The lock order is the record's mutex first, then mWriteMutex.
 */
#include "platform/Microcontroller/KeyScannerLink.h"

#include <cstdio>

namespace Quorvane {

namespace {

struct BoardState {
    // Recursive because a handler runs with it held and may call SetListener or send a request,
    // which locks it again on the same thread; a plain mutex would deadlock there.
    std::recursive_mutex mutex;
    zarnPiBoard::Listener* listener = nullptr;
    TovikPi::KeyScannerLink* link = nullptr;
};

BoardState& Board()
{
    // Never destroyed: the link thread may still look at it during exit.
    static BoardState* state = new BoardState;
    return *state;
}

bool SendToBoard(std::initializer_list<std::uint8_t> bytes)
{
    BoardState& board = Board();
    // Held across the write, so Close cannot unregister the link between the null check and its
    // use.
    std::lock_guard lock(board.mutex);
    if (board.link == nullptr)
        return false;
    const std::vector<std::uint8_t> data(bytes);
    return board.link->Write(data.data(), data.size());
}

} // namespace

namespace zarnPiBoard::messaging {

Listener* SetListener(Listener* listener)
{
    BoardState& board = Board();
    std::lock_guard lock(board.mutex);
    Listener* previous = board.listener;
    board.listener = listener;
    return previous;
}

Listener* GetListener()
{
    BoardState& board = Board();
    std::lock_guard lock(board.mutex);
    return board.listener;
}

bool SendKeyScannerProgramChange(int value)
{
    // The mask keeps the value a data byte: 200 goes out as 72, where the raw byte would read as a
    // new status.
    return SendToBoard({TovikPi::McuProtocol::kProgramChange, static_cast<std::uint8_t>(value & 0x7F)});
}

bool RequestDamperPedalDetect()
{
    return SendToBoard({TovikPi::McuProtocol::kDamperDetectRequest, 0x00});
}

} // namespace zarnPiBoard::messaging

namespace TovikPi {

using namespace McuProtocol;

KeyScannerLink::KeyScannerLink(ByteStream* uart)
    : Thread(kThreadName)
    , mUart(uart)
{
}

KeyScannerLink::~KeyScannerLink()
{
    Close();
}

bool KeyScannerLink::Open()
{
    if (mOpen)
        return true;
    if (mUart == nullptr) {
        std::fprintf(stderr, "ERROR: key-scanner link: no UART\n");
        return false;
    }
    if (!mUart->SetLineSettings(kUartBaud, ByteStream::Parity::kNone)) {
        std::fprintf(stderr, "ERROR: key-scanner link: cannot set the line\n");
        return false;
    }
    {
        // Registered before the thread starts, so a HandleLinkStarted handler can already send
        // requests; a failed start takes it back.
        BoardState& board = Board();
        std::lock_guard lock(board.mutex);
        board.link = this;
    }
    if (!Start(6, kPolicyOther, -1)) {
        BoardState& board = Board();
        std::lock_guard lock(board.mutex);
        board.link = nullptr;
        std::fprintf(stderr, "ERROR: key-scanner link: cannot start its thread\n");
        return false;
    }
    mOpen = true;
    return true;
}

void KeyScannerLink::Close()
{
    {
        // Unregistering comes first, so new requests fail at once. The lock ends before Stop,
        // because the thread needs this mutex to finish a dispatch and to report
        // HandleLinkStopped.
        BoardState& board = Board();
        std::lock_guard lock(board.mutex);
        if (board.link == this)
            board.link = nullptr;
    }
    Stop(kDefaultStopTimeoutMs);
    mOpen = false;
}

bool KeyScannerLink::Write(const std::uint8_t* bytes, std::size_t count)
{
    std::lock_guard lock(mWriteMutex);
    return mUart != nullptr && mUart->Write(bytes, count);
}

void KeyScannerLink::Run()
{
    {
        BoardState& board = Board();
        std::lock_guard lock(board.mutex);
        if (board.listener != nullptr)
            board.listener->HandleLinkStarted();
    }
    KeyScannerStreamParser parser(KeyScannerStreamParser::Direction::kFromKeyScanner);
    std::uint8_t buffer[256];
    std::vector<std::uint8_t> message;
    bool reported = false;
    while (!ShouldStop()) {
        const int got = mUart->Read(buffer, sizeof buffer, 20);
        if (got < 0) {
            if (!reported) {
                reported = true;
                std::fprintf(stderr, "ERROR: key-scanner link: the UART failed\n");
            }
            // Keeps a UART that fails repeatedly from spinning the loop, yet lets a stop request
            // through. The error is printed once per run.
            WaitForStopRequest(100);
            continue;
        }
        for (int i = 0; i < got; ++i) {
            if (parser.Feed(buffer[i], message))
                Dispatch(message);
        }
        // The parser belongs to this thread, so its count is published through an atomic. A new
        // run starts again from 0.
        mSkipped.store(parser.GetSkippedByteCount(), std::memory_order_relaxed);
    }
    BoardState& board = Board();
    std::lock_guard lock(board.mutex);
    if (board.listener != nullptr)
        board.listener->HandleLinkStopped();
}

void KeyScannerLink::Dispatch(const std::vector<std::uint8_t>& message)
{
    BoardState& board = Board();
    std::lock_guard lock(board.mutex);
    zarnPiBoard::Listener* listener = board.listener;
    if (listener == nullptr)
        return;
    // Indexing needs no size check: the parser delivers a message only with the full data length
    // of its status.
    switch (message[0]) {
    case kKeyOn:
    case kKeyOff:
        listener->HandleKey(MidiMessage(message[0], message[1], message[2]));
        return;
    case kDamperPosition:
        // Bytes 64 and 0 give 8192 / 16383, about 0.5; 127 and 127 give exactly 1.0.
        listener->HandleDamperPedal(static_cast<float>((message[1] << 7) | message[2]) / 16383.0f);
        return;
    case kDamperDetect:
        listener->HandleDamperPedalDetect(message[1] != 0, message[2] != 0 ? zarnPiBoard::PedalPolarity::kPositive
                                                                           : zarnPiBoard::PedalPolarity::kNegative);
        return;
    case kAftertouch:
        listener->HandleAftertouch(static_cast<float>(message[1]) / 127.0f);
        return;
    default:
        return;  // version replies arrive only during the start-up check
    }
}

} // namespace TovikPi
} // namespace Quorvane
