// The user's trash on Linux: the file moves into Trash/files with an info file that names its
// original path and the time, names never collide, and a failure keeps the file.

#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"
#include "platform/PlatformTrash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using marlo::PlatformTrash;
using testing_support::ScopedDataHome;

namespace
{
// Creates the parent folders first, so a nested path under the data home can be written in one
// call. It returns the same File, so a caller can build and keep the path in one expression.
juce::File makeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// Both helpers ask PlatformTrash for the trash folder on every call. Inside a ScopedDataHome this
// resolves to the home's "Trash" folder, as the move test checks.
juce::File trashFiles() { return PlatformTrash::getTrashFolder().getChildFile ("files"); }
juce::File trashInfo() { return PlatformTrash::getTrashFolder().getChildFile ("info"); }

// Keeps only the permission bits: a folder whose st_mode is 040700 gives 0700. A failed stat gives
// -1, so a missing folder fails the 0700 check instead of comparing an unset value.
int modeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

/** Checks the info file of a trashed name: its three lines, the path and a time within the
    last minutes. */
void expectInfo (const juce::String& trashedName, const juce::File& original)
{
    // The info file sits in info/ as the trashed name plus ".trashinfo". trimEnd drops the final
    // line break, so fromLines yields exactly three lines and no empty fourth one.
    const auto lines = juce::StringArray::fromLines (trashInfo().getChildFile (trashedName + ".trashinfo").loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 3) << trashedName;
    EXPECT_EQ (lines[0], "[Trash Info]");
    // The expected Path line uses the same escaping the code under test uses, so the two cannot
    // drift apart.
    EXPECT_EQ (lines[1], "Path=" + PlatformTrash::escapePath (original.getFullPathName()));
    ASSERT_TRUE (lines[2].startsWith ("DeletionDate="));

    const auto date = lines[2].fromFirstOccurrenceOf ("=", false, false);
    ASSERT_EQ (date.length(), 19) << date;   // YYYY-MM-DDThh:mm:ss, local time
    // juce::Time counts months from zero, hence the -1, and the final true reads the fields as
    // local time. The substrings take the year at 0-4, the month at 5-7, the day at 8-10, the hour
    // at 11-13, the minute at 14-16 and the second at 17-19.
    const juce::Time deleted (date.substring (0, 4).getIntValue(), date.substring (5, 7).getIntValue() - 1,
                              date.substring (8, 10).getIntValue(), date.substring (11, 13).getIntValue(),
                              date.substring (14, 16).getIntValue(), date.substring (17, 19).getIntValue(), 0, true);
    // The absolute difference lets a written time a little ahead of or behind the test's clock
    // pass, within a two-minute window.
    EXPECT_LT (std::abs ((juce::Time::getCurrentTime() - deleted).inSeconds()), 120.0) << date;
}
} // namespace

TEST (PlatformTrash, PathsAreEscapedLikeAddressPaths)
{
    // Letters, digits, '/', '-', '_', '.' and '~' pass through unchanged.
    EXPECT_EQ (PlatformTrash::escapePath ("/home/me/Presets/Pad-1_~.vkp"), "/home/me/Presets/Pad-1_~.vkp");
    // Each byte of the two-byte UTF-8 character is escaped on its own. '%' becomes %25, so an
    // escaped path never holds a bare percent sign. Space, '#', '?' and the line feed are escaped
    // as well.
    EXPECT_EQ (PlatformTrash::escapePath (juce::String (juce::CharPointer_UTF8 ("/a b/\xc3\xbc%#?\n"))), "/a%20b/%C3%BC%25%23%3F%0A");
}

TEST (PlatformTrash, MovesTheFileAndWritesItsInfo)
{
    ScopedDataHome home ("trash-move");
    // The name holds a space, a non-ASCII character and '%', so a real move also exercises the
    // escaping in the Path line.
    const auto original = makeFile (home.folder.getChildFile (juce::CharPointer_UTF8 ("Velkmoor/Presets/Brelix/Pad 2 \xc3\xbc%.vkp")), "<Brelix_SETTINGS/>");

    const auto result = PlatformTrash::moveToTrash (original);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_FALSE (original.exists());
    EXPECT_EQ (PlatformTrash::getTrashFolder(), home.folder.getChildFile ("Trash"));
    // With no collision the trashed name equals the original file name.
    EXPECT_EQ (trashFiles().getChildFile (original.getFileName()).loadFileAsString(), "<Brelix_SETTINGS/>");
    expectInfo (original.getFileName(), original);

    // The folders it made are the owner's alone.
    for (const auto& folder : { PlatformTrash::getTrashFolder(), trashFiles(), trashInfo() })
        EXPECT_EQ (modeOf (folder), 0700) << folder.getFullPathName();
}

// Each row depends on the rows before it, because the names they took stay in the trash.
TEST (PlatformTrash, FilesOfTheSameNameGetDistinctNames)
{
    ScopedDataHome home ("trash-names");
    // Something already holds "Pad.3.vkp" in the trash without an info file: that name is skipped.
    makeFile (trashFiles().getChildFile ("Pad.3.vkp"), "stray");

    // folder and name give the original file; trashedAs is the name it must get in Trash/files.
    struct Row { const char* folder; const char* name; const char* trashedAs; };
    // Traced in order: the first "Pad.vkp" keeps its name. The second gets ".2" before the
    // extension. The third would be "Pad.3.vkp", but the stray file holds that name, so it becomes
    // "Pad.4.vkp". ".vkp" and "Readme" have no extension before which to insert, so ".2" is
    // appended.
    const Row rows[] = {
        { "A", "Pad.vkp", "Pad.vkp" },
        { "B", "Pad.vkp", "Pad.2.vkp" },
        { "C", "Pad.vkp", "Pad.4.vkp" },
        { "A", ".vkp", ".vkp" },
        { "B", ".vkp", ".vkp.2" },
        { "A", "Readme", "Readme" },
        { "B", "Readme", "Readme.2" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.trashedAs);
        // The content is the folder plus the name, for example "BPad.vkp". Each row's content is
        // therefore unique, and the read-back shows which original landed under which name.
        const auto original = makeFile (home.folder.getChildFile (row.folder).getChildFile (row.name), row.folder + juce::String (row.name));
        ASSERT_TRUE (PlatformTrash::moveToTrash (original).wasOk());
        EXPECT_FALSE (original.exists());
        EXPECT_EQ (trashFiles().getChildFile (row.trashedAs).loadFileAsString(), row.folder + juce::String (row.name));
        expectInfo (row.trashedAs, original);
    }

    // The stray file is neither overwritten nor given an info file.
    EXPECT_EQ (trashFiles().getChildFile ("Pad.3.vkp").loadFileAsString(), "stray");
    EXPECT_FALSE (trashInfo().getChildFile ("Pad.3.vkp.trashinfo").exists());
}

TEST (PlatformTrash, AFailureKeepsTheFileAndLeavesNothingBehind)
{
    ScopedDataHome home ("trash-fail");
    const auto original = makeFile (home.folder.getChildFile ("Presets/Keep.vkp"), "keep me");

    // Nothing to move.
    EXPECT_FALSE (PlatformTrash::moveToTrash (home.folder.getChildFile ("Presets/Missing.vkp")).wasOk());
    // A default juce::File has an empty path, and the move must refuse it.
    EXPECT_FALSE (PlatformTrash::moveToTrash (juce::File()).wasOk());
    // A folder is refused too, and the next line confirms it was left in place.
    EXPECT_FALSE (PlatformTrash::moveToTrash (original.getParentDirectory()).wasOk());
    EXPECT_TRUE (original.getParentDirectory().isDirectory());

    // The trash cannot be made: a file stands where its folder would be.
    {
        // A plain file named "Trash" stops the trash folder from being made. It is deleted
        // afterwards, so the later steps can create the real folders.
        const auto blocker = makeFile (home.folder.getChildFile ("Trash"), "not a folder");
        const auto result = PlatformTrash::moveToTrash (original);
        EXPECT_FALSE (result.wasOk());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
        EXPECT_EQ (original.loadFileAsString(), "keep me");
        blocker.deleteFile();
    }

    // The info file can be written, but the file cannot be moved into files/: the info goes.
    ASSERT_TRUE (trashFiles().createDirectory());
    ASSERT_TRUE (trashInfo().createDirectory());
    {
        // When folder modes do not stop this process, the read-only folder proves nothing, so the
        // test is skipped.
        testing_support::ScopedReadOnlyFolder readOnly (trashFiles());
        if (! readOnly.isEffective)
            GTEST_SKIP() << "folder modes do not stop this process";

        // Here the info file can be written but the move into files/ fails. The checks below
        // demand that the written info file is removed again.
        EXPECT_FALSE (PlatformTrash::moveToTrash (original).wasOk());
    }
    EXPECT_EQ (original.loadFileAsString(), "keep me");
    EXPECT_EQ (trashInfo().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (trashFiles().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // No info file can be written: nothing moves.
    {
        // With info/ read-only no info file can be made. The file must stay where it is and files/
        // must stay empty, so the info is written before the file moves.
        testing_support::ScopedReadOnlyFolder readOnly (trashInfo());
        EXPECT_FALSE (PlatformTrash::moveToTrash (original).wasOk());
    }
    EXPECT_EQ (original.loadFileAsString(), "keep me");
    EXPECT_EQ (trashFiles().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (PlatformTrash, AFileOnAnotherFileSystemIsCopiedThenRemoved)
{
    ScopedDataHome home ("trash-device");
    // The test needs a folder on a different device from the data home, told apart by st_dev,
    // because a plain rename cannot cross file systems.
    const juce::File shared ("/dev/shm");
    struct stat homeInfo {}, sharedInfo {};
    if (! shared.isDirectory() || ::stat (home.folder.getFullPathName().toRawUTF8(), &homeInfo) != 0
        || ::stat (shared.getFullPathName().toRawUTF8(), &sharedInfo) != 0 || homeInfo.st_dev == sharedInfo.st_dev)
        GTEST_SKIP() << "no second file system to trash from";

    // TemporaryFile removes its file on destruction if it still exists, so a failed move leaves
    // nothing in /dev/shm.
    juce::TemporaryFile temporary (shared.getChildFile ("brelix-trash.vkp"));
    const auto original = makeFile (temporary.getFile(), "across devices");
    if (! original.existsAsFile())
        GTEST_SKIP() << "the second file system (/dev/shm) takes no files of this user";

    ASSERT_TRUE (PlatformTrash::moveToTrash (original).wasOk());
    EXPECT_FALSE (original.exists());
    EXPECT_EQ (trashFiles().getChildFile (original.getFileName()).loadFileAsString(), "across devices");
    // The Path line records the /dev/shm location, not a path inside the data home.
    expectInfo (original.getFileName(), original);
}
