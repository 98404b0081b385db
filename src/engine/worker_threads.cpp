/*
 * Spreads one job over a pool of waiting threads and blocks the caller until the last part is
 * done. A job is published under the mutex together with a raised generation number; a worker that
 * sees a new number runs the part of its own index outside the lock, then counts pending_ down,
 * and zero wakes the caller. The pool grows to the largest job so far and is joined when the
 * static object is destroyed.
 */
#include "engine/worker_threads.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class WorkerThreads {
public:
    ~WorkerThreads()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void run(int parts, const std::function<void(int)>& part)
    {
        // Part 0 stays with the caller, so 4 parts need workers 1 to 3.
        while (int(threads_.size()) < parts - 1) {
            const int index = int(threads_.size()) + 1;
            threads_.emplace_back([this, index] { work(index); });
        }
        {
            std::lock_guard lock(mutex_);
            part_ = &part;
            parts_ = parts;
            pending_ = parts - 1;
            ++generation_;
        }
        wake_.notify_all();
        part(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        part_ = nullptr;
    }

private:
    void work(int index)
    {
        unsigned seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            // A new thread may wake for the previous job, since its seen starts at 0; its index is
            // then past that job's parts_.
            if (index >= parts_)
                continue;
            const std::function<void(int)>* part = part_;
            lock.unlock();
            (*part)(index);
            lock.lock();
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* part_ = nullptr;
    int parts_ = 0;
    int pending_ = 0;
    unsigned generation_ = 0;
    bool stopping_ = false;
};

} // namespace

void runParts(int parts, const std::function<void(int part)>& part)
{
    if (parts <= 1) {
        part(0);
        return;
    }
    static WorkerThreads threads;
    threads.run(parts, part);
}

int machineThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}
