// Built into the VST3 plug-in only: the guard that Vst3InterfaceGuard describes.

#include <JuceHeader.h>

#include "processor/Vst3InterfaceGuard.h"
#include "processor/Vst3StateCheck.h"

// The SDK headers are included with these warnings silenced so their interface classes build under
// the project's warning flags.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wunused-parameter", "-Wshadow", "-Wextra-semi")
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <cstring>
#include <mutex>

namespace marlo
{
namespace
{
using namespace Steinberg;

// This compares two 16-byte interface identifiers by value.
bool isIid (const TUID iid, const TUID other) noexcept { return FUnknownPrivate::iidEqual (iid, other); }

/** The reference count of an object made here, which deletes it when the last one goes. */
template <typename Owner>
class ReferenceCount
{
public:
    uint32 add() noexcept { return ++count; }

    // The owner is deleted when the count reaches zero, so each owner must have been made with
    // new.
    uint32 remove (Owner* owner) noexcept
    {
        const auto left = --count;
        if (left == 0)
            delete owner;
        return left;
    }

    /** Takes a reference unless the owner is already on its way out. */
    bool tryAdd() noexcept
    {
        // On failure, compare_exchange_weak reloads current. The loop never raises a count that
        // has already reached zero, so a dying object is never revived.
        auto current = count.load();
        while (current != 0)
            if (count.compare_exchange_weak (current, current + 1))
                return true;
        return false;
    }

private:
    // The count starts at 1: the reference held by whoever called new.
    std::atomic<uint32> count { 1 };
};

//==================================================================================================
/** A state held in memory, handed to the wrapper in place of the host's stream. */
class StateStream final : public IBStream, public ISizeableStream
{
public:
    // The stream owns its bytes and is read-only. Its reads and seeks stay within those bytes.
    explicit StateStream (juce::MemoryBlock bytes) : data (std::move (bytes)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // A known interface is returned with a reference added for the caller. Any other interface
        // gets a null pointer and kNoInterface.
        if (isIid (iid, FUnknown_iid) || isIid (iid, IBStream_iid))
            *obj = static_cast<IBStream*> (this);
        else if (isIid (iid, ISizeableStream_iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }

        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override  { return references.add(); }
    uint32 PLUGIN_API release() override { return references.remove (this); }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // The count is clamped to what is left and negative requests become 0. For example, with
        // size 100, position 90 and a request for 64, n is 10.
        const auto n = (int32) juce::jlimit ((int64) 0, size() - position, (int64) juce::jmax (0, numBytes));

        if (n > 0)
            std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, (size_t) n);

        // Reading at the end still returns kResultOk with 0 bytes read. Readers have to treat that
        // as the end of the stream.
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return kNotImplemented;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // An unknown mode seeks from the start. The result is clamped, so on 100 bytes, seek(-5,
        // end) gives 95 and seek(500, set) gives 100.
        const auto base = mode == kIBSeekCur ? position : (mode == kIBSeekEnd ? size() : 0);
        position = juce::jlimit ((int64) 0, size(), base + pos);
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& streamSize) override
    {
        streamSize = size();
        return kResultTrue;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

private:
    int64 size() const noexcept { return (int64) data.getSize(); }

    juce::MemoryBlock data;
    int64 position = 0;
    ReferenceCount<StateStream> references;
};

/** The whole of a host's stream, from its start; false when it cannot be read or is larger
    than a state is ever taken. */
bool readWholeStream (IBStream& stream, juce::MemoryBlock& bytes)
{
    // The stream is rewound first, so a stream the host has already partly read is still taken
    // whole. A failed seek means it cannot be read.
    if (stream.seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
        return false;

    // The stream is read in 64 KiB pieces.
    constexpr int32 pieceSize = 65536;
    juce::HeapBlock<char> piece (pieceSize);

    for (;;)
    {
        int32 bytesRead = 0;
        const auto status = stream.read (piece, pieceSize, &bytesRead);

        // Zero bytes ends the loop whatever status came with them.
        if (bytesRead <= 0)
            break;

        // The count is clamped in case a stream reports more bytes than were asked for.
        bytes.append (piece, (size_t) juce::jmin (bytesRead, pieceSize));

        // The limit is checked after each piece, so at most one piece beyond maxStateBytes is ever
        // held.
        if (bytes.getSize() > Vst3StateCheck::maxStateBytes)
            return false;

        // A piece that arrives with a status other than kResultOk is kept, but the loop then
        // stops.
        if (status != kResultOk)
            break;
    }

    // An empty stream gives true with no bytes, and isSafeForWrapper accepts zero bytes.
    return true;
}

//==================================================================================================
/** The face of the wrapper's component that hosts see as its IComponent and IAudioProcessor.
    It holds a reference to the component for as long as it lives. */
class GuardedComponent final : public Vst::IComponent, public Vst::IAudioProcessor
{
public:
    /** The longest block that the wrapper is set up for when a host sends more than it said. */
    static constexpr int32 largestBlock = 1 << 20;

    // Both references come from the same play-head object, so one reference to the component keeps
    // both alive. That reference is released last, in the destructor.
    GuardedComponent (juce::AudioProcessor& p, Vst3InterfaceGuard& s, Vst::IComponent& c, Vst::IAudioProcessor& a)
        : processor (p), slot (s), component (c), audio (a)
    {
        component.addRef();
    }

    ~GuardedComponent()
    {
        {
            // The slot is cleared only if it still names this guard, because a newer guard may
            // already have replaced one that was on its way out.
            const std::lock_guard<std::mutex> lock (slot.mutex);
            if (slot.current == this)
                slot.current = nullptr;
        }

        // This may delete the component, the processor and the slot with it: last.
        component.release();
    }

    /** Takes a reference unless the guard is already on its way out. */
    bool tryAddRef() noexcept { return references.tryAdd(); }

    //==============================================================================================
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The guard answers its own interfaces itself, with a reference for the caller. Every
        // other query goes to the wrapper's component, which adds its own reference.
        if (obj == nullptr)
            return kInvalidArgument;

        if (isIid (iid, FUnknown_iid) || isIid (iid, IPluginBase_iid) || isIid (iid, Vst::IComponent_iid))
            *obj = static_cast<Vst::IComponent*> (this);
        else if (isIid (iid, Vst::IAudioProcessor_iid))
            *obj = static_cast<Vst::IAudioProcessor*> (this);
        else
            return component.queryInterface (iid, obj);

        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override  { return references.add(); }
    uint32 PLUGIN_API release() override { return references.remove (this); }

    //==============================================================================================
    tresult PLUGIN_API initialize (FUnknown* context) override { return component.initialize (context); }
    tresult PLUGIN_API terminate() override                    { return component.terminate(); }

    tresult PLUGIN_API getControllerClassId (TUID classId) override  { return component.getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override           { return component.setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return component.getBusCount (type, dir); }

    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component.getBusInfo (type, dir, index, bus);
    }

    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return component.getRoutingInfo (inInfo, outInfo);
    }

    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component.activateBus (type, dir, index, state);
    }

    tresult PLUGIN_API setActive (TBool state) override { return component.setActive (state); }
    // Only setState is checked. Getting the state and all the other calls pass straight through to
    // the wrapper.
    tresult PLUGIN_API getState (IBStream* state) override { return component.getState (state); }

    /** The state reaches the wrapper only when it can read it without leaving it. */
    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;

        juce::MemoryBlock bytes;

        // The whole state is read into memory and checked before the wrapper sees any of it. A
        // refused state leaves the wrapper's current state untouched.
        if (! readWholeStream (*state, bytes) || ! Vst3StateCheck::isSafeForWrapper (bytes.getData(), bytes.getSize()))
            return kResultFalse;

        // The wrapper gets a copy that holds exactly the checked bytes, not the host's stream.
        // Releasing drops this function's reference, and the wrapper may hold its own.
        auto* copy = new StateStream (std::move (bytes));
        const auto result = component.setState (copy);
        copy->release();
        return result;
    }

    //==============================================================================================
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                           Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return audio.setBusArrangements (inputs, numIns, outputs, numOuts);
    }

    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return audio.getBusArrangement (dir, index, arr);
    }

    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override { return audio.canProcessSampleSize (symbolicSampleSize); }
    uint32 PLUGIN_API getLatencySamples() override                           { return audio.getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override   { return audio.setupProcessing (setup); }
    tresult PLUGIN_API setProcessing (TBool state) override                  { return audio.setProcessing (state); }
    uint32 PLUGIN_API getTailSamples() override                              { return audio.getTailSamples(); }

    /** The wrapper sizes its channel scratch for the maximum block of the host's set-up and
        writes a whole block into it: a longer block first sets the wrapper up for its length
        (an allocation, on the host's audio thread, but only for a host that broke its own
        limit). */
    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        if (data.numSamples < 0)
            return kInvalidArgument;

        // getBlockSize is the maximum the processor was prepared for, so only a longer block
        // triggers a new set-up.
        if (data.numSamples > processor.getBlockSize() && ! setUpFor (data.numSamples))
        {
            // When set-up fails, outputs are zeroed so the host receives silence rather than
            // whatever its buffers held.
            silenceOutputs (data);
            return kResultFalse;
        }

        return audio.process (data);
    }

private:
    bool setUpFor (int32 numSamples)
    {
        // Blocks longer than 1,048,576 samples are refused, not set up for.
        if (numSamples > largestBlock)
            return false;

        Vst::ProcessSetup setup {};
        setup.processMode = processor.isNonRealtime() ? Vst::kOffline : Vst::kRealtime;
        setup.symbolicSampleSize = processor.isUsingDoublePrecision() ? Vst::kSample64 : Vst::kSample32;
        // The length is rounded up to a power of two, so 1500 becomes 2048 and a slightly longer
        // block soon after needs no new set-up.
        setup.maxSamplesPerBlock = juce::nextPowerOfTwo (numSamples);
        // If no rate has been set, 44100 Hz is used.
        setup.sampleRate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 44100.0;
        // Set-up succeeds only if the wrapper accepts it and the processor's prepared size now
        // covers the block.
        return audio.setupProcessing (setup) == kResultTrue && processor.getBlockSize() >= numSamples;
    }

    static void silenceOutputs (Vst::ProcessData& data)
    {
        if (data.outputs == nullptr)
            return;

        for (int32 bus = 0; bus < data.numOutputs; ++bus)
        {
            auto& buffers = data.outputs[bus];

            for (int32 channel = 0; channel < buffers.numChannels; ++channel)
            {
                // The buffer set is chosen by the block's sample size. Missing buffer arrays and
                // null channels are skipped.
                if (data.symbolicSampleSize == Vst::kSample64)
                {
                    if (buffers.channelBuffers64 != nullptr && buffers.channelBuffers64[channel] != nullptr)
                        std::fill (buffers.channelBuffers64[channel], buffers.channelBuffers64[channel] + data.numSamples, 0.0);
                }
                else if (buffers.channelBuffers32 != nullptr && buffers.channelBuffers32[channel] != nullptr)
                {
                    std::fill (buffers.channelBuffers32[channel], buffers.channelBuffers32[channel] + data.numSamples, 0.0f);
                }
            }
        }
    }

    juce::AudioProcessor& processor;
    Vst3InterfaceGuard& slot;
    Vst::IComponent& component;
    Vst::IAudioProcessor& audio;
    ReferenceCount<GuardedComponent> references;
};

//==================================================================================================
std::int32_t queryGuardedInterface (juce::AudioProcessor& processor, Vst3InterfaceGuard& slot, const char* iid, void** obj)
{
    // Only these four identifiers are guarded. Any other query returns kNoInterface, so the
    // framework answers it alone.
    const bool guarded = isIid (iid, FUnknown_iid) || isIid (iid, IPluginBase_iid)
                      || isIid (iid, Vst::IComponent_iid) || isIid (iid, Vst::IAudioProcessor_iid);

    if (! guarded)
        return kNoInterface;

    GuardedComponent* guard = nullptr;

    {
        const std::lock_guard<std::mutex> lock (slot.mutex);
        guard = static_cast<GuardedComponent*> (slot.current);

        // A guard whose count has already reached zero is being destroyed. A new guard replaces it
        // in the slot, and the dying guard's destructor then leaves the slot alone.
        if (guard == nullptr || ! guard->tryAddRef())
        {
            // The wrapper's component is the processor's play head from its construction on.
            auto* playHead = processor.getPlayHead();
            // If the play head is not the wrapper's component, the query answers no interface and
            // the wrapper answers for itself.
            auto* component = dynamic_cast<Vst::IComponent*> (playHead);
            auto* audio = dynamic_cast<Vst::IAudioProcessor*> (playHead);

            if (component == nullptr || audio == nullptr)
                return kNoInterface;

            // The new guard starts with one reference, which belongs to this function.
            guard = new GuardedComponent (processor, slot, *component, *audio);
            slot.current = guard;
        }
    }

    // The reference taken above is handed on through the query, which takes its own.
    const auto result = guard->queryInterface (iid, obj);
    // This drops this function's reference. The guard lives on through the reference that
    // queryInterface added for the caller.
    guard->release();
    return result;
}

// The comma expression runs the registration while this file's statics are initialised, as the
// module loads.
[[maybe_unused]] const bool registered = (Vst3InterfaceGuard::registerQuery (&queryGuardedInterface), true);
} // namespace
} // namespace marlo
