/*
 * Starts detached POSIX threads. Each body is allocated on the heap and handed to ThreadMain,
 * which owns and frees it. The run flag keeps a second thread of the same kind from starting and
 * is cleared by the body's wrapper. Every body runs inside RunGuarded. Per-thread nice values are
 * set here too.
 */
#include "platform/Thread.h"

#include <climits>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

#ifdef VIREYA_SANITIZED
constexpr std::size_t stackFactor = 8;
#else
constexpr std::size_t stackFactor = 1;
#endif

void* ThreadMain(void* arg)
{
    // The unique_ptr takes over the function allocated in StartFlaggedThread, so it is freed when
    // the thread's body returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

std::size_t EffectiveStack(std::size_t requested)
{
    std::size_t size = requested * stackFactor;
    if (size < static_cast<std::size_t>(PTHREAD_STACK_MIN))
        size = PTHREAD_STACK_MIN;
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with a factor of 1, 4096-byte pages and 100000 bytes requested,
    // this gives 102400.
    return (size + page - 1) / page * page;
}

}  // namespace

bool StartFlaggedThread(std::atomic<bool>& runFlag, std::function<void()> body,
                        std::size_t stackSize)
{
    bool expected = false;
    // Only the caller that moves the flag from false to true goes on; a concurrent second call
    // gets false.
    if (!runFlag.compare_exchange_strong(expected, true))
        return false;
    // The flag is the body's last touch of its owner's memory.
    auto* arg = new std::function<void()>([&runFlag, body = std::move(body)] {
        RunGuarded(body);
        runFlag.store(false);
    });
    pthread_attr_t attr;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, EffectiveStack(stackSize));
        pthread_t thread;
        started = pthread_create(&thread, &attr, ThreadMain, arg) == 0;
        pthread_attr_destroy(&attr);
    }
    // The body never runs, so the allocation and the flag are undone here.
    if (!started) {
        delete arg;
        runFlag.store(false);
    }
    return started;
}

void RaiseThreadPriority(ThreadPriority priority)
{
    int nice = 0;
    switch (priority) {
    case ThreadPriority::Normal: nice = 0; break;
    case ThreadPriority::Highest: nice = -5; break;
    case ThreadPriority::TimeCritical: nice = -10; break;
    }
    // On Linux the nice value of a thread id applies to that thread alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

// std::exception keeps its what() text; anything else is reported by a fixed phrase.
std::optional<std::string> RunGuarded(const std::function<void()>& body)
{
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

}  // namespace platform
