#pragma once
// A worker thread that runs one job at a time for the GUI thread. Jobs are handed over
// by value and get an id; the driver polls or waits for that id and takes the result.
// A job started while another still runs first aborts it and waits for it to end, so
// jobs never overlap, and a result nobody took in time is dropped by the next job.
// The abort flag is atomic and is the only thing the running job reads from outside.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace mk {

template <typename Job, typename Result>
class JobThread {
public:
    using Work = std::function<Result(Job&& job, const std::atomic<bool>& abort)>;

    explicit JobThread(Work work) : work_(std::move(work)), thread_([this] { Loop(); }) {}
    ~JobThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            abort_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    uint64_t StartJob(Job job) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (runningId_ || pendingId_) {
            abort_ = true;
            done_.wait(lock, [this] { return !runningId_ && !pendingId_; });
        }
        abort_ = false;
        job_ = std::move(job);
        pendingId_ = ++nextId_;
        const uint64_t id = pendingId_;
        lock.unlock();
        wake_.notify_one();
        return id;
    }
    void Abort() { abort_ = true; }
    bool Aborted() const { return abort_; }
    const std::atomic<bool>& AbortFlag() const { return abort_; }
    bool IsDone(uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return doneId_ == id;
    }
    bool WaitDone(uint64_t id, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, std::chrono::milliseconds(ms), [this, id] { return doneId_ == id; });
    }
    bool TakeResult(uint64_t id, Result* result) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (doneId_ != id) return false;
        if (result) *result = std::move(result_);
        result_ = Result();
        doneId_ = 0;
        return true;
    }

    // After an abort: waits up to budgetMs for the job to end, running pump between
    // short waits (so the window stays live); true with its result taken.
    bool TakeResultWithin(uint64_t id, Result* result, int64_t budgetMs, const std::function<void()>& pump) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, budgetMs));
        for (;;) {
            if (TakeResult(id, result)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            WaitDone(id, 5);
            if (pump) pump();
        }
    }

private:
    void Loop() {
        for (;;) {
            Job job;
            uint64_t id = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || pendingId_; });
                if (quit_) return;
                id = pendingId_;
                pendingId_ = 0;
                runningId_ = id;
                job = std::move(job_);
                job_ = Job();
            }
            Result result{};
            try {
                result = work_(std::move(job), abort_);
            } catch (...) {
                // A failing job ends with an empty result; the thread takes the next one.
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                runningId_ = 0;
                doneId_ = id;
                result_ = std::move(result);
            }
            done_.notify_all();
        }
    }

    Work work_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job job_{};
    uint64_t nextId_ = 0, pendingId_ = 0, runningId_ = 0, doneId_ = 0;
    Result result_{};
    std::atomic<bool> abort_{false};
    bool quit_ = false;
    std::thread thread_;  // last: starts once everything above is built
};

}  // namespace mk
