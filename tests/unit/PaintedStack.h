#pragma once

// Measures how much stack a function takes: it runs on a thread whose stack is a block of our
// own, filled with a known byte beforehand; what the function wrote of it afterwards is what it
// used. For code that recurses (the framework's XML parser), so that a test can tell how deep
// it went without letting it overflow the stack of the test process.

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <pthread.h>

namespace testing_support
{
class PaintedStack
{
public:
    /** A stack of this many bytes (a multiple of the page size). */
    explicit PaintedStack (size_t bytes)
        : size (bytes), memory (static_cast<unsigned char*> (std::aligned_alloc (pageSize, bytes)))
    {
        if (memory != nullptr)
            paint (0, size);
    }

    /** Runs the function on a thread on this stack and returns the bytes of it that the thread
        wrote (the thread's own start-up and records included); 0 when no thread started. */
    size_t run (const std::function<void()>& function)
    {
        pthread_attr_t attributes;

        if (memory == nullptr || pthread_attr_init (&attributes) != 0)
            return 0;

        pthread_t thread;
        const bool started = pthread_attr_setstack (&attributes, memory.get(), size) == 0
                          && pthread_create (&thread, &attributes, &PaintedStack::start, const_cast<std::function<void()>*> (&function)) == 0;
        pthread_attr_destroy (&attributes);

        if (! started)
            return 0;

        pthread_join (thread, nullptr);

        // The stack grows down from the top of the block. Frames may leave stretches of it
        // unwritten (arrays that were never filled), so the used part ends only where a long
        // stretch of paint begins.
        constexpr size_t untouchedStretch = 256 * 1024;
        size_t lowest = size, stretch = 0;

        for (size_t i = size; i > 0 && stretch < untouchedStretch; --i)
        {
            if (memory[i - 1] != paintByte)
            {
                lowest = i - 1;
                stretch = 0;
            }
            else
            {
                ++stretch;
            }
        }

        paint (lowest, size);
        return size - lowest;
    }

    size_t bytes() const noexcept { return size; }

private:
    static constexpr unsigned char paintByte = 0xa5;
    static constexpr size_t pageSize = 4096;

    struct Free
    {
        void operator() (unsigned char* block) const noexcept { std::free (block); }
    };

    const size_t size;
    std::unique_ptr<unsigned char[], Free> memory;

    void paint (size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
            memory[i] = paintByte;
    }

    static void* start (void* function)
    {
        (*static_cast<std::function<void()>*> (function))();
        return nullptr;
    }
};
} // namespace testing_support
