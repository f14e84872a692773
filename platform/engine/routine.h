// Routines: C++20 coroutines hosted by a component.
//
//   Routine Blink(Lamp& lamp) {
//       for (;;) { lamp.Toggle(); co_await Wait(0.5); }
//   }
//   component.StartRoutine(Blink(lamp));
//
// A routine runs synchronously from StartRoutine to its first co_await. It is
// resumed in the routines phase of the frame (see world.h), never earlier than
// the frame after it suspended. It ends when it returns, when it is stopped,
// when its host component is destroyed, or when the host's object becomes
// inactive. Awaiting another routine resumes the awaiting one in the same
// phase in which the awaited one ends.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/object.h"

namespace platform {

class Component;
class World;
class Routine;

namespace detail {
struct RoutineState;
}

class Routine {
public:
    struct promise_type {
        detail::RoutineState* state = nullptr;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& other) noexcept : handle(other.handle) { other.handle = {}; }
    Routine& operator=(Routine&& other) noexcept;
    ~Routine();

    // Awaiting a routine object starts it on the awaiting routine's host and
    // waits for it to end.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Handle awaiting);
    void await_resume() const noexcept {}

private:
    friend class World;
    explicit Routine(Handle h) : handle(h) {}
    Handle Release() {
        Handle h = handle;
        handle = {};
        return h;
    }
    Handle handle;
};

// A handle to a started routine; empty once it has ended.
class RoutineHandle {
public:
    RoutineHandle() = default;
    bool IsRunning() const;
    // Awaitable: waits until the routine ends (at once if it already has).
    bool await_ready() const noexcept { return !IsRunning(); }
    bool await_suspend(Routine::Handle awaiting);
    void await_resume() const noexcept {}

private:
    friend class World;
    friend class Component;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineState> s) : state(std::move(s)) {}
    std::weak_ptr<detail::RoutineState> state;
};

// What a routine may co_await.
struct Wait {  // N seconds of game time (scaled)
    double seconds;
    explicit Wait(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitRealtime {  // N seconds of real time, unaffected by the time scale
    double seconds;
    explicit WaitRealtime(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
struct NextFrame {  // resumes in the next frame's routines phase
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitUntil {  // resumes in the first routines phase where the predicate holds
    std::function<bool()> predicate;
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

namespace detail {
struct RoutineState {
    enum class Kind { Ready, Frame, GameTime, RealTime, Predicate, Routine, Done };
    Routine::Handle handle;
    Ref<Component> host;
    World* world = nullptr;
    Kind wait = Kind::Ready;
    double until = 0;
    uint64_t suspendedFrame = 0;
    std::function<bool()> predicate;
    std::vector<std::weak_ptr<RoutineState>> waiters;
    bool running = false;
    bool stopRequested = false;
};
}  // namespace detail

}  // namespace platform
