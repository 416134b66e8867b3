#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <mutex>

namespace marlo
{
/**
    Where the VST3 plug-in puts a guard in front of the framework's VST3 wrapper.

    The wrapper asks the processor first, through VST3ClientExtensions::queryIAudioProcessor,
    whenever a host asks its component for an interface. For the component's own interfaces
    (IComponent, IAudioProcessor and their bases) the VST3 module answers with a small object of
    its own that passes every call on to the wrapper, except two that the wrapper would take
    unchecked:
    - a state whose compatibility records or private data hold sizes that the wrapper would
      follow out of the state (see Vst3StateCheck) is refused, so the host keeps its session and
      the instrument its sound;
    - a block longer than the maximum the host set up (which would overrun the wrapper's channel
      scratch) first makes the wrapper set up for that length; the processor renders it in
      prepared-size chunks as it does in every format.
    The wrapper's class identifiers, and so the plug-in's identity for hosts, stay as they are.

    Only the VST3 module registers the guard (its code needs the VST3 SDK and the wrapper); in
    every other deliverable query answers "no interface" and the framework answers alone.
*/
class Vst3InterfaceGuard
{
public:
    /** Answers a query for one of the guarded interfaces (see above) with the guard, made for
        this processor when it has none alive; -1 (no interface) otherwise or when the wrapper's
        component cannot be found. */
    using Query = std::int32_t (*) (juce::AudioProcessor& processor, Vst3InterfaceGuard& slot, const char* iid, void** obj);

    /** Called once by the VST3 module as it loads. */
    static void registerQuery (Query query) noexcept;

    /** What the processor's queryIAudioProcessor returns. */
    std::int32_t query (juce::AudioProcessor& processor, const char* iid, void** obj);

    //==============================================================================================
    // The guard alive for this processor, kept by the VST3 module under the mutex. The guard
    // clears it as it goes; it never owns the guard.
    std::mutex mutex;
    void* current = nullptr;
};
} // namespace marlo
