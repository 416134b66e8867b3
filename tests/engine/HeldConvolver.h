#pragma once

#include "engine/dsp/Convolver.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace convolver_test
{
/** A Convolver whose late work waits until it is let go: a worker starved of the processor.
    It starts held; hold() holds it again. */
class HeldConvolver : public marlo::Convolver
{
public:
    ~HeldConvolver() override
    {
        letGo();
        while (! isTailProcessingDone())
            std::this_thread::yield();
    }

    void letGo()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            held = false;
        }
        released.notify_all();
    }

    /** Holds the late work that the worker begins next, until letGo(). */
    void hold()
    {
        const std::lock_guard<std::mutex> guard (lock);
        held = true;
    }

    /** Late work handed over and not finished (held, or not even begun by the worker). */
    bool isBusy() const noexcept { return ! isTailProcessingDone(); }

protected:
    void doBackgroundProcessing() override
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            released.wait (guard, [this] { return ! held; });
        }
        Convolver::doBackgroundProcessing();
    }

private:
    std::mutex lock;
    std::condition_variable released;
    bool held = true;
};
} // namespace convolver_test
