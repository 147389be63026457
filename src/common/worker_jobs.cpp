#include "common/worker_jobs.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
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

#if defined(__GLIBC__)
namespace {

std::mutex heap_mutex;
int heap_users = 0;

} // namespace
#endif

void job_memory_begins() {
#if defined(__GLIBC__)
    std::lock_guard lock(heap_mutex);
    if (heap_users++ == 0) {
        // cairo's PDF writer allocates and frees a great deal per page: with low
        // thresholds that memory goes back and is asked for again at every turn
        // (a Text to PDF job in the window took half as long again at 4 MB).
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
    }
#endif
}

void job_memory_ends() {
#if defined(__GLIBC__)
    std::lock_guard lock(heap_mutex);
    if (heap_users == 0 || --heap_users > 0)
        return;
    // Fixed values also turn the thresholds' growth off; 4 MB keeps the system
    // calls for mid-sized buffers away.
    constexpr int LARGE_BYTES = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, LARGE_BYTES);
    mallopt(M_TRIM_THRESHOLD, LARGE_BYTES);
    // A block freed into the top of this thread's heap makes glibc trim that top to
    // the new threshold now: malloc_trim never shrinks a thread's heap top.
    // (Through a volatile pointer: the compiler drops an unused malloc/free pair.)
    void* volatile probe = std::malloc(LARGE_BYTES / 4);
    std::free(probe);
#endif
}

void start_worker_job(std::function<void(const std::atomic<bool>& stop)> work) {
    job_memory_begins();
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
    job_memory_ends();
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
