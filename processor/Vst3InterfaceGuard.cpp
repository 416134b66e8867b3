#include "Vst3InterfaceGuard.h"

#include <atomic>

namespace marlo
{
namespace
{
std::atomic<Vst3InterfaceGuard::Query> registeredQuery { nullptr };
// What the framework's own default answers; anything but kResultOk (0) means "not here" to it.
constexpr std::int32_t noInterface = -1;
} // namespace

void Vst3InterfaceGuard::registerQuery (Query query) noexcept
{
    registeredQuery.store (query);
}

std::int32_t Vst3InterfaceGuard::query (juce::AudioProcessor& processor, const char* iid, void** obj)
{
    if (obj == nullptr)
        return noInterface;

    *obj = nullptr;

    if (auto* q = registeredQuery.load())
        return q (processor, *this, iid, obj);

    return noInterface;
}
} // namespace marlo
