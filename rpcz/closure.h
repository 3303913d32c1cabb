#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace rpcz {

// A unit of work handed between threads of the layer. A closure made with
// delete-after-run deletes itself at the end of run, on the thread that ran
// it; a persistent one belongs to whoever holds it (the reactor, for
// example) and may run any number of times.
class closure {
public:
    virtual ~closure() = default;
    virtual void run() = 0;
};

namespace internal {

// Deletes a delete-after-run closure when its run ends, also when the work
// threw: the worker reports the exception and goes on, so nothing else
// would free it.
class run_end_deleter {
public:
    run_end_deleter(closure* c, bool delete_after_run) : closure_(delete_after_run ? c : nullptr) {}
    ~run_end_deleter() { delete closure_; }
    run_end_deleter(const run_end_deleter&) = delete;
    run_end_deleter& operator=(const run_end_deleter&) = delete;

private:
    closure* closure_;
};

// Calls a member function with one bound argument.
template <typename Class, typename Arg1>
class method_closure_1 : public closure {
public:
    using method_type = void (Class::*)(Arg1);

    method_closure_1(Class* object, method_type method, bool delete_after_run, Arg1 arg1)
        : object_(object), method_(method), delete_after_run_(delete_after_run), arg1_(std::move(arg1)) {}

    void run() override {
        const run_end_deleter deleter(this, delete_after_run_);
        (object_->*method_)(arg1_);
    }

private:
    Class* object_;
    method_type method_;
    bool delete_after_run_;
    Arg1 arg1_;
};

// Calls a member function with two bound arguments.
template <typename Class, typename Arg1, typename Arg2>
class method_closure_2 : public closure {
public:
    using method_type = void (Class::*)(Arg1, Arg2);

    method_closure_2(Class* object, method_type method, bool delete_after_run, Arg1 arg1, Arg2 arg2)
        : object_(object),
          method_(method),
          delete_after_run_(delete_after_run),
          arg1_(std::move(arg1)),
          arg2_(std::move(arg2)) {}

    void run() override {
        const run_end_deleter deleter(this, delete_after_run_);
        (object_->*method_)(arg1_, arg2_);
    }

private:
    Class* object_;
    method_type method_;
    bool delete_after_run_;
    Arg1 arg1_;
    Arg2 arg2_;
};

// Calls a plain function with its bound arguments (copies, held until the
// closure is deleted).
template <typename... Args>
class function_closure : public closure {
public:
    using function_type = void (*)(Args...);

    function_closure(function_type function, bool delete_after_run, Args... args)
        : function_(function), delete_after_run_(delete_after_run), args_(std::move(args)...) {}

    void run() override {
        const run_end_deleter deleter(this, delete_after_run_);
        std::apply(function_, args_);
    }

private:
    function_type function_;
    bool delete_after_run_;
    std::tuple<Args...> args_;
};

using function_closure_0 = function_closure<>;
template <typename A1>
using function_closure_1 = function_closure<A1>;
template <typename A1, typename A2>
using function_closure_2 = function_closure<A1, A2>;
template <typename A1, typename A2, typename A3>
using function_closure_3 = function_closure<A1, A2, A3>;
template <typename A1, typename A2, typename A3, typename A4>
using function_closure_4 = function_closure<A1, A2, A3, A4>;
template <typename A1, typename A2, typename A3, typename A4, typename A5>
using function_closure_5 = function_closure<A1, A2, A3, A4, A5>;

// Calls any function object.
class std_function_closure : public closure {
public:
    std_function_closure(std::function<void()> function, bool delete_after_run)
        : function_(std::move(function)), delete_after_run_(delete_after_run) {}

    void run() override {
        const run_end_deleter deleter(this, delete_after_run_);
        function_();
    }

private:
    std::function<void()> function_;
    bool delete_after_run_;
};

}  // namespace internal

// Closures that delete themselves after running once. The function forms
// take any number of bound arguments (the named kinds cover up to five).
template <typename... Params>
closure* new_callback(void (*function)(Params...), std::type_identity_t<Params>... args) {
    return new internal::function_closure<Params...>(function, true, std::move(args)...);
}

template <typename Class, typename Arg1>
closure* new_callback(Class* object, void (Class::*method)(Arg1), std::type_identity_t<Arg1> arg1) {
    return new internal::method_closure_1<Class, Arg1>(object, method, true, std::move(arg1));
}

template <typename Class, typename Arg1, typename Arg2>
closure* new_callback(Class* object, void (Class::*method)(Arg1, Arg2), std::type_identity_t<Arg1> arg1,
                      std::type_identity_t<Arg2> arg2) {
    return new internal::method_closure_2<Class, Arg1, Arg2>(object, method, true, std::move(arg1),
                                                             std::move(arg2));
}

inline closure* new_callback(std::function<void()> function) {
    return new internal::std_function_closure(std::move(function), true);
}

// Closures that stay after running; the caller deletes them.
template <typename... Params>
closure* new_permanent_callback(void (*function)(Params...), std::type_identity_t<Params>... args) {
    return new internal::function_closure<Params...>(function, false, std::move(args)...);
}

template <typename Class, typename Arg1>
closure* new_permanent_callback(Class* object, void (Class::*method)(Arg1), std::type_identity_t<Arg1> arg1) {
    return new internal::method_closure_1<Class, Arg1>(object, method, false, std::move(arg1));
}

template <typename Class, typename Arg1, typename Arg2>
closure* new_permanent_callback(Class* object, void (Class::*method)(Arg1, Arg2),
                                std::type_identity_t<Arg1> arg1, std::type_identity_t<Arg2> arg2) {
    return new internal::method_closure_2<Class, Arg1, Arg2>(object, method, false, std::move(arg1),
                                                             std::move(arg2));
}

inline closure* new_permanent_callback(std::function<void()> function) {
    return new internal::std_function_closure(std::move(function), false);
}

}  // namespace rpcz
