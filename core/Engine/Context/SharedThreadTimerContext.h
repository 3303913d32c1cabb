#pragma once

namespace Quorvane {

class Context;

// Gives the "SharedThreadTimer" thread an engine context: while an object of
// this class lives, the timer thread runs with `context` as its sContext and
// posts sub-rate tasks lock-free through a producer ring of its own.
//
// The engine context adds one as a component. Construction restarts the
// timer thread (waiting for a running callback) so that it runs with the
// context from then on. Destruction stops the timer thread, again waiting for
// a running callback, and removes the hooks, so that no callback runs with a
// context that is about to go; timers stay armed and the thread starts again,
// without a context, with the next Start. Neither may happen inside a timer
// callback, and only one may live at a time.
class SharedThreadTimerContext {
public:
    explicit SharedThreadTimerContext(Context& context);
    ~SharedThreadTimerContext();
    SharedThreadTimerContext(const SharedThreadTimerContext&) = delete;
    SharedThreadTimerContext& operator=(const SharedThreadTimerContext&) = delete;

private:
    Context& mContext;
};

} // namespace Quorvane
