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
    return (size + page - 1) / page * page;
}

}  // namespace

bool StartThread(std::function<void()> body, std::size_t stackSize)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, EffectiveStack(stackSize));
    auto* arg = new std::function<void()>(std::move(body));
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, ThreadMain, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return false;
    }
    return true;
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

int RunExclusive(std::atomic<bool>& runFlag, const std::function<void()>& body)
{
    bool expected = false;
    if (!runFlag.compare_exchange_strong(expected, true))
        return 0;
    int result = 1;
    try {
        body();
    } catch (...) {
        result = 0;
    }
    runFlag.store(false);
    return result;
}

}  // namespace platform
