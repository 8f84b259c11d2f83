/*
 * Checks that run_file_jobs works on numbered files with several threads, yet hands them to a
 * taking step strictly in file order. The tests pass lambdas for work, taking and progress, and
 * repeat their runs with 1, 2 and 4 jobs. Work may overlap, so it writes to a slot of its own or
 * to an atomic, while taking updates plain variables and so must not overlap with itself. A throw
 * in the work or a false from the taking ends the run early.
 */
#include "dataset/file_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace markora;

TEST(FileJobsTest, resultsAreTakenInFileOrderWhateverOrderTheyFinishIn)
{
    for (int jobs : {1, 2, 4}) {
        SCOPED_TRACE(jobs);
        const std::size_t count = 40;
        // No square is -1, so a file taken before its work was done fails the comparison in the
        // taking step.
        std::vector<int> results(count, -1);
        std::vector<std::size_t> taken;
        std::size_t last_progress = 0;
        run_file_jobs(
            count, jobs,
            [&](std::size_t i) {
                // Early files take longest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((count - i) * 50));
                results[i] = static_cast<int>(i * i);
            },
            [&](std::size_t i) {
                EXPECT_EQ(results[i], static_cast<int>(i * i));
                taken.push_back(i);
                return true;
            },
            [&](std::size_t done) {
                EXPECT_GE(done, last_progress);
                last_progress = done;
            });
        ASSERT_EQ(taken.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(taken[i], i);
        EXPECT_EQ(last_progress, count);
    }
    // With no files the taking step must not run; it would set the flag.
    bool called = false;
    run_file_jobs(
        0, 2, [](std::size_t) {}, [&](std::size_t) { return called = true; });
    EXPECT_FALSE(called);
}

TEST(FileJobsTest, aFailingJobStopsTheRunAndItsErrorReachesTheCaller)
{
    for (int jobs : {1, 2, 4}) {
        SCOPED_TRACE(jobs);
        std::atomic<int> worked {0};
        std::size_t taken = 0;
        EXPECT_THROW(run_file_jobs(
                         1000, jobs,
                         [&](std::size_t i) {
                             // Counted before the throw, so file 3 is included. With 4 jobs the
                             // bound below is 3 + 1 + 16 + 4 = 24 of 1000 files.
                             ++worked;
                             if (i == 3)
                                 throw std::runtime_error("disk full");
                         },
                         [&](std::size_t) { return ++taken, true; }),
            std::runtime_error);
        // Work never runs more than a few files per thread ahead of the failed file.
        EXPECT_LE(worked.load(), 3 + 1 + 4 * jobs + jobs);
        // Only files 0, 1 and 2 come before the failed one.
        EXPECT_LE(taken, 3u);
    }
}

TEST(FileJobsTest, workWaitsForSlowTakingAndStopsWhenTakingSaysSo)
{
    for (int jobs : {1, 2, 4}) {
        SCOPED_TRACE(jobs);
        std::atomic<std::size_t> highest {0};
        std::size_t taken = 0;
        bool ahead_too_far = false;
        const bool finished = run_file_jobs(
            200, jobs,
            [&](std::size_t i) {
                std::size_t seen = highest.load();
                // Raises the maximum without a lock: a failed exchange reloads seen, and the loop
                // ends once i is no longer above it.
                while (i > seen && !highest.compare_exchange_weak(seen, i)) { }
            },
            [&](std::size_t i) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                // With 2 jobs, no file beyond 18 may have been started while file 10 is being
                // taken.
                ahead_too_far |= highest.load() > i + 4 * static_cast<std::size_t>(jobs);
                ++taken;
                // False at file 49 makes it the fiftieth and last one taken.
                return i < 49;
            });
        EXPECT_FALSE(finished);
        EXPECT_FALSE(ahead_too_far);
        EXPECT_EQ(taken, 50u);
    }
}
