#pragma once

#include <QString>

#include <atomic>
#include <functional>

namespace vantrel {

// The long conversions of Text to PDF and the Image Converter run on worker
// threads. When the window closes they are asked to stop and waited for, so that
// no output is left half written.

// A tab's refusal of a second conversion while its first one runs.
inline const QString CONVERSION_RUNNING_TEXT =
    QStringLiteral("A conversion is already running. Wait for it to finish.");

// Thrown by a job's progress report once a stop is asked for.
struct JobStopped {};

// Runs `work` on a new worker thread. `work` gets the stop flag to check (or to
// pass to `check_stop`) between steps.
void start_worker_job(std::function<void(const std::atomic<bool>& stop)> work);

// Throws JobStopped when a stop has been asked for.
void check_stop(const std::atomic<bool>& stop);

// The heap's setting for long work, counted: from the first job_memory_begins()
// until the matching last job_memory_ends(), freed memory stays in the process for
// speed; after it, large blocks and the free top go back to the system as they are
// freed, the calling thread's heap top at once. glibc would otherwise raise its
// thresholds after a large block is freed and never give back the free top of a
// worker thread's heap, not even to malloc_trim: a job's peak would stay.
// Called as a job starts (any thread) and by the end of the job's own thread.
void job_memory_begins();
void job_memory_ends();

// Called at the end of a worker, job_memory_ends() included: a moment later, once
// the window has let go of the job's results, the heap's free pages go back to the
// system, unless another job runs by then. A long job would otherwise leave its
// peak resident for good.
void give_back_memory_after_job();

// The number of jobs whose worker has not ended.
int running_worker_jobs();

// Asks every running job to stop and waits until all have ended; later jobs run
// normally again.
void stop_worker_jobs_and_wait();

} // namespace vantrel
