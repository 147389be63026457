#include "common/worker_jobs.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>

namespace vantrel {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    std::atomic<bool> stop{false};
};

Registry& registry() {
    static Registry* r = new Registry; // outlives detached workers at exit
    return *r;
}

} // namespace

void keep_job_memory_returnable() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // Fixed values turn the thresholds' growth off; 4 MB keeps the system calls
        // for mid-sized buffers away.
        constexpr int LARGE_BYTES = 4 * 1024 * 1024;
        mallopt(M_MMAP_THRESHOLD, LARGE_BYTES);
        mallopt(M_TRIM_THRESHOLD, LARGE_BYTES);
    });
#endif
}

void start_worker_job(std::function<void(const std::atomic<bool>& stop)> work) {
    keep_job_memory_returnable();
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        ++r.running;
    }
    std::thread([&r, work = std::move(work)] {
        // Below the window's thread in priority, so the window answers at once
        // even when the worker keeps every core busy.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
        try {
            work(r.stop);
        } catch (const JobStopped&) {
        }
        {
            std::lock_guard lock(r.mutex);
            --r.running;
            r.ended.notify_all();
        }
        give_back_memory_after_job();
    }).detach();
}

void give_back_memory_after_job() {
#if defined(__GLIBC__)
    // The finish reaches the window through its event loop; its frees come first.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (running_worker_jobs() == 0)
        malloc_trim(0);
#endif
}

void check_stop(const std::atomic<bool>& stop) {
    if (stop.load())
        throw JobStopped{};
}

int running_worker_jobs() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

void stop_worker_jobs_and_wait() {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.stop = true;
    r.ended.wait(lock, [&r] { return r.running == 0; });
    r.stop = false;
}

} // namespace vantrel
