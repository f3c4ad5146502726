#pragma once
// One costly piece of work that many callers ask for at once, done by at
// most one of them at a time. A caller that comes while the work runs does
// not start another run beside it: it waits for the next run, which starts
// when the current one ends and is shared by every caller that came
// meanwhile. So each caller gets a result worked out wholly after its call
// began (as fresh as a run of its own), the work never runs twice at once,
// and however many callers wait, one run at a time serves them all. What the
// work throws reaches every caller that shares that run.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace tolvane {

template <typename T>
class SharedRun {
public:
    using Result = std::shared_ptr<const T>;

    // The result of a run that started after this call did: `work` run by
    // this caller, or the run another caller does for both.
    Result run(const std::function<T()>& work) {
        std::unique_lock lock(mutex_);
        if (next_) {
            // Not started yet, so it starts after this call came.
            ++next_->callers;
            auto shared = next_->result;
            lock.unlock();
            return shared.get();
        }
        auto mine = std::make_shared<Next>();
        mine->result = mine->promise.get_future().share();
        next_ = mine;
        idle_.wait(lock, [&] { return !running_; });
        next_ = nullptr;  // callers from now on wait for the run after this one
        running_ = true;
        lock.unlock();

        Result result;
        std::exception_ptr failure;
        try {
            result = std::make_shared<const T>(work());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            mine->promise.set_exception(failure);
        } else {
            mine->promise.set_value(result);
        }
        {
            std::lock_guard done(mutex_);
            running_ = false;
        }
        idle_.notify_all();
        if (failure) std::rethrow_exception(failure);
        return result;
    }

    // How many callers wait for the next run to start.
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return next_ ? next_->callers : 0;
    }

private:
    struct Next {
        std::promise<Result> promise;
        std::shared_future<Result> result;
        std::size_t callers = 1;
    };

    std::mutex mutex_;
    std::condition_variable idle_;
    bool running_ = false;
    std::shared_ptr<Next> next_;  // the run that waits to start, joined by the callers that come meanwhile
};

}  // namespace tolvane
