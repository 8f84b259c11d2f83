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
    bool called = false;
    run_file_jobs(0, 2, [](std::size_t) {}, [&](std::size_t) { called = true; });
    EXPECT_FALSE(called);
}

TEST(FileJobsTest, aFailingJobStopsTheRunAndItsErrorReachesTheCaller)
{
    std::atomic<int> worked{0};
    EXPECT_THROW(run_file_jobs(
                     1000, 2,
                     [&](std::size_t i) {
                         ++worked;
                         if (i == 3)
                             throw std::runtime_error("disk full");
                     },
                     [](std::size_t) {}),
                 std::runtime_error);
    EXPECT_LT(worked.load(), 1000);
}
