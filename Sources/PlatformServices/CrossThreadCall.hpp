#pragma once

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define PLENWICK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLENWICK_THREAD_SANITIZER 1
#endif
#endif

#ifdef PLENWICK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace plenwick {

// A call that one thread builds and another runs, handed over through a queue of a library that
// ThreadSanitizer cannot see into: Qt's event queue, whose locks are bare futexes in a build
// without the sanitizer. The queue orders the two threads all the same; under ThreadSanitizer
// this call tells it so. It marks its own address as released once it sits where the queue keeps
// it (the last move) and again once it has run, and as acquired before it runs or is destroyed:
// what the building thread wrote before handing it over, the captures included, comes before the
// run, and the run comes before the destruction, which Qt leaves to whichever thread lets go of
// the call last. In any other build it is the function and nothing more.
template <typename Function>
class CrossThreadCall {
public:
    explicit CrossThreadCall(Function function) : m_function(std::move(function)) { released(); }
    CrossThreadCall(CrossThreadCall&& other) noexcept(
        std::is_nothrow_move_constructible_v<Function>)
        : m_function(std::move(other.m_function)) {
        released();
    }
    CrossThreadCall(const CrossThreadCall&) = delete;
    CrossThreadCall& operator=(const CrossThreadCall&) = delete;
    CrossThreadCall& operator=(CrossThreadCall&&) = delete;
    ~CrossThreadCall() { acquired(); }

    void operator()() {
        acquired();
        m_function();
        released();
    }

private:
    void released() {
#ifdef PLENWICK_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }
    void acquired() {
#ifdef PLENWICK_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
    }

    Function m_function;
};

} // namespace plenwick
