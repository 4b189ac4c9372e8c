// Lock files of the UUCP convention: a port another program has locked is
// neither listed nor opened, a stale lock is taken over, ours is written at
// open and removed at close, and a folder that takes no lock is no obstacle.
#include "link/PortLock.h"
#include "link/LinkUtil.h"
#include "proc/ChildProcess.h"
#include "tests/link/LinkTestUtil.h"
#include "tests/link/ScratchFolder.h"
#include "tests/support/FileText.h"
#include "tests/support/NormalUser.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::PtyPair;

// One row of the table: the lock file's text and the owner expected from it, with -1 wherever the
// text yields no usable pid.
struct OwnerCase {
    const char* name;
    const char* content;
    pid_t owner;
};
// gtest prints a failing parameter with this, so a report shows the case's name rather than the
// struct's raw bytes.
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class LockOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(LockOwner, IsTheNumberStartingTheFirstLine)
{
    EXPECT_EQ(portlock::OwnerOf(GetParam().content), GetParam().owner);
}

// The owner is taken only from a number that starts the first line, after any leading spaces.
// Examples: the padded ten-column form gives 12345, trailing words are ignored, and "2147483647"
// is the largest accepted. Empty text, text with no digits, a number on the second line, 0, a
// negative number and one past the pid range each give -1.
INSTANTIATE_TEST_SUITE_P(
    Forms, LockOwner,
    testing::Values(OwnerCase{"Hdb", "     12345\n", 12345},
                    OwnerCase{"Minicom", "     12345 minicom tech\n", 12345},
                    OwnerCase{"QtLockFile", "12345\nkestrel\nbench-pc\n", 12345},
                    OwnerCase{"NoLineEnd", "12345", 12345},
                    OwnerCase{"LargestPid", "2147483647\n", 2147483647}, OwnerCase{"Empty", "", -1},
                    OwnerCase{"NoNumber", "minicom\n", -1}, OwnerCase{"NumberOnSecondLine", "\n12345\n", -1},
                    OwnerCase{"Zero", "         0\n", -1}, OwnerCase{"Negative", "-12345\n", -1},
                    OwnerCase{"PastThePidRange", "99999999999999999999\n", -1}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

// The lock name is "LCK.." plus the device's name. A slash left inside it, as in pts/3, becomes
// "_".
TEST(LockName, IsTheDevicesNameInTheLockFolder)
{
    portlock::SetFolder("/run/test-locks");
    EXPECT_EQ(portlock::PathFor("/dev/ttyUSB0"), "/run/test-locks/LCK..ttyUSB0");
    EXPECT_EQ(portlock::PathFor("/dev/pts/3"), "/run/test-locks/LCK..pts_3") << "as Qt names it";
    EXPECT_EQ(portlock::PathFor("/tmp/kestrel-demo-1000/ttySIM0"), "/run/test-locks/LCK..ttySIM0");
    // The folder stays set after this test unless it is reset here. An empty folder selects
    // /var/lock, as the next check confirms.
    portlock::SetFolder("");
    EXPECT_EQ(portlock::PathFor("/dev/ttyS0"), "/var/lock/LCK..ttyS0");
}

// A pid that belonged to a process that has ended.
pid_t DeadPid()
{
    // Starts `true`, waits up to five seconds for it to end, and hands back its pid. If the start
    // fails it returns -1, which callers assert against.
    ChildProcess child;
    if (!child.Start({"true"}))
        return -1;
    const pid_t pid = child.Pid();
    child.WaitForExit(std::chrono::milliseconds(5000));
    return pid;
}

bool Exists(const std::string& path)
{
    // lstat does not follow a link, so a lock that is itself a symbolic link counts as present
    // even when its target is gone.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string Hdb(pid_t pid)
{
    // The pid is right-aligned in ten columns and followed by a newline. For example, 12345
    // becomes five spaces, "12345" and "\n". INT_MAX's ten digits plus the newline and the
    // terminator fit in 16 bytes.
    char line[16];
    std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(pid));
    return line;
}

// The forms in use, filled with a pid.
struct FormCase {
    const char* name;
    std::string (*content)(pid_t);
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// The Minicom form keeps the ten padded columns of Hdb without its newline, then adds words. The
// Qt form puts the bare pid on its own line.
const FormCase kForms[] = {
    {"Hdb", Hdb},
    {"Minicom", [](pid_t pid) { return Hdb(pid).substr(0, 10) + " minicom tech\n"; }},
    {"QtLockFile", [](pid_t pid) { return std::to_string(pid) + "\nqtserialterminal\nbench-pc\n"; }},
};

// A pair, and a lock folder of the test's own.
class PortLocks : public testing::TestWithParam<FormCase> {
protected:
    void SetUp() override
    {
        // An empty path would select /var/lock, so the suite stops here instead of writing locks
        // into the system folder.
        ASSERT_FALSE(m_folder.empty());
        portlock::SetFolder(m_folder);
    }
    void TearDown() override
    {
        // The port is closed first, so our lock is removed from the test's folder before the
        // default folder is restored.
        CloseComPort();
        portlock::SetFolder("");
    }

    // The lock under every name this test reaches the port by.
    std::vector<std::string> Locks() const
    {
        // The port list's name, turned into a path, and the pair's path may lock under different
        // names. Both are returned so a planted lock is found whichever one the code checks.
        return {portlock::PathFor(ComPortPath(m_pair.NameA())), portlock::PathFor(m_pair.PathA())};
    }
    void Plant(const std::string& content)
    {
        // Each temporary stream is flushed and closed at the end of its statement, so the file is
        // complete before the next line reads it.
        for (const std::string& lock : Locks())
            std::ofstream(lock) << content;
    }

    PtyPair m_pair;
    ScratchFolder m_scratch{"kestrel-locks"};
    // Members are built in declaration order, so m_scratch exists before this reference binds to
    // its path.
    const std::string& m_folder = m_scratch.Path();
};

TEST_P(PortLocks, LiveLockOfAnotherProcessHoldsThePort)
{
    // The sleeper keeps the planted pid alive for as long as the test runs.
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start({"sleep", "30"}));
    const pid_t other = sleeper.Pid();
    const std::string content = GetParam().content(other);
    Plant(content);
    EXPECT_EQ(ProbeComPort(m_pair.NameA()), 0);
    EXPECT_EQ(LastReason(), LinkFailure::PortLocked);
    EXPECT_EQ(OpenComPort(m_pair.PathA().c_str(), 9600, link_cfg::kParityNone), 0);
    EXPECT_EQ(LastReason(), LinkFailure::PortLocked);
    EXPECT_FALSE(IsComPortOpen());
    for (const std::string& lock : Locks())
        EXPECT_EQ(testsupport::FileText(lock), content) << "the other's lock stays";
    // Who holds it, by path and by the name the port list gives.
    EXPECT_EQ(PortLockOwner(m_pair.PathA()), other);
    EXPECT_EQ(PortLockOwner(m_pair.NameA()), other);
    // Ends the sleeper so no process outlives the test.
    sleeper.Kill();
}

TEST_P(PortLocks, StaleLockIsTakenOver)
{
    // The pid's process has already ended, so a lock naming it is stale.
    const pid_t dead = DeadPid();
    ASSERT_GT(dead, 0);
    Plant(GetParam().content(dead));
    EXPECT_EQ(PortLockOwner(m_pair.PathA()), -1) << "an ended process holds nothing";
    EXPECT_EQ(ProbeComPort(m_pair.NameA()), 1);
    ASSERT_EQ(OpenComPort(m_pair.PathA().c_str(), 9600, link_cfg::kParityNone), 1);
    const std::string lock = portlock::PathFor(m_pair.PathA());
    // Taking over rewrites the lock with this process's pid in the ten-column form, whatever form
    // the stale lock had.
    EXPECT_EQ(testsupport::FileText(lock), Hdb(getpid())) << "ours now, in the HDB form";
    EXPECT_EQ(PortLockOwner(m_pair.PathA()), -1) << "our own lock is no other's";
    CloseComPort();
    EXPECT_FALSE(Exists(lock));
}

INSTANTIATE_TEST_SUITE_P(Forms, PortLocks, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<FormCase>& info) {
                             return std::string(info.param.name);
                         });

using OwnLock = PortLocks;

// The reopen at 19200 must leave the lock in place. Each failed open must leave none: parity code
// 7 is refused as BadParity, and a path ending in "missing" does not exist.
TEST_F(OwnLock, WrittenAtOpenRemovedAtCloseAndReopen)
{
    const std::string lock = portlock::PathFor(m_pair.PathA());
    ASSERT_EQ(OpenComPort(m_pair.PathA().c_str(), 9600, link_cfg::kParityNone), 1);
    EXPECT_EQ(testsupport::FileText(lock), Hdb(getpid()));
    ASSERT_EQ(OpenComPort(m_pair.PathA().c_str(), 19200, link_cfg::kParityNone), 1)
        << "a reopen takes it again";
    EXPECT_EQ(testsupport::FileText(lock), Hdb(getpid()));
    CloseComPort();
    EXPECT_FALSE(Exists(lock));

    // A failed open leaves no lock behind.
    EXPECT_EQ(OpenComPort(m_pair.PathA().c_str(), 9600, 7), 0);
    EXPECT_EQ(LastReason(), LinkFailure::BadParity);
    EXPECT_FALSE(Exists(lock));
    EXPECT_EQ(OpenComPort((m_pair.PathA() + "missing").c_str(), 9600, link_cfg::kParityNone), 0);
    EXPECT_EQ(LastReason(), LinkFailure::PortMissing);
    EXPECT_FALSE(Exists(portlock::PathFor(m_pair.PathA() + "missing")));
    // An empty folder shows that no file of any name, temporary ones included, was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 0)
        << "no temporary file left either";
}

// Where no lock can be written, the port opens as before, and a live lock
// found there still holds it.
TEST_F(OwnLock, FolderThatTakesNoLock)
{
    // This folder does not exist, so no lock can be written there, yet the open still succeeds.
    portlock::SetFolder(m_folder + "/missing");
    ASSERT_EQ(OpenComPort(m_pair.PathA().c_str(), 9600, link_cfg::kParityNone), 1);
    CloseComPort();

    // Read-only folders, one empty, one with a live lock: init's, which runs
    // and, to a normal user, belongs to another user.
    const std::string empty = m_folder + "/read-only";
    const std::string locked = m_folder + "/read-only-locked";
    for (const std::string& dir : {empty, locked})
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    portlock::SetFolder(locked);
    // Init's pid is planted while the folder is still writable. Both folders are then made
    // read-only.
    Plant(Hdb(1));
    for (const std::string& dir : {empty, locked})
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    // The scratch folder is opened up so a normal user can enter the read-only folders inside it.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);

    portlock::SetFolder(empty);
    EXPECT_EQ(testsupport::AsNormalUser(
                  {m_pair.PathA()},
                  [&]() -> std::string {
                      // The check only means something if the folder really is unwritable for this
                      // user, so that is confirmed first.
                      if (access(empty.c_str(), W_OK) == 0)
                          return empty + " is writable";
                      if (OpenComPort(m_pair.PathA().c_str(), 9600, link_cfg::kParityNone) != 1)
                          return "not opened with an unwritable lock folder";
                      CloseComPort();
                      return "";
                  }),
              "");

    // Here the live lock belongs to a process of another user. Both the probe and the open must
    // still refuse with PortLocked.
    portlock::SetFolder(locked);
    EXPECT_EQ(testsupport::AsNormalUser(
                  {m_pair.PathA()},
                  [&]() -> std::string {
                      if (ProbeComPort(m_pair.NameA()) != 0)
                          return "probed free despite a live lock";
                      if (LastReason() != LinkFailure::PortLocked)
                          return std::string("probe refused for ") + LinkFailureName(LastReason());
                      if (OpenComPort(m_pair.PathA().c_str(), 9600, link_cfg::kParityNone) != 0)
                          return "opened despite the live lock of another user's process";
                      if (LastReason() != LinkFailure::PortLocked)
                          return std::string("open refused for ") + LinkFailureName(LastReason());
                      return "";
                  }),
              "");
}

}  // namespace
