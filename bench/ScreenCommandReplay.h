#pragma once

// What the screen benchmarks share: the hardware screen recording the
// drawing calls it encodes, the replay of recorded calls through the same
// encoders (the draw layer, colour and font only on a change), and panel
// controllers that take every frame, so that the link queue is drained
// quickly outside the timed parts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/MicroControllers.h"
#include "platform/Microcontroller/PanelLink.h"
#include "platform/Microcontroller/ScreenCommands.h"
#include "platform/Microcontroller/SpiTransport.h"

namespace Quorvane::Benchmarks {

// One drawing call as the screen got it, for the replay.
struct RecordedCall {
    enum Kind {
        kLayer,
        kColour,
        kFont,
        kClear,
        kRect,
        kInvertRect,
        kText,
        kLine,
        kTextAt,
        kTextWithMark,
        kClip,
        kPixel,
        kInvertPixel,
        kEllipse,
        kBitmap,
        kEnvelope,
    };
    Kind kind = kClear;
    int a = 0;
    PanelRect rect;
    std::string text;
    int alignment = 0;
    bool clearFirst = false;
    bool inverted = false;
    bool clip = false;
    int values[8] = {};

    static RecordedCall Of(Kind kind, int a = 0, const PanelRect& rect = PanelRect())
    {
        RecordedCall call;
        call.kind = kind;
        call.a = a;
        call.rect = rect;
        return call;
    }
};

// The hardware screen, with every drawing call it encodes recorded while
// asked (the layer shows and windows, darkness and contrast are not
// drawing and are left out).
class RecordingHardwareScreen final : public PanelObjectScreenHardware<128, 64> {
public:
    using PanelObjectScreenHardware::PanelObjectScreenHardware;

    void SetDrawLayer(int layer) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kLayer, layer));
        PanelObjectScreenHardware::SetDrawLayer(layer);
    }
    void SetDrawColour(int colour) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kColour, colour));
        PanelObjectScreenHardware::SetDrawColour(colour);
    }
    void SetFont(int font) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kFont, font));
        PanelObjectScreenHardware::SetFont(font);
    }
    void ClearScreen() override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kClear));
        PanelObjectScreenHardware::ClearScreen();
    }
    void FillRect(const PanelRect& rect, int filled) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kRect, filled, rect));
        PanelObjectScreenHardware::FillRect(rect, filled);
    }
    void DrawRect(const PanelRect& rect, int filled) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kRect, filled, rect));
        PanelObjectScreenHardware::DrawRect(rect, filled);
    }
    void InvertRect(const PanelRect& rect, bool filled) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kInvertRect, filled ? 1 : 0, rect));
        PanelObjectScreenHardware::InvertRect(rect, filled);
    }
    void SetClipRect(const PanelRect& clip) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kClip, 0, clip));
        PanelObjectScreenHardware::SetClipRect(clip);
    }
    void DrawPixel(int x, int y) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kPixel, 0, PanelRect{x, y, 0, 0}));
        PanelObjectScreenHardware::DrawPixel(x, y);
    }
    void InvertPixel(int x, int y) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kInvertPixel, 0, PanelRect{x, y, 0, 0}));
        PanelObjectScreenHardware::InvertPixel(x, y);
    }
    void DrawEllipse(int x, int y, int width, int height) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kEllipse, 0, PanelRect{x, y, width, height}));
        PanelObjectScreenHardware::DrawEllipse(x, y, width, height);
    }
    void FillEllipse(int x, int y, int width, int height) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kEllipse, 1, PanelRect{x, y, width, height}));
        PanelObjectScreenHardware::FillEllipse(x, y, width, height);
    }
    void DrawBitmap(int index, int x, int y) override
    {
        if (recording)
            Record(RecordedCall::Of(RecordedCall::kBitmap, index, PanelRect{x, y, 0, 0}));
        PanelObjectScreenHardware::DrawBitmap(index, x, y);
    }
    void DrawEnvelope(const PanelRect& rect, const int (&values)[8], int extra) override
    {
        if (recording) {
            RecordedCall call = RecordedCall::Of(RecordedCall::kEnvelope, extra, rect);
            std::copy(std::begin(values), std::end(values), std::begin(call.values));
            Record(std::move(call));
        }
        PanelObjectScreenHardware::DrawEnvelope(rect, values, extra);
    }
    void DrawLine(int x1, int y1, int x2, int y2, int pattern) override
    {
        if (recording) {
            RecordedCall call = RecordedCall::Of(RecordedCall::kLine, pattern, PanelRect{x1, y1, x2, y2});
            Record(std::move(call));
        }
        PanelObjectScreenHardware::DrawLine(x1, y1, x2, y2, pattern);
    }
    void DrawTextAt(const std::string& text, int x, int y) override
    {
        if (recording) {
            RecordedCall call = RecordedCall::Of(RecordedCall::kTextAt, 0, PanelRect{x, y, 0, 0});
            call.text = text;
            Record(std::move(call));
        }
        PanelObjectScreenHardware::DrawTextAt(text, x, y);
    }
    void DrawTextWithMark(const std::string& text, int x, int y, int index, int mark) override
    {
        if (recording) {
            RecordedCall call = RecordedCall::Of(RecordedCall::kTextWithMark, mark, PanelRect{x, y, index, 0});
            call.text = text;
            Record(std::move(call));
        }
        PanelObjectScreenHardware::DrawTextWithMark(text, x, y, index, mark);
    }
    void DrawText(const std::string& text, const PanelRect& rect, int alignment, bool clearFirst, bool inverted,
                  bool clip) override
    {
        if (recording) {
            RecordedCall call = RecordedCall::Of(RecordedCall::kText, 0, rect);
            call.text = text;
            call.alignment = alignment;
            call.clearFirst = clearFirst;
            call.inverted = inverted;
            call.clip = clip;
            Record(std::move(call));
        }
        PanelObjectScreenHardware::DrawText(text, rect, alignment, clearFirst, inverted, clip);
    }

    std::vector<RecordedCall> calls;
    bool recording = false;

private:
    // Only while recording: the timed redraws build no calls.
    void Record(RecordedCall call) { calls.push_back(std::move(call)); }
};

// What the screen was last sent, as the hardware screen keeps it.
struct SentState {
    int layer = -1;
    int colour = -1;
    int font = -1;
};

// The screen commands of recorded calls through the same encoders; each
// command is handed to `send`.
template <class Send>
void Encode(const std::vector<RecordedCall>& calls, SentState& sent, Send&& send)
{
    namespace S = TovikPi::ScreenCommands;
    for (const RecordedCall& call : calls) {
        std::vector<std::uint8_t> bytes;
        const TovikPi::ScreenRect rect{call.rect.x, call.rect.y, call.rect.width, call.rect.height};
        switch (call.kind) {
        case RecordedCall::kLayer:
            if (call.a != sent.layer && S::AppendDrawLayer(bytes, call.a))
                sent.layer = call.a;
            break;
        case RecordedCall::kColour:
            if (call.a != sent.colour && S::AppendColour(bytes, call.a))
                sent.colour = call.a;
            break;
        case RecordedCall::kFont:
            if (call.a != sent.font && S::AppendFont(bytes, call.a))
                sent.font = call.a;
            break;
        case RecordedCall::kClear:
            S::AppendClear(bytes);
            break;
        case RecordedCall::kRect:
            S::AppendRectangle(bytes, rect, call.a != 0, false);
            break;
        case RecordedCall::kInvertRect:
            S::AppendRectangle(bytes, rect, call.a != 0, true);
            break;
        case RecordedCall::kClip:
            S::AppendClipRect(bytes, rect);
            break;
        case RecordedCall::kPixel:
            S::AppendPixel(bytes, call.rect.x, call.rect.y);
            break;
        case RecordedCall::kInvertPixel:
            S::AppendInvertPixel(bytes, call.rect.x, call.rect.y);
            break;
        case RecordedCall::kEllipse:
            S::AppendEllipse(bytes, rect, call.a != 0);
            break;
        case RecordedCall::kBitmap:
            S::AppendBitmap(bytes, call.a, call.rect.x, call.rect.y);
            break;
        case RecordedCall::kEnvelope:
            S::AppendEnvelope(bytes, rect, call.values, call.a);
            break;
        case RecordedCall::kText:
            S::AppendTextInRect(bytes, call.text, rect, call.alignment, call.clearFirst, call.inverted, call.clip);
            break;
        case RecordedCall::kLine:
            S::AppendLine(bytes, call.rect.x, call.rect.y, call.rect.width, call.rect.height, call.a);
            break;
        case RecordedCall::kTextAt:
            S::AppendText(bytes, call.rect.x, call.rect.y, call.text);
            break;
        case RecordedCall::kTextWithMark:
            S::AppendTextWithMark(bytes, call.text, call.rect.x, call.rect.y, call.rect.width, call.a);
            break;
        }
        if (!bytes.empty())
            send(bytes);
    }
}

// The counters of a timed redraw: the commands it queued, and the bytes and
// commands of one redraw after another (layer, colour and font already
// sent), with their time on the link at its frame rate.
inline void SetRedrawCounters(benchmark::State& state, std::uint64_t commands, const std::vector<RecordedCall>& calls)
{
    SentState sent;
    std::size_t bytes = 0;
    std::size_t replayed = 0;
    Encode(calls, sent, [](const std::vector<std::uint8_t>&) {});
    Encode(calls, sent, [&](const std::vector<std::uint8_t>& command) {
        bytes += command.size();
        ++replayed;
    });
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["replayed"] = static_cast<double>(replayed);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["link_ms"] = static_cast<double>(bytes) / TovikPi::McuProtocol::kSpiFrameBytes;
}

// Times the replay of `calls` through the same encoders into the link's
// queue, from the state the screen has after one redraw; `drain` empties the
// queue outside the timed part.
template <class Drain>
void TimeReplay(benchmark::State& state, const std::vector<RecordedCall>& calls, TovikPi::PanelLink& link, Drain&& drain)
{
    SentState sent;
    Encode(calls, sent, [](const std::vector<std::uint8_t>&) {});
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Encode(calls, sent,
               [&link](const std::vector<std::uint8_t>& bytes) { link.Send(TovikPi::McuProtocol::kDisplayMcu, bytes); });
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        drain();
    }
    state.counters["calls"] = static_cast<double>(calls.size());
}

// The same replay timed up to the moment its last command was queued (a
// clock read after each command, as the case it is the reference of reads
// it), each replay after `prepare`, which, like `drain`, runs outside the
// timed part, so that the replay starts from the state that case starts
// from. Counts the commands of a replay.
template <class Drain, class Prepare>
void TimeReplayToLastCommand(benchmark::State& state, const std::vector<RecordedCall>& calls, TovikPi::PanelLink& link,
                             Drain&& drain, Prepare&& prepare)
{
    SentState sent;
    Encode(calls, sent, [](const std::vector<std::uint8_t>&) {});
    std::uint64_t commands = 0;
    for (auto _ : state) {
        prepare();
        commands = 0;
        std::chrono::steady_clock::time_point last;
        const auto start = std::chrono::steady_clock::now();
        Encode(calls, sent, [&](const std::vector<std::uint8_t>& bytes) {
            link.Send(TovikPi::McuProtocol::kDisplayMcu, bytes);
            ++commands;
            last = std::chrono::steady_clock::now();
        });
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
        drain();
    }
    state.counters["calls"] = static_cast<double>(calls.size());
    state.counters["commands"] = static_cast<double>(commands);
}

// Panel controllers that take every frame and answer idle bytes.
class SinkTransport final : public TovikPi::SpiTransport {
public:
    bool Transfer(const std::uint8_t*, std::uint8_t* receive, std::size_t count) override
    {
        std::fill_n(receive, count, 0);
        return true;
    }
};

class SinkControllers final : public TovikPi::MicroControllers {
public:
    const char* GetKind() const override { return "emulated"; }
    TovikPi::SpiTransport* GetPanelTransport(int) override { return &mSink; }
    TovikPi::ByteStream* GetUart() override { return nullptr; }
    TovikPi::McuGpio* GetGpio() override { return nullptr; }
    const TovikPi::McuTiming& GetTiming() const override { return mTiming; }

private:
    SinkTransport mSink;
    TovikPi::McuTiming mTiming;
};

} // namespace Quorvane::Benchmarks
