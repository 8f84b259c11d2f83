#pragma once
// Work over many files on several threads, with the results taken in file order.
#include <cstddef>
#include <functional>

namespace markora {

/// Runs `work(i)` for every i in [0, count) on `jobs` threads (at least one). On the calling
/// thread, `in_order(i)` is called for each i once its work is done and every earlier one has
/// been taken, so output stays in file order while later files are still being worked on; the
/// workers run at most a few files per thread ahead of the taking. `in_order` returning false
/// stops the run early, and run_file_jobs then returns false. `progress(done)` is called on the
/// calling thread now and then, and once at the end of a whole run. An exception thrown by
/// `work` or `in_order` stops the run and is thrown again here after every thread has ended.
bool run_file_jobs(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
    const std::function<bool(std::size_t)>& in_order, const std::function<void(std::size_t)>& progress = {});

/// The default number of jobs: the number of processor cores this process may run on.
int default_jobs();

} // namespace markora
