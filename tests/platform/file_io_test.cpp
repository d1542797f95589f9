/*
 * Checks the file functions against real files, with each test that writes working in a temp
 * folder of its own. The writing tests mostly follow one path: put known content in place, call
 * the function, then read the target back and often count the folder's entries, so that a leftover
 * temporary shows up as one entry too many. Failures are provoked through folder permissions, a
 * file size limit and writers that fail or throw. Changes to the process or to folder permissions
 * are undone before the results are checked. What the kernel permits depends on the user, so some
 * tests skip or expect something else under root.
 */
#include "file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>
#include <csignal>

#include <functional>
#include <new>
#include <vector>

#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempFolder;
using test::writeText;

// The span only borrows the string's storage. With a literal argument the temporary string lives
// until the end of the full expression, so use the result inside the same call and do not store
// it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct FirstLineCase {
    std::string content;
    std::string expected;
};

TEST(ReadFirstLine, TakesTheFirstLineWithoutItsLineEnd) {
    // The rows cover both line ends, a last line without one, and an empty first line. The row
    // with a NUL passes its length of 4, because the plain constructor would stop at the NUL; the
    // line read from it ends there, giving "a".
    const std::vector<FirstLineCase> cases = {
        {"D:\\Cal\r\nsecond\r\n", "D:\\Cal"},
        {"D:\\Cal\nsecond", "D:\\Cal"},
        {"no line end", "no line end"},
        {"", ""},
        {"\r\nx", ""},
        {std::string("a\0b\n", 4), "a"},
        {"trailing\\\r\n", "trailing\\"},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        writeText(temp.path() / "f.txt", c.content);
        EXPECT_EQ(readFirstLine(temp.path() / "f.txt"), c.expected) << c.content;
    }
}

TEST(ReadFirstLine, MissingFileOrFolderCannotBeOpened) {
    TempFolder temp;
    // A file that cannot be opened gives nullopt, which callers can tell apart from the empty
    // string of an empty file. A folder counts as unopenable.
    EXPECT_EQ(readFirstLine(temp.path() / "missing.txt"), std::nullopt);
    EXPECT_EQ(readFirstLine(temp.path()), std::nullopt);
}

TEST(ReadFirstLine, HugeLineIsCutAtTheLimit) {
    TempFolder temp;
    // Three times the limit, with the line end far behind it: the reader must return the first
    // kMaxFirstLineBytes characters and not fail.
    writeText(temp.path() / "big.txt", std::string(3 * kMaxFirstLineBytes, 'x') + "\n");
    const auto line = readFirstLine(temp.path() / "big.txt");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), kMaxFirstLineBytes);
}

TEST(CreateFolder, CreatesOneLevelOnly) {
    TempFolder temp;
    EXPECT_TRUE(createFolder(temp.path() / "a"));
    EXPECT_TRUE(fs::is_directory(temp.path() / "a"));
    // True means that this call made the folder, so one that already exists gives false.
    EXPECT_FALSE(createFolder(temp.path() / "a"));        // exists
    EXPECT_FALSE(createFolder(temp.path() / "x" / "y"));  // parent missing
    EXPECT_FALSE(fs::exists(temp.path() / "x"));
}

TEST(ProcessPaths, ExecutableAndCurrentDirectoryAreKnown) {
    // This ties the test to the name of its own binary; renaming the build target means changing
    // the string here.
    EXPECT_EQ(executablePath().filename(), "test_platform_file_io");
    EXPECT_EQ(currentDirectory(), fs::current_path());
}

TEST(WriteFileAtomically, ReplacesContentAndKeepsPermissions) {
    TempFolder temp;
    const fs::path file = temp.path() / "frame.raw";
    writeText(file, "old content that is longer");
    // Mode 0640 is owner read and write plus group read, the three bits expected below. A file
    // moved into place brings its own mode, so the old one has to be carried over.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(file, bytesOf("new")));
    EXPECT_EQ(readText(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, WritesThroughASymbolicLink) {
    TempFolder temp;
    writeText(temp.path() / "real.ini", "old");
    // The link's target is relative and resolves against the folder of the link, not the current
    // directory. A rename onto the link's own name would turn it into a plain file and leave
    // real.ini with the old text.
    fs::create_symlink("real.ini", temp.path() / "link.ini");
    ASSERT_TRUE(writeFileAtomically(temp.path() / "link.ini", bytesOf("new")));
    EXPECT_TRUE(fs::is_symlink(temp.path() / "link.ini"));
    EXPECT_EQ(readText(temp.path() / "real.ini"), "new");
}

TEST(WriteFileAtomically, FailureLeavesTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission checks do not apply to root";
    }
    TempFolder temp;
    const fs::path folder = temp.path() / "locked";
    fs::create_directory(folder);
    writeText(folder / "dose.txt", "old");
    // Without the write bit on the folder no entry can be created or renamed in it, although
    // dose.txt itself stays writable.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writeFileAtomically(folder / "dose.txt", bytesOf("new")));
    // The write bit comes back before the check, since removing entries from the folder later
    // needs it as well.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(readText(folder / "dose.txt"), "old");
}

TEST(WriteFileAtomically, FailsWithoutHarmOnAFolderOrAMissingFolder) {
    TempFolder temp;
    fs::create_directory(temp.path() / "dir");
    // The file inside would reveal a call that removed or replaced the folder.
    writeText(temp.path() / "dir" / "keep", "k");
    EXPECT_FALSE(writeFileAtomically(temp.path() / "dir", bytesOf("x")));
    EXPECT_EQ(readText(temp.path() / "dir" / "keep"), "k");
    EXPECT_FALSE(writeFileAtomically(temp.path() / "missing" / "f", bytesOf("x")));
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

TEST(WriteFileAtomically, ShortWriteLeavesTheOldFileAndNoTemporary) {
    // A file size limit makes the write fail part-way, as a full disk would.
    TempFolder temp;
    const fs::path file = temp.path() / "frame.raw";
    writeText(file, "old");
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ ends the process. While it is ignored, a write beyond the limit returns
    // an error that the function can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit drops, so a process without privileges can raise it again afterwards.
    // The data is 65536 bytes, so at most the first 1024 reach the disk before a write fails.
    limited.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string big(64 * 1024, 'x');
    // The result is kept in a variable so that the limit and the signal handling are restored
    // before any expectation runs.
    const bool written = writeFileAtomically(file, bytesOf(big));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(readText(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomicallyWith, AWriterThatFailsOrThrowsLeavesTheOldFileAndNoTemporary) {
    TempFolder temp;
    const fs::path file = temp.path() / "frame.tif";
    writeText(file, "old");
    // Both writers leave 7 bytes in the file before they give up. The first turns a complete write
    // into a failure with its final false, and the second leaves by an exception.
    const std::vector<std::function<bool(int)>> writers = {
        [](int fd) { return ::write(fd, "partial", 7) == 7 && false; },
        [](int fd) -> bool {
            (void)!::write(fd, "partial", 7);
            throw std::bad_alloc();
        },
    };
    for (const auto& writer : writers) {
        // The exception must not reach the caller: it comes back as false, just like a writer that
        // returns false.
        EXPECT_FALSE(writeFileAtomicallyWith(file, writer));
        EXPECT_EQ(readText(file), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    }
    // The descriptor reads back what was written, as a library that seeks and reads needs.
    ASSERT_TRUE(writeFileAtomicallyWith(file, [](int fd) {
        // Reading at offset 0 with pread needs a descriptor open for both reading and writing, and
        // it does not move the file position.
        char back[3] = {};
        return ::write(fd, "new", 3) == 3 && ::pread(fd, back, 3, 0) == 3 && std::string(back, 3) == "new";
    }));
    EXPECT_EQ(readText(file), "new");
}

// The console refuses a file the operator made read-only, as create-or-truncate would, also when it runs as root
// (where the kernel would let a rename go over it): the file, its mode and its folder stay as they were.
TEST(WriteFileWhole, AReadOnlyFileIsNeverReplaced) {
    struct ModeCase {
        fs::perms mode;
        bool refused;
    };
    const bool root = ::geteuid() == 0;
    const std::vector<ModeCase> cases = {
        {fs::perms::owner_read, true},
        {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true},
        {fs::perms::owner_read | fs::perms::owner_exec, true},
        {fs::perms::owner_read | fs::perms::owner_write, false},
        // Only the group may write: root is held to "some class may write", anyone else to the owner's bit.
        {fs::perms::owner_read | fs::perms::group_write, !root},
    };
    TempFolder temp;
    const fs::path file = temp.path() / "BPM.raw";
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        fs::permissions(file.parent_path(), fs::perms::owner_all);
        // The file is removed and made anew in each round, because a read-only one left by the
        // round before could not be opened for writing by an ordinary user.
        fs::remove(file);
        writeText(file, "kept");
        fs::permissions(file, c.mode);
        const WholeFileResult result = writeFileWhole(file, bytesOf("new"));
        EXPECT_EQ(result.outcome, c.refused ? WholeFileOutcome::ReadOnly : WholeFileOutcome::Written);
        // The second function must decide as the first did. Both write the same bytes, so the
        // content and mode checks below hold for the two calls together.
        EXPECT_EQ(writeFileAtomically(file, bytesOf("new")), !c.refused);
        EXPECT_EQ(readText(file), c.refused ? "kept" : "new");
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, c.mode);
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1) << "no temporary";
    }
}

TEST(WriteFileWhole, AReplacedFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a file to someone else";
    }
    TempFolder temp;
    const fs::path file = temp.path() / "Bright_List.txt";
    writeText(file, "old");
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    // The mode is set after the owner, since chown can clear the set-group-id bit.
    ASSERT_EQ(::chmod(file.c_str(), 02664), 0);  // set-group-id survives too
    ASSERT_EQ(writeFileWhole(file, bytesOf("new")).outcome, WholeFileOutcome::Written);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(readText(file), "new");
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 8765u);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 02664u);
}

// Asked to, the call hands back the replaced file still open: its storage is freed when the caller lets it go.
TEST(WriteFileWhole, HoldsTheReplacedFileWhenAsked) {
    TempFolder temp;
    const fs::path file = temp.path() / "image.raw";
    const WholeFileOptions hold{.flush = WholeFileFlush::ByCaller, .holdReplaced = true};
    const WholeFileResult fresh = writeFileWhole(file, bytesOf("old"), hold);
    EXPECT_EQ(fresh.outcome, WholeFileOutcome::Written);
    EXPECT_FALSE(fresh.replaced.held()) << "nothing was replaced";

    WholeFileResult again = writeFileWhole(file, bytesOf("new"), hold);
    ASSERT_EQ(again.outcome, WholeFileOutcome::Written);
    EXPECT_EQ(readText(file), "new");
    ASSERT_TRUE(again.replaced.held());
    struct stat held {};
    ASSERT_EQ(::fstat(again.replaced.get(), &held), 0);
    // No links means the old file has lost its name and exists only through the held descriptor.
    EXPECT_EQ(held.st_nlink, 0u) << "the old file is no longer named";
    // The buffer starts zeroed and is longer than the 3 bytes read, so it can be used as a
    // terminated string.
    char old[8] = {};
    EXPECT_EQ(::pread(again.replaced.get(), old, sizeof old, 0), 3);
    EXPECT_EQ(std::string(old), "old");
    again.replaced.reset();
    EXPECT_FALSE(again.replaced.held());

    EXPECT_FALSE(writeFileWhole(file, bytesOf("plain")).replaced.held()) << "not asked";
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1) << "no temporary";
}

TEST(WriteFileWhole, CreateOnlyNeverReplacesAnything) {
    TempFolder temp;
    const fs::path file = temp.path() / "received.raw";
    const WholeFileOptions createOnly{.target = WholeFileTarget::CreateOnly};
    const WholeFileResult fresh = writeFileWhole(file, bytesOf("first"), createOnly);
    EXPECT_EQ(fresh.outcome, WholeFileOutcome::Written);
    EXPECT_EQ(fresh.file, file);
    EXPECT_EQ(writeFileWhole(file, bytesOf("second"), createOnly).outcome, WholeFileOutcome::Exists);
    // The link points at nothing, yet its name is taken. Following it would create "elsewhere",
    // which is checked below.
    fs::create_symlink("elsewhere", temp.path() / "link.raw");
    EXPECT_EQ(writeFileWhole(temp.path() / "link.raw", bytesOf("x"), createOnly).outcome, WholeFileOutcome::Exists);
    EXPECT_EQ(readText(file), "first");
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere"));
    // The two entries are received.raw and the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2) << "no temporary";
}

TEST(ReadFileInto, ReadsUpToTheBufferSize) {
    TempFolder temp;
    writeText(temp.path() / "f", "abcdef");
    // The filler value shows where reading stopped: six bytes are read, so large[6] is the first
    // that must stay untouched.
    std::vector<std::uint8_t> small(4), large(10, 0xEE);
    // A file longer than the buffer is no failure; the count is then the buffer's size.
    EXPECT_EQ(readFileInto(temp.path() / "f", small), 4u);
    EXPECT_EQ(std::string(small.begin(), small.end()), "abcd");
    EXPECT_EQ(readFileInto(temp.path() / "f", large), 6u);
    EXPECT_EQ(large[6], 0xEE);
    EXPECT_EQ(readFileInto(temp.path() / "missing", large), std::nullopt);
    EXPECT_EQ(readFileInto(temp.path(), large), std::nullopt);
}

}  // namespace
}  // namespace ostrel::platform
