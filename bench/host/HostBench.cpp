// Brelix beside a peer instrument, both loaded through JUCE's plug-in hosting as a host loads them:
// what a plug-in scan costs (construct, prepare, destroy: wall time, CPU time, resident memory),
// what a scan with the hosts' editor probe costs, what the first editor costs and how soon it is
// drawn, the real-time factor of held chords, and the standalone program's start.
//
// Every measurement runs in a fresh child process of this program, so each one pays what a host
// process pays (loading the module, first-use set-up) and its memory is its own. The cases run
// interleaved, round after round, and the table shows the median of each figure over the rounds.
// See bench/README.md.

#include "platform/ProcessUsage.h"
#include "tests/PrivateHome.h"
#include "bench/DenseSettingsFile.h"
#include "tests/unit/MessagePump.h"
#include "tests/unit/X11Session.h"
#include "tests/unit/XErrorTolerance.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using marlo::platform::ProcessUsage;

constexpr double renderRate = 48000.0;
constexpr int renderBlock = 256;

//==================================================================================================
struct Plugin
{
    juce::String label;   // as the table shows it
    juce::String format;  // "VST3" or "VST"
    juce::String path;
    bool isBrelix = false;
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::VSTPluginFormat>();
}

juce::String brelixVst3Bundle()
{
    // .../Brelix.vst3/Contents/x86_64-linux/Brelix.so -> .../Brelix.vst3
    return juce::File (BRELIX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
}

/** One result line of a child: "@ key value". Plug-ins may print to the same output. */
void report (const char* key, double value)
{
    std::printf ("@ %s %.9g\n", key, value);
}

double megabytes (std::int64_t bytes)
{
    return bytes < 0 ? -1.0 : (double) bytes / (1024.0 * 1024.0);
}

//==================================================================================================
// Child side: one measurement per process.

std::unique_ptr<juce::PluginDescription> readDescription (const juce::File& file)
{
    auto xml = juce::XmlDocument::parse (file);
    auto description = std::make_unique<juce::PluginDescription>();
    if (xml == nullptr || ! description->loadFromXml (*xml))
        return {};
    return description;
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, renderRate, renderBlock, error);
    if (instance == nullptr)
        std::fprintf (stderr, "cannot instantiate %s: %s\n", description.fileOrIdentifier.toRawUTF8(), error.toRawUTF8());
    return instance;
}

void prepare (juce::AudioPluginInstance& instance)
{
    instance.setPlayConfigDetails (0, 2, renderRate, renderBlock);
    instance.prepareToPlay (renderRate, renderBlock);
}

/** Wall and CPU time of one step, with the resident memory after it. */
template <typename Step>
void timeStep (const char* name, Step&& step)
{
    const double wall = ProcessUsage::wallSeconds();
    const double cpu = ProcessUsage::cpuSeconds();
    step();
    report ((juce::String (name) + ".wall").toRawUTF8(), ProcessUsage::wallSeconds() - wall);
    report ((juce::String (name) + ".cpu").toRawUTF8(), ProcessUsage::cpuSeconds() - cpu);
    report ((juce::String (name) + ".rss").toRawUTF8(), megabytes (ProcessUsage::residentBytes()));
}

/** construct, prepare, destroy; with an editor opened and closed between prepare and destroy. */
int runScan (juce::AudioPluginFormat& format, const juce::PluginDescription& description, bool withEditor)
{
    report ("base.rss", megabytes (ProcessUsage::residentBytes()));

    std::unique_ptr<juce::AudioPluginInstance> instance;
    timeStep ("construct", [&] { instance = instantiate (format, description); });
    if (instance == nullptr)
        return 1;
    timeStep ("prepare", [&] { prepare (*instance); });

    if (withEditor)
    {
        testing_support::tolerateXErrors();
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        timeStep ("editor", [&]
        {
            editor.reset (instance->createEditorIfNeeded());
            if (editor != nullptr)
            {
                editor->setVisible (true);
                editor->addToDesktop (0);
            }
        });
        if (editor == nullptr)
            return 1;
        // Long enough for the first paint and whatever the editor finishes in the background.
        testing_support::pumpFor (1500);
        report ("open.rss", megabytes (ProcessUsage::residentBytes()));
        editor.reset();
        testing_support::pumpFor (200);
        report ("closed.rss", megabytes (ProcessUsage::residentBytes()));
    }

    timeStep ("destroy", [&] { instance.reset(); });
    report ("peak.rss", megabytes (ProcessUsage::peakResidentBytes()));
    return 0;
}

/** Sets a parameter by its name, when the plug-in has one of that name. */
void setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    for (auto* p : instance.getParameters())
    {
        if (p->getName (64) == name)
        {
            p->setValueNotifyingHost (value);
            return;
        }
    }
    std::fprintf (stderr, "no parameter \"%s\"\n", name.toRawUTF8());
}

/** What a render case plays: held chords as the patch comes ("plain"), with Brelix's Oversampling
    on ("oversampled") or its four effects on ("effects"); or the chord let go after its second of
    settling and 10 s more for the release and the tails, so that the timed part is the silence
    after them: effects off ("silence"), one effect on ("silence-fold", "silence-echo",
    "silence-flanger", "silence-spring") or all four ("silence-all"). */
struct RenderMode
{
    bool oversampled = false, silence = false;
    juce::StringArray effects; // the Enable parameters switched on

    static RenderMode from (const juce::String& name)
    {
        RenderMode mode;
        mode.oversampled = name == "oversampled";
        mode.silence = name == "silence" || name.startsWith ("silence-");
        const auto effect = name.fromFirstOccurrenceOf ("silence-", false, false);
        for (const char* e : { "Fold", "Echo", "Flanger", "Spring" })
            if (name == "effects" || effect == "all" || effect.equalsIgnoreCase (e))
                mode.effects.add (juce::String (e) + " Enable");
        return mode;
    }
};

/** The silence cases: effects off, each effect alone, all four. */
const char* const silenceModes[] = { "silence", "silence-fold", "silence-echo", "silence-flanger", "silence-spring", "silence-all" };

/** CPU seconds each thread of this process has used so far, by thread id, with its name
    (Linux: /proc/self/task/<id>/schedstat, nanoseconds on a processor). */
struct ThreadTime
{
    juce::String name;
    double seconds = 0.0;
};

std::map<juce::String, ThreadTime> threadTimes()
{
    std::map<juce::String, ThreadTime> times;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", {});
        if (! fields.isEmpty())
            times[task.getFileName()] = { task.getChildFile ("comm").loadFileAsString().trim(),
                                          (double) fields[0].getLargeIntValue() * 1.0e-9 };
    }
    return times;
}

/** Reports where the CPU time between two readings went: the thread that renders (this one),
    the spring's convolution workers and every other thread, in seconds per second of audio. */
void reportThreadShares (const std::map<juce::String, ThreadTime>& before, const std::map<juce::String, ThreadTime>& after,
                         double audioSeconds)
{
    const auto self = juce::String (juce::File ("/proc/thread-self").getLinkedTarget().getFileName());
    double rendering = 0.0, convolution = 0.0, other = 0.0;
    for (const auto& [id, time] : after)
    {
        const auto found = before.find (id);
        const double used = time.seconds - (found != before.end() ? found->second.seconds : 0.0);
        if (id == self)
            rendering += used;
        else if (time.name.startsWith ("ConvolutionBack"))
            convolution += used;
        else
            other += used;
    }
    report ("render.thread.rendering", rendering / audioSeconds);
    report ("render.thread.convolution", convolution / audioSeconds);
    report ("render.thread.other", other / audioSeconds);
}

/** Held chords: `voices` notes from the first block on, one second to settle, then `seconds` of
    audio timed by the process's CPU clock (every thread of the plug-in counts). */
int runRender (juce::AudioPluginFormat& format, const juce::PluginDescription& description, bool isBrelix,
               int voices, double seconds, int processor, const RenderMode& mode)
{
    if (processor >= 0 && ! ProcessUsage::pinToProcessor (processor))
        std::fprintf (stderr, "could not pin to processor %d\n", processor);

    auto instance = instantiate (format, description);
    if (instance == nullptr)
        return 1;

    if (isBrelix)
    {
        // Polyphonic play, the amplifier released slowly, the effects as they come (off).
        setParameter (*instance, "Polyphonic", 1.0f);
        if (! mode.silence)
            setParameter (*instance, "Amp Envelope Release", 0.8f);
        if (mode.oversampled)
            setParameter (*instance, "Oversampling", 1.0f);
        for (const auto& name : mode.effects)
            setParameter (*instance, name, 1.0f);
    }
    prepare (*instance);

    juce::AudioBuffer<float> buffer (std::max (2, instance->getTotalNumOutputChannels()), renderBlock);
    juce::MidiBuffer notes, none, releases;
    for (int i = 0; i < voices; ++i)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * i, (juce::uint8) 100), 0);
        releases.addEvent (juce::MidiMessage::noteOff (1, 36 + 3 * i), 0);
    }

    auto render = [&] (int blocks, double& sumOfSquares)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            instance->processBlock (buffer, none);
            const auto* left = buffer.getReadPointer (0);
            for (int i = 0; i < renderBlock; ++i)
                sumOfSquares += (double) left[i] * left[i];
        }
    };

    buffer.clear();
    instance->processBlock (buffer, notes);
    double settling = 0.0;
    render ((int) (renderRate / renderBlock), settling);
    if (mode.silence)
    {
        // The notes let go; their release and the effects' tails pass before the timing starts.
        buffer.clear();
        instance->processBlock (buffer, releases);
        render ((int) (10.0 * renderRate / renderBlock), settling);
    }

    const int blocks = std::max (1, (int) std::lround (seconds * renderRate / renderBlock));
    double sumOfSquares = 0.0;
    const auto threadsBefore = threadTimes();
    const double cpu = ProcessUsage::cpuSeconds();
    const double wall = ProcessUsage::wallSeconds();
    render (blocks, sumOfSquares);
    const double cpuUsed = ProcessUsage::cpuSeconds() - cpu;
    const double wallUsed = ProcessUsage::wallSeconds() - wall;

    const double audioSeconds = (double) blocks * renderBlock / renderRate;
    reportThreadShares (threadsBefore, threadTimes(), audioSeconds);
    report ("render.rtf", cpuUsed > 0.0 ? audioSeconds / cpuUsed : -1.0);
    report ("render.wallrtf", wallUsed > 0.0 ? audioSeconds / wallUsed : -1.0);
    // The chord must sound, or the figure means nothing (after the notes, the tails do).
    report ("render.rms", std::sqrt (sumOfSquares / ((double) blocks * renderBlock)));

    instance->releaseResources();
    instance.reset();
    return 0;
}

/** The host's view of a plug-in's parameters, to choose the settings above. */
int runList (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    auto instance = instantiate (format, description);
    if (instance == nullptr)
        return 1;
    for (auto* p : instance->getParameters())
        std::printf ("%d  %s = %s\n", p->getParameterIndex(), p->getName (64).toRawUTF8(), p->getCurrentValueAsText().toRawUTF8());
    return 0;
}

/** Writes the description of the plug-in in a file, for the other kinds. */
int runDescribe (juce::AudioPluginFormat& format, const juce::String& path, const juce::File& destination)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", path.toRawUTF8());
        return 1;
    }
    return found[0]->createXml()->writeTo (destination) ? 0 : 1;
}

//==================================================================================================
// The editor as a user meets it, and the hosts' probe.

/** Watches an area of the screen on a thread (and X connection) of its own, a picture every few
    milliseconds, so that the message thread it measures does not do the watching. Each picture
    is kept as a hash per tile of 32 x 32 pixels. */
class DrawWatcher
{
public:
    using Signature = std::vector<std::uint32_t>;

    DrawWatcher (int x, int y, int w, int h, double startSeconds)
        : start (startSeconds), thread ([=] { watch (x, y, w, h); })
    {
    }

    ~DrawWatcher() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** Seconds from the start until the area showed what it shows at the end and kept showing
        it, -1 when it never did. A picture counts as the final one when at most 1 % of its
        tiles differ: a later repaint of a part that rounds an edge a pixel differently is not a
        drawing still under way. */
    double settledAfterwards() const
    {
        if (frames.empty() || frames.back().second.empty())
            return -1.0;
        const auto& last = frames.back().second;
        double settled = -1.0;
        for (const auto& [time, signature] : frames)
        {
            size_t differing = 0;
            for (size_t i = 0; i < signature.size() && i < last.size(); ++i)
                differing += signature[i] != last[i] ? 1 : 0;
            const bool same = signature.size() == last.size() && differing * 100 <= last.size();
            settled = same ? (settled < 0.0 ? time : settled) : -1.0;
        }
        return settled;
    }

private:
    void watch (int x, int y, int w, int h)
    {
        // The watching runs beside the processors the measured process is kept on, where there
        // are any, so that it takes nothing from what it measures.
        cpu_set_t measured, others;
        CPU_ZERO (&others);
        if (sched_getaffinity (0, sizeof (measured), &measured) == 0)
        {
            const long count = sysconf (_SC_NPROCESSORS_ONLN);
            for (int cpu = 0; cpu < count && cpu < CPU_SETSIZE; ++cpu)
                if (! CPU_ISSET (cpu, &measured))
                    CPU_SET (cpu, &others);
            if (CPU_COUNT (&others) > 0)
                pthread_setaffinity_np (pthread_self(), sizeof (others), &others);
        }

        testing_support::X11Session screen;
        while (running)
        {
            auto signature = screen.areaSignature (x, y, w, h, 32);
            frames.emplace_back (ProcessUsage::wallSeconds() - start, std::move (signature));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    const double start;
    std::atomic<bool> running { true };
    std::vector<std::pair<double, Signature>> frames;
    std::thread thread;
};

/** The gaps between ticks of a 5 ms timer on the message thread: the longest one is about the
    longest task the message thread ran meanwhile (the plug-in's included: JUCE's VST3 hosting
    runs the plug-in's events on the host's message thread, its VST2 hosting idles the editor
    from it). */
class MessageGaps : private juce::Timer
{
public:
    MessageGaps() { last = ProcessUsage::wallSeconds(); startTimer (5); }
    ~MessageGaps() override { stopTimer(); }

    /** The longest gap that ended before a moment (seconds since the epoch of wallSeconds). */
    double longestBefore (double moment) const
    {
        double longest = 0.0;
        for (const auto& [end, gap] : gaps)
            if (end <= moment)
                longest = std::max (longest, gap);
        return longest;
    }

private:
    void timerCallback() override
    {
        const double now = ProcessUsage::wallSeconds();
        gaps.emplace_back (now, now - last);
        last = now;
    }

    double last = 0.0;
    std::vector<std::pair<double, double>> gaps;
};

/** A plug-in scan as JUCE-based hosts make it: load and instantiate, ask whether there is an
    editor (JUCE's VST3 hosting answers by creating the plug-in's view and releasing it; its VST2
    hosting reads a flag), list the parameters with their texts, destroy. The driver times the
    whole process; the probe's own cost and what it leaves resident are reported here. */
int runProbeScan (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    timeStep ("construct", [&] { instance = instantiate (format, description); });
    if (instance == nullptr)
        return 1;

    const double before = megabytes (ProcessUsage::residentBytes());
    const double peakBefore = megabytes (ProcessUsage::peakResidentBytes());
    bool hasEditor = false;
    timeStep ("probe", [&] { hasEditor = instance->hasEditor(); });
    // Whatever the probe set going in the background has had its moment to settle.
    testing_support::pumpFor (100);
    report ("probe.left", megabytes (ProcessUsage::residentBytes()) - before);
    // How far the probe raised the process's peak (the peak before it is at least `before`).
    report ("probe.peak", megabytes (ProcessUsage::peakResidentBytes()) - peakBefore);
    report ("probe.editor", hasEditor ? 1.0 : 0.0);

    size_t textLength = 0;
    timeStep ("list", [&]
    {
        for (auto* p : instance->getParameters())
            textLength += (size_t) (p->getName (64).length() + p->getCurrentValueAsText().length());
    });
    report ("list.count", (double) instance->getParameters().size());
    report ("list.text", (double) textLength);

    timeStep ("destroy", [&] { instance.reset(); });
    report ("peak.rss", megabytes (ProcessUsage::peakResidentBytes()));
    return 0;
}

/** The first editor of a fresh process, after construct and prepare: how long creating it takes,
    when its window is completely drawn (watched on the screen until it shows what it shows at
    the end, 3 s later), the longest task of the message thread meanwhile, and its memory. */
int runFirstDraw (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    testing_support::tolerateXErrors();
    auto instance = instantiate (format, description);
    if (instance == nullptr)
        return 1;
    prepare (*instance);

    testing_support::X11Session screen;
    if (! screen.isOpen())
        return 1;
    screen.movePointer (100000, 100000); // no hover effects in the watched area

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const double start = ProcessUsage::wallSeconds();
    timeStep ("create", [&] { editor.reset (instance->createEditorIfNeeded()); });
    if (editor == nullptr)
        return 1;
    editor->setVisible (true);
    editor->addToDesktop (0);
    report ("shown.wall", ProcessUsage::wallSeconds() - start);

    MessageGaps gaps;
    const auto area = editor->getScreenBounds();
    double drawn = -1.0;
    {
        DrawWatcher watcher (area.getX(), area.getY(), area.getWidth(), area.getHeight(), start);
        testing_support::pumpFor (3000);
        watcher.stop();
        drawn = watcher.settledAfterwards();
    }
    report ("drawn.wall", drawn);
    report ("gap.max", drawn < 0.0 ? -1.0 : gaps.longestBefore (start + drawn));
    report ("open.rss", megabytes (ProcessUsage::residentBytes()));

    editor.reset();
    testing_support::pumpFor (200);
    report ("closed.rss", megabytes (ProcessUsage::residentBytes()));
    return 0;
}

constexpr const char* bareWindowTitle = "Bare window";

/** A bare window of the editor's size, filled with the editor's colour, run by the framework's
    own message loop until it is asked to close (the idle floor of any window of the framework). */
int runBareWindow()
{
    struct Content : juce::Component
    {
        Content() { setSize (1100, 715); setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2c2c2du)); }
    };
    struct Window : juce::DocumentWindow
    {
        Window() : DocumentWindow (bareWindowTitle, juce::Colours::black, juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new Content(), true);
            setVisible (true);
        }
        void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
    };

    testing_support::tolerateXErrors();
    Window window;
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}

int runChild (const juce::StringArray& args)
{
    // --child <kind> <format> <description file> [voices seconds processor]
    // --child describe <format> <plug-in path> <description file>
    if (args.size() < 4)
        return 2;
    const auto kind = args[1];
    auto format = makeFormat (args[2]);
    if (kind == "describe" && args.size() >= 5)
        return runDescribe (*format, args[3], juce::File (args[4]));

    auto description = readDescription (juce::File (args[3]));
    if (description == nullptr)
        return 2;
    const bool isBrelix = description->name == "Brelix";

    if (kind == "scan" || kind == "editor")
        return runScan (*format, *description, kind == "editor");
    if (kind == "probe")
        return runProbeScan (*format, *description);
    if (kind == "first-draw")
        return runFirstDraw (*format, *description);
    if (kind == "list")
        return runList (*format, *description);
    if (kind == "render" && args.size() >= 8)
        return runRender (*format, *description, isBrelix, args[4].getIntValue(), args[5].getDoubleValue(),
                          args[6].getIntValue(), RenderMode::from (args[7]));
    return 2;
}

//==================================================================================================
// Driver side.

struct Options
{
    int rounds = 7;
    double renderSeconds = 4.0;
    double silenceSeconds = 30.0; // the silence after the notes
    int processor = -1;        // -1: the last processor the program may use
    bool scan = true, render = true, editor = true;
    bool probe = true, firstDraw = true, standalone = true;
    double idleSeconds = 10.0;  // the standalone program idling with its window open
    juce::String cpus;          // e.g. "6,7": every measured process runs on these processors
    // Brelix's builds to measure (by default this build's), e.g. an earlier one to compare with.
    juce::String vst3 = brelixVst3Bundle(), vst2 = BRELIX_VST2_BINARY, standaloneProgram = BRELIX_STANDALONE_BINARY;
    bool silenceOnly = false; // of the render cases, only the silence after the notes
    juce::String peerPath = "/usr/lib/vst/amsynth_vst.so";
    juce::String listPlugin;   // non-empty: only list this plug-in's parameters
    bool fullSettings = false; // Brelix's settings files as large as its reader takes them
};

struct Case
{
    const Plugin* plugin;
    juce::String kind;         // "scan", "editor" or "render"
    int voices = 0;
    juce::String mode = "plain"; // for "render": see RenderMode

    juce::String name() const
    {
        if (kind != "render")
            return plugin->label + ", " + kind;
        return plugin->label + ", " + juce::String (voices) + (voices == 1 ? " voice" : " voices")
               + (mode == "plain" ? juce::String() : ", " + mode);
    }
};

using Figures = std::map<std::string, double>;

std::optional<Figures> runChildProcess (const juce::StringArray& command)
{
    const double started = ProcessUsage::wallSeconds();
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    const double processWall = ProcessUsage::wallSeconds() - started;
    if (child.getExitCode() != 0)
    {
        std::fprintf (stderr, "child failed (%u): %s\n%s\n", child.getExitCode(), command.joinIntoString (" ").toRawUTF8(),
                      output.toRawUTF8());
        return {};
    }

    Figures figures;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (! line.startsWith ("@ "))
            continue;
        const auto fields = juce::StringArray::fromTokens (line.substring (2), " ", {});
        if (fields.size() == 2)
            figures[fields[0].toStdString()] = fields[1].getDoubleValue();
    }
    figures["process.wall"] = processWall;
    return figures;
}

//==================================================================================================
// The standalone program, started as a user starts it.

/** CPU time (nanoseconds on a processor) of a process's threads, the audio device's threads
    apart (from /proc/<pid>/task/<id>/schedstat: exact, where the clock ticks of .../stat would
    round a thread that wakes briefly and often to whole ticks). */
struct ThreadTicks
{
    long long audio = 0, rest = 0;
};

ThreadTicks threadTicks (pid_t pid)
{
    ThreadTicks ticks;
    const auto tasks = juce::File ("/proc/" + juce::String ((int) pid) + "/task");
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", {});
        if (fields.isEmpty())
            continue;
        const long long used = fields[0].getLargeIntValue();
        const bool audio = name.containsIgnoreCase ("alsa") || name.containsIgnoreCase ("jack") || name.containsIgnoreCase ("audio");
        (audio ? ticks.audio : ticks.rest) += used;
    }
    return ticks;
}

double residentMegabytesOf (pid_t pid)
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/" + juce::String ((int) pid) + "/status").loadFileAsString()))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;
    return -1.0;
}

/** Starts the standalone program (its output dropped), watches its window until it is
    completely drawn, then measures its memory and what it costs idle with the window open
    (nothing plays), and asks it to close as a window manager would. */
std::optional<Figures> runStandalone (const juce::StringArray& command, double idleSeconds, const std::string& title = "Brelix")
{
    testing_support::X11Session screen;
    if (! screen.isOpen())
        return {};
    screen.movePointer (100000, 100000);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words;
    for (const auto& word : command)
        words.push_back (word.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);
    const std::string& path = words.front();

    const double start = ProcessUsage::wallSeconds();
    pid_t pid = -1;
    const int spawned = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return {};

    // The program's window of the editor's size at least (the framework maps small windows of
    // the same title of its own first).
    Figures figures;
    const auto window = screen.waitForWindow (title, (long) pid, 30000, 2, 550, 357);
    figures["shown.wall"] = ProcessUsage::wallSeconds() - start;

    int x = 0, y = 0, w = 0, h = 0;
    if (window != 0 && screen.windowArea (window, x, y, w, h))
    {
        {
            DrawWatcher watcher (x, y, w, h, start);
            std::this_thread::sleep_for (std::chrono::milliseconds (4000));
            watcher.stop();
            figures["drawn.wall"] = watcher.settledAfterwards();
        }
        figures["open.rss"] = residentMegabytesOf (pid);

        const auto before = threadTicks (pid);
        const double from = ProcessUsage::wallSeconds();
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (idleSeconds * 1000.0)));
        const auto after = threadTicks (pid);
        const double seconds = ProcessUsage::wallSeconds() - from;
        figures["idle.core%"] = 100.0 * (double) (after.rest - before.rest) * 1.0e-9 / seconds;
        figures["idle.audio%"] = 100.0 * (double) (after.audio - before.audio) * 1.0e-9 / seconds;
        screen.requestClose (window);
    }

    int status = 0;
    for (int waited = 0; waited < 20000 && waitpid (pid, &status, WNOHANG) == 0; waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    if (waitpid (pid, &status, WNOHANG) == 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    if (window == 0)
        return {};
    return figures;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return std::nan ("");
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Collected
{
    std::map<std::string, std::vector<double>> values;
    int failures = 0;

    double get (const std::string& key) const
    {
        auto found = values.find (key);
        return found == values.end() ? std::nan ("") : median (found->second);
    }
};

juce::String cell (double value, int decimals, int width, const char* suffix = "")
{
    const auto text = std::isnan (value) ? juce::String ("-") : juce::String (value, decimals) + suffix;
    return text.paddedLeft (' ', width);
}

void printScanTable (const std::vector<Case>& cases, const std::map<juce::String, Collected>& results, int rounds)
{
    std::printf ("\nPlug-in scan: construct (no editor), prepare (48 kHz, block 256), destroy; one fresh process each.\n"
                 "Times in ms, memory in MB resident (the whole process, and what the plug-in added to the bare host).\n"
                 "Medians of %d interleaved runs.\n\n", rounds);
    std::printf ("%-22s %10s %10s %10s %10s %10s %10s %10s %10s\n", "", "construct", "prepare", "destroy", "total",
                 "total CPU", "RSS", "added", "peak RSS");
    for (const auto& c : cases)
    {
        if (c.kind != "scan")
            continue;
        const auto& r = results.at (c.name());
        const double total = r.get ("construct.wall") + r.get ("prepare.wall") + r.get ("destroy.wall");
        const double cpu = r.get ("construct.cpu") + r.get ("prepare.cpu") + r.get ("destroy.cpu");
        std::printf ("%-22s%s%s%s%s%s%s%s%s\n", c.plugin->label.toRawUTF8(),
                     cell (1000.0 * r.get ("construct.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("prepare.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("destroy.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * total, 1, 11).toRawUTF8(),
                     cell (1000.0 * cpu, 1, 11).toRawUTF8(),
                     cell (r.get ("prepare.rss"), 1, 11).toRawUTF8(),
                     cell (r.get ("prepare.rss") - r.get ("base.rss"), 1, 11).toRawUTF8(),
                     cell (r.get ("peak.rss"), 1, 11).toRawUTF8());
    }
}

void printEditorTable (const std::vector<Case>& cases, const std::map<juce::String, Collected>& results)
{
    bool any = false;
    for (const auto& c : cases)
    {
        if (c.kind != "editor" || results.count (c.name()) == 0)
            continue;
        if (! any)
        {
            std::printf ("\nFirst editor: opened after construct and prepare, shown for 1.5 s, closed (ms, MB resident).\n\n");
            std::printf ("%-22s %10s %10s %10s %10s %10s\n", "", "open", "open CPU", "RSS open", "RSS closed", "peak RSS");
            any = true;
        }
        const auto& r = results.at (c.name());
        std::printf ("%-22s%s%s%s%s%s\n", c.plugin->label.toRawUTF8(),
                     cell (1000.0 * r.get ("editor.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("editor.cpu"), 1, 11).toRawUTF8(),
                     cell (r.get ("open.rss"), 1, 11).toRawUTF8(),
                     cell (r.get ("closed.rss"), 1, 11).toRawUTF8(),
                     cell (r.get ("peak.rss"), 1, 11).toRawUTF8());
    }
}

void printProbeTable (const std::vector<Case>& cases, const std::map<juce::String, Collected>& results,
                      const Plugin* peer, int rounds)
{
    std::printf ("\nScan with the hosts' editor probe: load and instantiate, ask for an editor (a VST3 creates and\n"
                 "releases its view), list the parameters, exit; one fresh process each, timed whole.\n"
                 "Times in ms, memory in MB resident; \"its peak\" is how far the probe raises the process's peak,\n"
                 "\"left\" what it leaves resident. Medians of %d runs.\n\n", rounds);
    std::printf ("%-22s %10s %10s %10s %10s %10s %10s %10s %10s\n", "", "process", "vs peer", "construct", "probe",
                 "its peak", "left", "list", "peak RSS");
    const double peerWall = peer != nullptr && results.count (Case { peer, "probe" }.name()) != 0
                              ? results.at (Case { peer, "probe" }.name()).get ("process.wall") : std::nan ("");
    for (const auto& c : cases)
    {
        if (c.kind != "probe")
            continue;
        const auto& r = results.at (c.name());
        std::printf ("%-22s%s%s%s%s%s%s%s%s\n", c.plugin->label.toRawUTF8(),
                     cell (1000.0 * r.get ("process.wall"), 1, 11).toRawUTF8(),
                     cell (c.plugin == peer ? std::nan ("") : r.get ("process.wall") / peerWall, 2, 11, "x").toRawUTF8(),
                     cell (1000.0 * r.get ("construct.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("probe.wall"), 1, 11).toRawUTF8(),
                     cell (r.get ("probe.peak"), 1, 11).toRawUTF8(),
                     cell (r.get ("probe.left"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("list.wall"), 1, 11).toRawUTF8(),
                     cell (r.get ("peak.rss"), 1, 11).toRawUTF8());
    }
}

void printFirstDrawTable (const std::vector<Case>& cases, const std::map<juce::String, Collected>& results, double idleSeconds)
{
    std::printf ("\nThe editor as the user meets it: creating it (plug-ins, after construct and prepare), until its\n"
                 "window is completely drawn (watched on the screen; the standalone program from its start), the\n"
                 "longest wait of the host's message thread meanwhile, memory with the window open; the\n"
                 "standalone program idling %.0f s with its window open (%% of one core, audio threads apart),\n"
                 "beside a bare JUCE window of the same size in a program of its own (the framework's floor:\n"
                 "on Linux its window's vertical-blank timer alone wakes it 60 to 100 times a second).\n\n", idleSeconds);
    std::printf ("%-22s %10s %10s %10s %10s %10s %10s %10s\n", "", "create", "shown", "drawn", "longest", "RSS open",
                 "RSS closed", "idle");
    for (const auto& c : cases)
    {
        if ((c.kind != "first-draw" && c.kind != "standalone" && c.kind != "bare-window") || results.count (c.name()) == 0)
            continue;
        const auto& r = results.at (c.name());
        std::printf ("%-22s%s%s%s%s%s%s%s\n", c.plugin->label.toRawUTF8(),
                     cell (1000.0 * r.get ("create.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("shown.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("drawn.wall"), 1, 11).toRawUTF8(),
                     cell (1000.0 * r.get ("gap.max"), 1, 11).toRawUTF8(),
                     cell (r.get ("open.rss"), 1, 11).toRawUTF8(),
                     cell (r.get ("closed.rss"), 1, 11).toRawUTF8(),
                     cell (r.get ("idle.core%"), 2, 11, "%").toRawUTF8());
    }
}

/** The real-time factor of a case over the peer's in the same kind of case. */
double ratioToPeer (const Case& c, const std::map<juce::String, Collected>& results, const Plugin* peer)
{
    if (peer == nullptr || c.plugin == peer)
        return std::nan ("");
    // Every silence of Brelix's is set beside the peer's one silence.
    const auto peerCase = Case { peer, "render", c.voices, RenderMode::from (c.mode).silence ? "silence" : c.mode }.name();
    if (results.count (peerCase) == 0)
        return std::nan ("");
    return results.at (c.name()).get ("render.rtf") / results.at (peerCase).get ("render.rtf");
}

void printRenderTable (const std::vector<Case>& cases, const std::map<juce::String, Collected>& results,
                       const Plugin* peer, int processor, double seconds)
{
    std::printf ("\nReal-time factor (seconds of audio per second of CPU), held chords, 48 kHz, block 256,\n"
                 "%.1f s timed after 1 s of settling, pinned to processor %d; ratio against the peer in the same\n"
                 "rounds.\n\n",
                 seconds, processor);
    std::printf ("%-34s %10s %10s %10s\n", "", "RTF", "vs peer", "RMS");
    for (const auto& c : cases)
    {
        if (c.kind != "render" || RenderMode::from (c.mode).silence)
            continue;
        const auto& r = results.at (c.name());
        std::printf ("%-34s%s%s%s\n", c.name().toRawUTF8(), cell (r.get ("render.rtf"), 1, 11).toRawUTF8(),
                     cell (ratioToPeer (c, results, peer), 2, 11, "x").toRawUTF8(), cell (r.get ("render.rms"), 4, 11).toRawUTF8());
    }
}

/** The silence after the notes through Brelix's VST3 (effects off, each effect alone, all four)
    and the peer. */
void addSilenceCases (const std::vector<Plugin>& plugins, std::vector<Case>& cases)
{
    for (const auto& p : plugins)
    {
        if (p.format == "VST3")
            for (const char* mode : silenceModes)
                cases.push_back ({ &p, "render", 16, mode });
        if (! p.isBrelix)
            cases.push_back ({ &p, "render", 16, "silence" });
    }
}

/** What the silence costs: the real-time factor, the CPU per second of audio of the whole process
    and of its threads (the one that renders, the spring's convolution workers, all others), and
    what each case adds to the effects-off case. */
void printSilenceTable (const std::vector<Case>& cases, const std::map<juce::String, Collected>& results,
                        const Plugin* peer, int processor, double seconds)
{
    std::printf ("\nSilence: 16 notes held 1 s and let go, then %.1f s timed from 10 s after them, 48 kHz, block 256,\n"
                 "pinned to processor %d. RTF: seconds of audio per second of CPU of the whole process; ratio\n"
                 "against the peer's silence in the same rounds; CPU in ms per second of audio: the whole\n"
                 "process, the thread that renders, the spring's convolution workers, the other threads, and what\n"
                 "the case adds to Brelix's silence with the effects off; the RMS of the silence (the echo's hiss).\n\n",
                 seconds, processor);
    std::printf ("%-40s %9s %9s %9s %9s %9s %9s %9s %9s\n", "", "RTF", "vs peer", "CPU", "render", "convolve", "other", "added",
                 "RMS");

    const Case* effectsOff = nullptr;
    for (const auto& c : cases)
        if (c.kind == "render" && c.plugin->isBrelix && c.mode == "silence")
            effectsOff = &c;

    for (const auto& c : cases)
    {
        if (c.kind != "render" || ! RenderMode::from (c.mode).silence)
            continue;
        const auto& r = results.at (c.name());
        const double cpu = 1000.0 / r.get ("render.rtf");
        const double added = c.plugin->isBrelix && effectsOff != nullptr
                                 ? cpu - 1000.0 / results.at (effectsOff->name()).get ("render.rtf") : std::nan ("");
        std::printf ("%-40s%s%s%s%s%s%s%s%s\n", c.name().toRawUTF8(), cell (r.get ("render.rtf"), 1, 10).toRawUTF8(),
                     cell (ratioToPeer (c, results, peer), 2, 10, "x").toRawUTF8(), cell (cpu, 3, 10).toRawUTF8(),
                     cell (1000.0 * r.get ("render.thread.rendering"), 3, 10).toRawUTF8(),
                     cell (1000.0 * r.get ("render.thread.convolution"), 3, 10).toRawUTF8(),
                     cell (1000.0 * r.get ("render.thread.other"), 3, 10).toRawUTF8(), cell (added, 3, 10).toRawUTF8(),
                     cell (r.get ("render.rms"), 6, 10).toRawUTF8());
    }
}

std::optional<Options> parseOptions (const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto next = [&] { return i + 1 < args.size() ? args[++i] : juce::String(); };
        if (a == "--rounds")
            o.rounds = std::max (1, next().getIntValue());
        else if (a == "--seconds")
            o.renderSeconds = std::max (0.1, next().getDoubleValue());
        else if (a == "--silence-seconds")
            o.silenceSeconds = std::max (0.1, next().getDoubleValue());
        else if (a == "--cpu")
            o.processor = next().getIntValue();
        else if (a == "--peer")
            o.peerPath = next();
        else if (a == "--no-peer")
            o.peerPath = {};
        else if (a == "--scan-only")
            o.render = o.editor = o.firstDraw = o.standalone = false;
        else if (a == "--render-only")
            o.scan = o.editor = o.probe = o.firstDraw = o.standalone = false;
        else if (a == "--silence-only")
        {
            o.scan = o.editor = o.probe = o.firstDraw = o.standalone = false;
            o.silenceOnly = true;
        }
        else if (a == "--no-editor")
            o.editor = o.firstDraw = o.standalone = false;
        else if (a == "--only")
        {
            const auto kinds = juce::StringArray::fromTokens (next(), ",", {});
            o.scan = kinds.contains ("scan");
            o.probe = kinds.contains ("probe");
            o.editor = kinds.contains ("editor");
            o.firstDraw = kinds.contains ("first-draw");
            o.render = kinds.contains ("render");
            o.standalone = kinds.contains ("standalone");
        }
        else if (a == "--idle-seconds")
            o.idleSeconds = std::max (1.0, next().getDoubleValue());
        else if (a == "--cpus")
            o.cpus = next();
        else if (a == "--vst3")
            o.vst3 = next();
        else if (a == "--vst2")
            o.vst2 = next();
        else if (a == "--standalone")
            o.standaloneProgram = next();
        else if (a == "--list")
            o.listPlugin = next();
        else if (a == "--full-settings")
            o.fullSettings = true;
        else
        {
            std::fprintf (stderr,
                "usage: brelix_host_bench [--rounds N] [--seconds S] [--silence-seconds S] [--cpu K]\n"
                "                         [--peer PATH | --no-peer] [--cpus LIST] [--idle-seconds S]\n"
                "                         [--vst3 BUNDLE] [--vst2 FILE] [--standalone PROGRAM]\n"
                "                         [--scan-only | --render-only | --silence-only | --only KIND,...]\n"
                "                         [--no-editor] [--list LABEL] [--full-settings]\n"
                "kinds: scan, probe, editor, first-draw, render, standalone\n");
            return {};
        }
    }
    return o;
}

/** Keeps this process, and so every process it starts, on the listed processors. */
bool restrictToProcessors (const juce::String& list)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    for (const auto& item : juce::StringArray::fromTokens (list, ",", {}))
        CPU_SET (item.getIntValue(), &set);
    return CPU_COUNT (&set) > 0 && sched_setaffinity (0, sizeof (set), &set) == 0;
}

int runDriver (const Options& options)
{
    if (options.cpus.isNotEmpty())
    {
        if (! restrictToProcessors (options.cpus))
        {
            std::fprintf (stderr, "cannot run on processors %s\n", options.cpus.toRawUTF8());
            return 2;
        }
        std::printf ("Every measured process runs on processors %s.\n", options.cpus.toRawUTF8());
    }

    std::vector<Plugin> plugins {
        { "Brelix VST3", "VST3", options.vst3, true },
        { "Brelix VST2", "VST", options.vst2, true },
    };
    const Plugin* peer = nullptr;
    if (options.peerPath.isNotEmpty())
    {
        if (juce::File (options.peerPath).existsAsFile())
        {
            plugins.push_back ({ "amsynth VST2", "VST", options.peerPath, false });
            peer = &plugins.back();
        }
        else
        {
            std::printf ("The peer %s is not installed (Debian package amsynth): measuring Brelix alone.\n",
                         options.peerPath.toRawUTF8());
        }
    }

    // Each plug-in is described once, in a process of its own, so that no measured process
    // scans anything but itself.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    std::map<const Plugin*, juce::File> descriptions;
    for (const auto& p : plugins)
    {
        auto file = folder.getFile().getChildFile (juce::String ((int) descriptions.size()) + ".xml");
        if (! runChildProcess ({ self, "--child", "describe", p.format, p.path, file.getFullPathName() }))
            return 1;
        descriptions[&p] = file;
    }

    auto command = [&] (const Case& c)
    {
        juce::StringArray command { self, "--child", c.kind, c.plugin->format, descriptions[c.plugin].getFullPathName() };
        if (c.kind == "render")
            command.addArray ({ juce::String (c.voices), juce::String (RenderMode::from (c.mode).silence ? options.silenceSeconds
                                                                                                         : options.renderSeconds),
                                juce::String (options.processor), c.mode });
        return command;
    };

    if (options.listPlugin.isNotEmpty())
    {
        for (const auto& p : plugins)
        {
            if (p.label == options.listPlugin)
            {
                juce::ChildProcess child;
                if (! child.start (command ({ &p, "list" }), juce::ChildProcess::wantStdOut))
                    return 1;
                std::printf ("%s", child.readAllProcessOutput().toRawUTF8());
                return 0;
            }
        }
        std::fprintf (stderr, "no plug-in labelled \"%s\"\n", options.listPlugin.toRawUTF8());
        return 1;
    }

    const char* display = std::getenv ("DISPLAY");
    const bool haveDisplay = display != nullptr && display[0] != 0;
    const bool editor = options.editor && haveDisplay;
    const bool firstDraw = options.firstDraw && haveDisplay;
    const bool standalone = options.standalone && haveDisplay;
    if ((options.editor || options.firstDraw || options.standalone) && ! haveDisplay)
        std::printf ("No display: the editor and the standalone program are not measured (run under xvfb-run -a).\n");

    std::vector<Case> cases;
    for (const auto& p : plugins)
    {
        if (options.scan)
            cases.push_back ({ &p, "scan" });
        if (options.probe)
            cases.push_back ({ &p, "probe" });
        if (editor && p.isBrelix)
            cases.push_back ({ &p, "editor" });
        if (firstDraw && p.isBrelix)
            cases.push_back ({ &p, "first-draw" });
    }
    const Plugin standaloneProgram { "Brelix standalone", "Standalone", options.standaloneProgram, true };
    // The framework's own floor: a bare window of the editor's size in a program of its own.
    const Plugin bareWindow { "bare JUCE window", "Window", self, false };
    if (standalone)
    {
        cases.push_back ({ &standaloneProgram, "standalone" });
        cases.push_back ({ &bareWindow, "bare-window" });
    }
    // Voices are timed through the VST3 (the VST2 runs the same code) and the peer.
    // Oversampling, the effects and the silence after the notes are Brelix's own cases, beside the
    // peer's silence.
    if (options.render && ! options.silenceOnly)
    {
        for (int voices : { 1, 16 })
            for (const auto& p : plugins)
                if (p.format == "VST3" || ! p.isBrelix)
                    cases.push_back ({ &p, "render", voices });

        for (const auto& p : plugins)
            if (p.format == "VST3")
                for (const char* mode : { "oversampled", "effects" })
                    cases.push_back ({ &p, "render", 16, mode });
    }
    if (options.render)
        addSilenceCases (plugins, cases);

    std::map<juce::String, Collected> results;
    for (int round = 0; round < options.rounds; ++round)
    {
        std::printf ("round %d of %d\n", round + 1, options.rounds);
        std::fflush (stdout);
        // Each round starts one case later, so no case always runs first or after the same one.
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const auto& c = cases[(i + (size_t) round) % cases.size()];
            auto& collected = results[c.name()];
            auto figures = c.kind == "standalone" ? runStandalone (juce::StringArray { c.plugin->path }, options.idleSeconds)
                         : c.kind == "bare-window" ? runStandalone (juce::StringArray { self, juce::String ("--child"), juce::String ("bare-window") }, options.idleSeconds, bareWindowTitle)
                                                   : runChildProcess (command (c));
            if (figures)
                for (const auto& [key, value] : *figures)
                    collected.values[key].push_back (value);
            else
                ++collected.failures;
        }
    }

    for (const auto& [name, collected] : results)
        if (collected.failures > 0)
            std::printf ("%s: %d of %d runs failed\n", name.toRawUTF8(), collected.failures, options.rounds);

    if (options.scan)
        printScanTable (cases, results, options.rounds);
    if (options.probe)
        printProbeTable (cases, results, peer, options.rounds);
    if (editor)
        printEditorTable (cases, results);
    if (firstDraw || standalone)
        printFirstDrawTable (cases, results, options.idleSeconds);
    if (options.render)
    {
        if (! options.silenceOnly)
            printRenderTable (cases, results, peer, options.processor, options.renderSeconds);
        printSilenceTable (cases, results, peer, options.processor, options.silenceSeconds);
    }
    return 0;
}
} // namespace

//==================================================================================================
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args[0] == "--child")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const int result = args[1] == "bare-window" ? runBareWindow() : runChild (args);
        juce::DeletedAtShutdown::deleteAll();
        std::fflush (stdout);
        return result;
    }

    auto options = parseOptions (args);
    if (! options)
        return 2;
    if (options->processor < 0)
        options->processor = ProcessUsage::availableProcessors() - 1;

    // The children inherit this private home: no measured plug-in reads or writes real settings,
    // and Brelix's news stays off, so nothing reaches the network.
    const testing_support::PrivateHome home ("brelix-host-bench");
    if (home.path().empty() || ! testing_support::switchNewsOff (home.path()))
    {
        std::fprintf (stderr, "brelix_host_bench: cannot make a private home folder in $TMPDIR or /tmp\n");
        return 2;
    }

    // Brelix's two settings files as large and dense as its reader takes them (the maker's
    // still with the news off), for the construction that every scan pays.
    if (options->fullSettings)
    {
        const auto folder = juce::File (home.path()).getChildFile ("data/Velkmoor/Settings");
        const bool written = folder.getChildFile ("Brelix.vks").replaceWithText (bench_support::denseSettingsText (
                                 "Brelix_GLOBAL_SETTINGS", "WindowSize=\"1.5\"", bench_support::largestDenseSettingsFile))
                             && folder.getChildFile ("Velkmoor.vks").replaceWithText (bench_support::denseSettingsText (
                                 "VELKMOOR_GLOBAL_SETTINGS", "VK-pn1=\"0\"", bench_support::largestDenseSettingsFile));
        if (! written)
            return 2;
        std::printf ("Brelix's settings files hold %lld bytes each.\n", bench_support::largestDenseSettingsFile);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = runDriver (*options);
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
