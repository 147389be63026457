#include "common/worker_jobs.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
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

void start_worker_job(std::function<void(const std::atomic<bool>& stop)> work) {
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
        std::lock_guard lock(r.mutex);
        --r.running;
        r.ended.notify_all();
    }).detach();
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
