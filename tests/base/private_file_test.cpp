/*
 * Exercises open_regular_file and create_private_folders on a real temporary folder, under a fixed
 * umask so that created modes are predictable. New files should come out 0600 and new folders
 * 0700, while existing ones keep their mode. Anything that is not a regular file is refused with
 * os_error 0, and OS failures carry their errno. Opens that could block on a FIFO run on a
 * separate thread with a timeout, so a blocking open fails the test instead of hanging it.
 */
#include "velquor/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velquor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps the permission bits plus setuid, setgid and sticky (07777) and masks off the file type. A
// failed stat gives 0, which no expected mode equals, so a missing path fails the comparison.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Runs a piece of a test under the usual umask 022, whatever the runner's is.
class UsualUmask : public ::testing::Test {
protected:
    // umask is process-wide, so SetUp installs 022 and keeps the previous mask for TearDown. Under
    // 022 a plain create would give 0644, which makes a 0600 result meaningful.
    void SetUp() override { old_ = ::umask(022); }
    void TearDown() override { ::umask(old_); }
    testing::TempDir dir_{"velquor-private"};

private:
    mode_t old_ = 022;
};

using OpenRegularFile = UsualUmask;
using CreatePrivateFolders = UsualUmask;

TEST_F(OpenRegularFile, CreatesPrivateFilesAndKeepsTheModeOfExistingOnes) {
    const fs::path fresh = dir_.path() / "fresh.log";
    auto made = open_regular_file(fresh, O_WRONLY | O_APPEND | O_CREAT);
    ASSERT_TRUE(made);
    EXPECT_EQ(mode_of(fresh), 0600);
    ASSERT_EQ(::write(made->get(), "x", 1), 1);

    const fs::path shared = dir_.path() / "shared.log";
    std::ofstream(shared) << "kept\n";
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    // O_CREAT on a file that already exists must not reset its mode: the 0644 set by chmod has to
    // survive.
    auto opened = open_regular_file(shared, O_WRONLY | O_APPEND | O_CREAT);
    ASSERT_TRUE(opened);
    EXPECT_EQ(mode_of(shared), 0644);
    // The descriptor blocks as usual and writes at the end.
    EXPECT_EQ(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(::write(opened->get(), "more\n", 5), 5);
    std::ifstream in(shared);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "kept\nmore\n");
}

TEST_F(OpenRegularFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
    const fs::path fifo = dir_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
        int flags;
        int os_error;  // 0: not a regular file
    };
    // The FIFO and device cases exist but are the wrong type and expect os_error 0, while the
    // folder and missing-file cases expect the errno reported by the open itself.
    const Case cases[] = {
        {"FIFO for writing, no reader", fifo, O_WRONLY | O_APPEND | O_CREAT, 0},
        {"FIFO for reading, no writer", fifo, O_RDONLY, 0},
        {"character device", "/dev/null", O_WRONLY | O_APPEND | O_CREAT, 0},
        {"folder for reading", dir_.path(), O_RDONLY, EISDIR},
        {"folder for writing", dir_.path(), O_WRONLY | O_APPEND | O_CREAT, EISDIR},
        {"missing without O_CREAT", dir_.path() / "missing", O_RDONLY, ENOENT},
    };
    for (const Case& c : cases) {
        // A blocking open would never come back: run it aside and, should it
        // hang, release it by opening the FIFO's other end.
        auto opening = std::async(std::launch::async, [&] { return open_regular_file(c.path, c.flags); });
        // On timeout, opening the FIFO O_RDWR gives it both a reader and a writer, which releases
        // the pending open. Without that, the future's destructor would wait forever.
        if (opening.wait_for(5s) != std::future_status::ready) {
            const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            opening.wait();
            ::close(other_end);
            ADD_FAILURE() << c.name << ": the open blocked";
            continue;
        }
        auto r = opening.get();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().os_error, c.os_error) << c.name;
    }
    EXPECT_EQ(FileOpenError{0}.text(), "not a regular file");
    // An errno renders as the system message followed by '(os error N)'; 0 has its own wording.
    EXPECT_EQ(FileOpenError{EISDIR}.text(), "Is a directory (os error 21)");

    // A FIFO that has a reader opens at once, and is refused all the same.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // With a reader present the open succeeds at once, so this case checks the type test rather
    // than an open that waits or fails.
    auto r = open_regular_file(fifo, O_WRONLY | O_APPEND | O_CREAT);
    ::close(reader);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error, 0);
}

TEST_F(CreatePrivateFolders, NewFoldersAre0700AndExistingOnesKeepTheirMode) {
    const fs::path shared = dir_.path() / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    // An error_code converts to false on success. Only the folders created here get 0700; the
    // existing 0755 parent is left unchanged.
    EXPECT_FALSE(create_private_folders(shared / "a" / "b"));
    EXPECT_EQ(mode_of(shared), 0755);
    EXPECT_EQ(mode_of(shared / "a"), 0700);
    EXPECT_EQ(mode_of(shared / "a" / "b"), 0700);
    EXPECT_FALSE(create_private_folders(shared / "a" / "b"));  // all there already
    // A trailing empty component, meaning a path that ends in a separator, must not count as one
    // more folder.
    EXPECT_FALSE(create_private_folders(shared / "a" / "c" / ""));

    std::ofstream(dir_.path() / "file") << "x";
    // A regular file anywhere in the path yields not_a_directory, and nothing is created below it.
    EXPECT_EQ(create_private_folders(dir_.path() / "file" / "sub"), std::errc::not_a_directory);
    EXPECT_EQ(create_private_folders(dir_.path() / "file"), std::errc::not_a_directory);
    EXPECT_FALSE(fs::exists(dir_.path() / "file" / "sub"));
}

TEST_F(CreatePrivateFolders, RelativePathsStartAtTheCurrentFolder) {
    const fs::path old = fs::current_path();
    // The current directory is process-wide, so it is put back right after the one call that needs
    // it.
    fs::current_path(dir_.path());
    const std::error_code made = create_private_folders(".local/state/velquor");
    fs::current_path(old);
    EXPECT_FALSE(made);
    EXPECT_EQ(mode_of(dir_.path() / ".local"), 0700);
    EXPECT_EQ(mode_of(dir_.path() / ".local/state/velquor"), 0700);
}

}  // namespace
}  // namespace velquor
