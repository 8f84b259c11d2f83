/*
 * Spreads work on numbered files over a pool of threads while the calling thread takes the results
 * in file order. The workers and the taking thread meet at a JobBoard: workers claim the next
 * index and mark it done, the taker waits for index i, hands it to `in_order` and moves the window
 * on. A failure or an early end sets `stop`, which wakes all waiting threads so that they can be
 * joined before an exception is thrown again. With a single thread no pool is made and both
 * callbacks alternate on the caller's thread.
 */
#include "dataset/file_jobs.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace markora {

namespace {
// Often enough for a progress line to look alive, seldom enough to cost nothing.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How far the workers may run ahead of the files already taken: keeps memory bounded when
// taking is slower than working, and keeps a failure from being followed by a flood of work.
constexpr std::size_t kLookAheadPerThread = 4;

// Passes a count on only if it changed and the interval has gone by since the last call, or since
// construction, so a very short run reports nothing through it. It keeps a reference to the
// callback, which must outlive it.
class ProgressThrottle
{
public:
    explicit ProgressThrottle(const std::function<void(std::size_t)>& progress)
        : _progress(progress)
    {
    }
    void offer(std::size_t done)
    {
        const auto now = std::chrono::steady_clock::now();
        if (_progress && done != _reported && now - _last >= kProgressInterval) {
            _reported = done;
            _last = now;
            _progress(done);
        }
    }

private:
    const std::function<void(std::size_t)>& _progress;
    std::size_t _reported = 0;
    std::chrono::steady_clock::time_point _last = std::chrono::steady_clock::now();
};

bool run_on_this_thread(std::size_t count, const std::function<void(std::size_t)>& work,
    const std::function<bool(std::size_t)>& in_order, ProgressThrottle& throttle)
{
    for (std::size_t i = 0; i < count; ++i) {
        work(i);
        if (!in_order(i))
            return false;
        throttle.offer(i + 1);
    }
    return true;
}

// State shared by the workers and the taking thread; every field is guarded by `mutex`.
struct JobBoard
{
    explicit JobBoard(std::size_t count, std::size_t window)
        : done(count, 0)
        , window(window)
    {
    }
    std::vector<char> done;
    const std::size_t window;
    std::size_t next = 0; // the next file to work on
    std::size_t taken = 0; // files below this one have been taken
    bool stop = false;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable changed;

    // Keeps the first exception only; later ones from other threads are discarded. `stop` is set
    // under the mutex so that a thread between testing its condition and going to sleep cannot
    // miss it.
    void fail(std::exception_ptr error)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure)
                failure = std::move(error);
            stop = true;
        }
        changed.notify_all();
    }
    void halt()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
    }
};

void work_from_board(JobBoard& board, const std::function<void(std::size_t)>& work)
{
    for (;;) {
        std::size_t i;
        {
            std::unique_lock<std::mutex> lock(board.mutex);
            // With 4 threads the window is 16: files 0 to 15 may start at once, and file 16 waits
            // until file 0 has been taken.
            board.changed.wait(lock, [&] {
                return board.stop || board.next >= board.done.size() || board.next < board.taken + board.window;
            });
            if (board.stop || board.next >= board.done.size())
                return;
            i = board.next++;
        }
        try {
            work(i);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is stored for
            // the calling thread instead.
            board.fail(std::current_exception());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(board.mutex);
            board.done[i] = 1;
        }
        board.changed.notify_all();
    }
}

bool take_from_board(JobBoard& board, const std::function<bool(std::size_t)>& in_order, ProgressThrottle& throttle)
{
    const std::size_t count = board.done.size();
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> lock(board.mutex);
            board.changed.wait(lock, [&] { return board.done[i] || board.stop; });
            // Here `stop` can only come from a failed worker, so the value returned does not
            // matter: run_file_jobs throws the stored exception before it looks at the result.
            if (board.stop)
                return true;
        }
        // Called without the lock, so workers go on claiming and finishing files during a slow
        // write.
        const bool more = in_order(i);
        {
            std::lock_guard<std::mutex> lock(board.mutex);
            board.taken = i + 1;
        }
        board.changed.notify_all();
        if (!more)
            return false;
        throttle.offer(i + 1);
    }
    return true;
}
} // namespace

bool run_file_jobs(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
    const std::function<bool(std::size_t)>& in_order, const std::function<void(std::size_t)>& progress)
{
    ProgressThrottle throttle(progress);
    // No more threads than files, and at least one: 8 jobs for 3 files give 3 threads, while 0
    // jobs or 0 files give 1.
    const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1), std::max<std::size_t>(count, 1));
    if (threads == 1) {
        if (!run_on_this_thread(count, work, in_order, throttle))
            return false;
        if (progress)
            progress(count);
        return true;
    }
    JobBoard board(count, threads * kLookAheadPerThread);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&] { work_from_board(board, work); });
    bool finished = false;
    try {
        finished = take_from_board(board, in_order, throttle);
    } catch (...) {
        board.fail(std::current_exception());
    }
    // Has to come before the joins: after an early end, workers may still be waiting for a window
    // that will no longer move.
    board.halt();
    for (std::thread& thread : pool)
        thread.join();
    if (board.failure)
        std::rethrow_exception(board.failure);
    if (finished && progress)
        progress(count);
    return finished;
}

int default_jobs()
{
    // The cores this process may run on (taskset, a container's CPU set), not all the machine has.
    cpu_set_t allowed;
    // If the call fails, the count of the whole machine is used; hardware_concurrency may return 0
    // when it does not know, hence the final 1.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? static_cast<int>(cores) : 1;
}

} // namespace markora
