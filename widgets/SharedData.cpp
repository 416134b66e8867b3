#include "SharedData.h"

#include <mutex>

std::shared_ptr<SharedData> SharedData::getSharedInstance()
{
    static std::mutex lock;
    static std::weak_ptr<SharedData> instance;

    std::lock_guard<std::mutex> guard (lock);
    auto shared = instance.lock();
    if (shared == nullptr)
    {
        shared = std::make_shared<SharedData>();
        instance = shared;
    }
    return shared;
}
