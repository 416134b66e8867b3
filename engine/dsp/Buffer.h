#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace marlo
{
/**
    A heap array that the convolvers own: resize() reallocates only when the length changes and
    always leaves the whole array zeroed. swapWith() exchanges the storage of two buffers, which
    the convolvers use to hand over a finished block without copying it.
*/
template <typename T>
class Buffer
{
public:
    Buffer() = default;
    explicit Buffer (std::size_t n) { resize (n); }
    virtual ~Buffer() = default;

    void resize (std::size_t n)
    {
        if (n != length)
        {
            storage.reset();
            length = 0;

            if (n > 0)
                storage.reset (new T[n]);

            length = n;
        }

        clear();
    }

    void clear() noexcept
    {
        if (length > 0)
            std::fill (storage.get(), storage.get() + length, T());
    }

    void swapWith (Buffer& other) noexcept
    {
        std::swap (storage, other.storage);
        std::swap (length, other.length);
    }

    T* data() noexcept { return storage.get(); }
    const T* data() const noexcept { return storage.get(); }
    std::size_t size() const noexcept { return length; }
    bool isEmpty() const noexcept { return length == 0; }

    T& operator[] (std::size_t i) noexcept { return storage[i]; }
    const T& operator[] (std::size_t i) const noexcept { return storage[i]; }

private:
    std::unique_ptr<T[]> storage;
    std::size_t length = 0;

    Buffer (const Buffer&) = delete;
    Buffer& operator= (const Buffer&) = delete;
};
} // namespace marlo
