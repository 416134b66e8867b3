/*
 * Moves files into a freedesktop-style trash on Linux and BSD, and elsewhere hands the file to the
 * framework's own trash call. moveToTrash first checks the file and makes the trash folders. It
 * then tries candidate names in turn: each name is claimed by creating its .trashinfo file
 * exclusively, and the file is then renamed into files/, or copied there and unlinked when rename
 * reports another file system. Every failure after the claim removes the info file and any copy,
 * so no orphan entry remains.
 */
#include "PlatformTrash.h"

#include "PlatformFolders.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <string>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace marlo
{
juce::String PlatformTrash::escapePath (const juce::String& path)
{
    juce::String escaped;
    const char* hex = "0123456789ABCDEF";

    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (unsigned char) *p;

        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~')
        {
            escaped << (char) byte;
        }
        else
        {
            // The high nibble picks the first hex digit and the low nibble the second, so a space
            // (0x20) becomes "%20". A non-ASCII character becomes one escape per UTF-8 byte, so
            // "é" (C3 A9) becomes "%C3%A9".
            escaped << '%' << hex[byte >> 4] << hex[byte & 15];
        }
    }

    return escaped;
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
juce::String systemError (const juce::String& what, int error)
{
    return what + ": " + juce::String::fromUTF8 (std::strerror (error));
}

/** A folder that exists afterwards (made for the owner only when missing); false when the path
    is something else or cannot be made. */
bool makeOwnFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();

    // EEXIST is accepted because the lstat below decides: an existing folder passes, while a file
    // or a link of that name fails, since lstat does not follow links.
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

/** 0 when nothing has the path, EEXIST when something has, else the error that hides it. */
int pathState (const juce::File& file)
{
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return EEXIST;

    // Any error other than ENOENT, such as EACCES, is returned so the caller reports it instead of
    // treating the name as free.
    return errno == ENOENT ? 0 : errno;
}

/** The n-th candidate name: the name itself, then "stem.n.extension" ("Pad.2.vkp"); a name
    without an extension, or one that is all extension (".vkp"), gets ".n" at its end. */
juce::String candidateName (const juce::File& file, int n)
{
    const auto name = file.getFileName();

    if (n == 1)
        return name;

    const int dot = name.lastIndexOfChar ('.');

    // dot <= 0 covers both no dot (-1) and a leading dot (0). For n = 3, "Pad" gives "Pad.3",
    // ".vkp" gives ".vkp.3", and "Pad.vkp" gives "Pad.3.vkp".
    if (dot <= 0)
        return name + "." + juce::String (n);

    return name.substring (0, dot) + "." + juce::String (n) + name.substring (dot);
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        // An interrupted write is retried, while a write of zero bytes counts as failure, so the
        // loop cannot spin forever.
        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        size -= (size_t) written;
    }

    return true;
}

/** Copies the file into a new file of that path (which must not exist); removes the partial
    copy on failure. */
juce::Result copyIntoNewFile (const juce::File& source, const juce::File& target)
{
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (in < 0)
        return juce::Result::fail (systemError ("The file could not be read", errno));

    // O_EXCL makes the copy fail rather than overwrite anything that appeared at the target after
    // pathState found the name free.
    const int out = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (out < 0)
    {
        const int error = errno;
        ::close (in);
        return juce::Result::fail (systemError ("The trash could not be written", error));
    }

    char buffer[65536];
    bool ok = true;
    int error = 0;

    for (;;)
    {
        const auto bytes = ::read (in, buffer, sizeof (buffer));

        if (bytes < 0 && errno == EINTR)
            continue;

        if (bytes < 0 || (bytes > 0 && ! writeAll (out, buffer, (size_t) bytes)))
        {
            ok = false;
            error = errno;
            break;
        }

        // read returns 0 at the end of the file, which ends the copy normally.
        if (bytes == 0)
            break;
    }

    // The copy is flushed to disk before the caller unlinks the original, so the data is stored
    // somewhere at every moment.
    if (ok && ::fsync (out) != 0)
    {
        ok = false;
        error = errno;
    }

    // close can report a delayed write error; it replaces the error only when nothing failed
    // earlier.
    if (::close (out) != 0 && ok)
    {
        ok = false;
        error = errno;
    }

    ::close (in);

    if (! ok)
    {
        ::unlink (target.getFullPathName().toRawUTF8());
        return juce::Result::fail (systemError ("The file could not be copied into the trash", error));
    }

    return juce::Result::ok();
}
} // namespace

juce::File PlatformTrash::getTrashFolder()
{
    // On this system the folder that holds the maker's data folder is the user's data folder.
    const auto dataHome = PlatformFolders::getCommonDocumentsFolder();
    return dataHome == juce::File() ? juce::File() : dataHome.getChildFile ("Trash");
}

juce::Result PlatformTrash::moveToTrash (const juce::File& file)
{
    struct stat original {};

    // lstat rather than stat, so a symbolic link is trashed itself, not its target. The mode kept
    // in original later decides whether a cross-device copy is allowed.
    if (file == juce::File() || ::lstat (file.getFullPathName().toRawUTF8(), &original) != 0)
        return juce::Result::fail ("The file does not exist.");

    if (S_ISDIR (original.st_mode))
        return juce::Result::fail ("Only files can be moved to the trash.");

    const auto trash = getTrashFolder();

    if (trash == juce::File())
        return juce::Result::fail ("There is no trash folder on this system.");

    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    // The parent is made by the framework's recursive create. The trash folders themselves go
    // through makeOwnFolder, which gives them mode 0700 and checks they are real folders.
    if (! trash.getParentDirectory().createDirectory().wasOk()
        || ! makeOwnFolder (trash) || ! makeOwnFolder (files) || ! makeOwnFolder (info))
        return juce::Result::fail ("The trash folder could not be made: " + trash.getFullPathName());

    // Local time in the form YYYY-MM-DDThh:mm:ss with no zone, as DeletionDate is written in trash
    // info files.
    const auto dateText = juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S");
    const auto infoText = "[Trash Info]\nPath=" + escapePath (file.getFullPathName()) + "\nDeletionDate=" + dateText + "\n";
    const std::string infoBytes = infoText.toStdString();

    // The info file is made first and exclusively: it claims the name against other programs
    // that trash a file of the same name at the same time.
    constexpr int maxCandidates = 100000;

    for (int n = 1; n <= maxCandidates; ++n)
    {
        const auto name = candidateName (file, n);
        const auto trashedFile = files.getChildFile (name);
        const auto infoFile = info.getChildFile (name + ".trashinfo");

        // A name already used in files/ is skipped even when it has no info file. Any other lstat
        // error ends the attempt.
        if (const int state = pathState (trashedFile); state == EEXIST)
            continue;
        else if (state != 0)
            return juce::Result::fail (systemError ("The trash could not be read", state));

        const int fd = ::open (infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0)
        {
            // EEXIST means another trashing already holds this name, so the next candidate is
            // tried.
            if (errno == EEXIST)
                continue;

            return juce::Result::fail (systemError ("The trash could not be written", errno));
        }

        bool written = writeAll (fd, infoBytes.data(), infoBytes.size());
        int writeError = written ? 0 : errno;

        if (::close (fd) != 0 && written)
        {
            written = false;
            writeError = errno;
        }

        // A failed write or close removes the info file, so no half-written record is left behind.
        if (! written)
        {
            ::unlink (infoFile.getFullPathName().toRawUTF8());
            return juce::Result::fail (systemError ("The trash could not be written", writeError));
        }

        // rename is atomic within one file system and fails with EXDEV across file systems.
        if (::rename (file.getFullPathName().toRawUTF8(), trashedFile.getFullPathName().toRawUTF8()) == 0)
            return juce::Result::ok();

        const int renameError = errno;

        // Only regular files are copied; a link, socket or device on another file system fails
        // with the rename error.
        if (renameError == EXDEV && S_ISREG (original.st_mode))
        {
            auto copied = copyIntoNewFile (file, trashedFile);

            if (copied.wasOk())
            {
                // If the original cannot be removed, both the copy and the info file are removed,
                // so the file stays only where it was.
                if (::unlink (file.getFullPathName().toRawUTF8()) == 0)
                    return juce::Result::ok();

                copied = juce::Result::fail (systemError ("The file could not be removed", errno));
                ::unlink (trashedFile.getFullPathName().toRawUTF8());
            }

            ::unlink (infoFile.getFullPathName().toRawUTF8());
            return copied;
        }

        ::unlink (infoFile.getFullPathName().toRawUTF8());
        return juce::Result::fail (systemError ("The file could not be moved to the trash", renameError));
    }

    // Reached only when all 100000 candidate names are taken or claimed.
    return juce::Result::fail ("The trash holds too many files of this name.");
}

#else

juce::File PlatformTrash::getTrashFolder()
{
    return {};
}

juce::Result PlatformTrash::moveToTrash (const juce::File& file)
{
    // Only existing regular files go to the framework's trash call, and its false result carries
    // no system reason.
    if (! file.existsAsFile())
        return juce::Result::fail ("The file does not exist.");

    return file.moveToTrash() ? juce::Result::ok()
                              : juce::Result::fail ("The file could not be moved to the trash.");
}

#endif
} // namespace marlo
