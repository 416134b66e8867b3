#include "PlatformFiles.h"

#if JUCE_WINDOWS
 #include <windows.h>
PlatformFiles::MoveResult PlatformFiles::moveWithoutReplacing (const juce::File& source, const juce::File& target)
{
    if (source == juce::File() || target == juce::File())
        return MoveResult::failed;

    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target.
    if (MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(), 0))
        return MoveResult::moved;

    const auto error = GetLastError();

    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return MoveResult::targetExists;

    return error == ERROR_FILE_NOT_FOUND ? MoveResult::sourceMissing : MoveResult::failed;
}

#else
 #include <cerrno>
 #include <cstdio>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace marlo
{
#if JUCE_WINDOWS

PlatformFiles::ReadResult PlatformFiles::readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content)
{
    content.reset();

    if (file == juce::File())
        return ReadResult::missing;

    // A pipe or a device has no path of this form in a data folder, but a handle to one would
    // still not be a disk file: GetFileType tells.
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return ReadResult::missing;

    auto result = ReadResult::ok;
    BY_HANDLE_FILE_INFORMATION info {};

    if (GetFileType (handle) != FILE_TYPE_DISK || ! GetFileInformationByHandle (handle, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        result = ReadResult::notRegular;
    }
    else
    {
        const auto size = (juce::int64) (((juce::uint64) info.nFileSizeHigh << 32) | info.nFileSizeLow);

        if (size > maxBytes)
        {
            result = ReadResult::tooLarge;
        }
        else
        {
            content.setSize ((size_t) size);
            DWORD bytesRead = 0;

            if (size > 0 && (! ReadFile (handle, content.getData(), (DWORD) size, &bytesRead, nullptr) || (juce::int64) bytesRead != size))
            {
                content.reset();
                result = ReadResult::failed;
            }
        }
    }

    CloseHandle (handle);
    return result;
}

bool PlatformFiles::createEmptyFileIfAbsent (const juce::File& file)
{
    if (file == juce::File())
        return false;

    // CREATE_NEW fails on anything at the path; the reparse-point flag keeps a link from being
    // followed.
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    CloseHandle (handle);
    return true;
}

#else

PlatformFiles::ReadResult PlatformFiles::readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content)
{
    content.reset();

    if (file == juce::File())
        return ReadResult::missing;

    // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return ReadResult::missing;

    auto result = ReadResult::ok;
    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        result = ReadResult::notRegular;
    }
    else if ((juce::int64) info.st_size > maxBytes)
    {
        result = ReadResult::tooLarge;
    }
    else
    {
        // Read up to one byte past the limit, in case the file grew since fstat.
        content.setSize ((size_t) info.st_size + 1);
        size_t total = 0;

        for (;;)
        {
            if ((juce::int64) total > maxBytes)
            {
                result = ReadResult::tooLarge;
                break;
            }

            if (total == content.getSize())
                content.setSize (juce::jmin ((size_t) maxBytes + 1, total * 2 + 1));

            const auto n = ::read (fd, static_cast<char*> (content.getData()) + total, content.getSize() - total);

            if (n > 0)
                total += (size_t) n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
            {
                if (n < 0)
                    result = ReadResult::failed;
                break;
            }
        }

        if (result == ReadResult::ok)
            content.setSize (total);
        else
            content.reset();
    }

    ::close (fd);
    return result;
}

bool PlatformFiles::createEmptyFileIfAbsent (const juce::File& file)
{
    if (file == juce::File())
        return false;

    // With O_EXCL the creation fails on anything at the path and never follows a link.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);

    if (fd < 0)
        return false;

    ::close (fd);
    return true;
}

PlatformFiles::MoveResult PlatformFiles::moveWithoutReplacing (const juce::File& source, const juce::File& target)
{
    if (source == juce::File() || target == juce::File())
        return MoveResult::failed;

    const auto* from = source.getFullPathName().toRawUTF8();
    const auto* to = target.getFullPathName().toRawUTF8();

    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return MoveResult::moved;

    if (errno == EEXIST)
        return MoveResult::targetExists;

    if (errno == ENOENT)
        return MoveResult::sourceMissing;

    if (errno != EINVAL && errno != ENOSYS)
        return MoveResult::failed;

    // A file system without the flag: a second name that fails on an existing target, then the
    // first name goes. Between the two steps the file has both names, never none.
    if (::link (from, to) != 0)
        return errno == EEXIST ? MoveResult::targetExists : errno == ENOENT ? MoveResult::sourceMissing : MoveResult::failed;

    if (::unlink (from) != 0)
    {
        ::unlink (to);
        return MoveResult::failed;
    }

    return MoveResult::moved;
}

#endif
} // namespace marlo
