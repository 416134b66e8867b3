#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace marlo
{
/**
    A heap array that the convolvers own: resize() reallocates only when the length changes and
    always leaves the whole array zeroed. swapWith() exchanges the storage of two buffers, which
    the convolvers use to hand over a finished block without copying it. The storage starts on a
    32-byte boundary, so that vector loads of whole AVX registers from its start never straddle
    a cache line.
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
            {
                T* p = static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t { alignment }));
                std::uninitialized_value_construct_n (p, n);
                storage = Storage (p, Release { n });
            }

            length = n;
            return; // value-constructed: already clear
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

    T& operator[] (std::size_t i) noexcept { return storage.get()[i]; }
    const T& operator[] (std::size_t i) const noexcept { return storage.get()[i]; }

    static constexpr std::size_t alignment = 32;

private:
    struct Release
    {
        std::size_t count = 0;

        void operator() (T* p) const noexcept
        {
            std::destroy_n (p, count);
            ::operator delete (p, std::align_val_t { alignment });
        }
    };

    using Storage = std::unique_ptr<T, Release>;

    Storage storage;
    std::size_t length = 0;

    Buffer (const Buffer&) = delete;
    Buffer& operator= (const Buffer&) = delete;
};
} // namespace marlo
