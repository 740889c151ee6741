#include "core/StageThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int initialThreads() {
    const unsigned available = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(available), 1, 4);
}

// Made on first use, so that a setting made during static initialisation elsewhere is kept.
std::atomic<int>& threadSetting() {
    static std::atomic<int> threads{initialThreads()};
    return threads;
}

// Worker threads that wait for a generation of parts; started when first needed, and kept for
// the life of the process.
class StagePool {
public:
    ~StagePool() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    void run(int parts, void (*call)(void*, int, int), void* context) {
        while (static_cast<int>(workers.size()) < parts - 1) {
            // A new worker starts from the generation before this one (only this thread changes it),
            // so that it cannot miss the parts it is made for.
            const int part = static_cast<int>(workers.size()) + 1;
            const unsigned long long before = generation;
            workers.emplace_back([this, part, before] { serve(part, before); });
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            currentCall = call;
            currentContext = context;
            currentParts = parts;
            pending = parts - 1;
            generation++;
        }
        wake.notify_all();
        call(context, 0, parts);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
        currentCall = nullptr;
        currentContext = nullptr;
    }

private:
    void serve(int part, unsigned long long seen) {
        for (;;) {
            void (*call)(void*, int, int) = nullptr;
            void* context = nullptr;
            int parts = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
                if (part >= currentParts)
                    continue; // a generation with fewer parts than there are workers
                call = currentCall;
                context = currentContext;
                parts = currentParts;
            }
            call(context, part, parts);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                pending--;
            }
            done.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done;
    std::vector<std::thread> workers;
    void (*currentCall)(void*, int, int) = nullptr;
    void* currentContext = nullptr;
    int currentParts = 0;
    int pending = 0;
    unsigned long long generation = 0;
    bool stopping = false;
};

StagePool& pool() {
    static StagePool instance;
    return instance;
}

} // namespace

void setStageThreads(int threads) {
    threadSetting() = std::clamp(threads, 1, maximumStageThreads);
}

int stageThreads() {
    return threadSetting();
}

long long partBegin(long long count, int part, int parts) {
    return parts <= 0 ? 0 : count * part / parts;
}

void runStagePartsOf(void (*call)(void* context, int part, int parts), void* context) {
    const int parts = stageThreads();
    if (parts <= 1) {
        call(context, 0, 1);
        return;
    }
    pool().run(parts, call, context);
}
