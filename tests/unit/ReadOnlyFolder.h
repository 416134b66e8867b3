#pragma once

#include <JuceHeader.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support
{
/**
    Makes a folder read-only (mode 0555) for the lifetime of the object and restores its mode.

    The test binary may run as root, whom folder modes do not stop: then the calling thread also
    gives up the capabilities that bypass file permissions (they stay permitted and are raised
    again at the end). isEffective tells whether a write into the folder is now refused.
*/
class ScopedReadOnlyFolder
{
public:
    explicit ScopedReadOnlyFolder (const juce::File& folderToLock)
        : folder (folderToLock)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

        if (::geteuid() == 0 && readCapabilities (saved))
        {
            auto reduced = saved;
            for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
                reduced.data[0].effective &= ~(1u << cap);

            droppedCapabilities = writeCapabilities (reduced);
        }

        const auto probe = folder.getChildFile ("probe");
        isEffective = ! probe.create().wasOk();
        probe.deleteFile();
    }

    ~ScopedReadOnlyFolder()
    {
        if (droppedCapabilities)
            writeCapabilities (saved);

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    bool isEffective = false;

private:
    struct Capabilities
    {
        __user_cap_data_struct data[2];
    };

    static bool readCapabilities (Capabilities& caps)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall (SYS_capget, &header, caps.data) == 0;
    }

    static bool writeCapabilities (const Capabilities& caps)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall (SYS_capset, &header, caps.data) == 0;
    }

    const juce::File folder;
    Capabilities saved {};
    bool droppedCapabilities = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedReadOnlyFolder)
};
} // namespace testing_support
