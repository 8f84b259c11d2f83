#include "dataset/file_jobs.h"

#include <algorithm>
#include <atomic>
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
} // namespace

void run_file_jobs(std::size_t count,
                   int jobs,
                   const std::function<void(std::size_t)>& work,
                   const std::function<void(std::size_t)>& in_order,
                   const std::function<void(std::size_t)>& progress)
{
    const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1), std::max<std::size_t>(count, 1));
    std::vector<char> done(count, 0);
    std::size_t finished = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable changed;

    const auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || stop)
                break;
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                done[i] = 1;
                ++finished;
            }
            changed.notify_one();
        }
        changed.notify_one();
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    std::size_t taken = 0;
    std::size_t reported = 0;
    auto last_report = std::chrono::steady_clock::now();
    try {
        std::unique_lock<std::mutex> lock(mutex);
        while (taken < count && !stop) {
            changed.wait_for(lock, kProgressInterval, [&] { return stop || (taken < count && done[taken]); });
            while (taken < count && done[taken] && !stop) {
                lock.unlock();
                in_order(taken++);
                lock.lock();
            }
            const auto now = std::chrono::steady_clock::now();
            if (progress && finished != reported && now - last_report >= kProgressInterval) {
                reported = finished;
                last_report = now;
                lock.unlock();
                progress(reported);
                lock.lock();
            }
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
            failure = std::current_exception();
        stop = true;
    }
    for (std::thread& thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
    if (progress)
        progress(count);
}

int default_jobs()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? static_cast<int>(cores) : 1;
}

} // namespace markora
