// The host and the module under a cap on the process's address space
// (RLIMIT_AS): a 4096 x 4096 still searched at the default five angles fits
// in 2.5 GiB, with the same output as without the cap, because the request
// runs its angles within its memory budget (side by side, the five angles
// needed more than 3 GiB). The sanitizers reserve address space of their
// own, so the test does not run under them.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/ShellCommand.h"

using TestSupport::ReadFile;
using TestSupport::Shell;

TEST(HostUnderAddressSpaceCap, AFourThousandPixelSquareAtFiveAnglesFitsTwoAndAHalfGiB)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    if (::access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "needs prlimit";
    char folder[] = "/tmp/vexlune-as-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string picture = dir + "/square.png";
    ASSERT_EQ(Shell("'" VEXLUNE_BIGPICTURE_PATH "' 4096 4096 '" + picture + "'"), 0);
    const std::string host =
        "'" VEXLUNE_HOST_PATH "' --module '" VEXLUNE_MODULE_DIR "/Vexlune.so' --quiet '" + picture + "'";

    const int free = Shell(host + " >'" + dir + "/free.json' 2>/dev/null");
    const int capped = Shell("/usr/bin/prlimit --as=2684354560 " + host + " >'" + dir + "/capped.json' 2>'" + dir +
                             "/capped.txt'");
    const std::string expected = ReadFile(dir + "/free.json");
    const std::string out = ReadFile(dir + "/capped.json");
    const std::string messages = ReadFile(dir + "/capped.txt");
    Shell("rm -rf '" + dir + "'");

    ASSERT_EQ(free, 0);
    EXPECT_NE(expected.find("\"angles\":[0.0,-15.0,15.0,-30.0,30.0]"), std::string::npos) << expected;
    EXPECT_EQ(expected.find("anglesLeftOut"), std::string::npos) << expected;
    EXPECT_NE(expected.find("\"faces\":[{"), std::string::npos);
    EXPECT_EQ(capped, 0) << messages;
    EXPECT_EQ(out, expected);
}
