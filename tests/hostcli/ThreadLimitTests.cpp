// The host and the module under a limit on the threads the process may
// start (RLIMIT_NPROC): a video through one and through several faces
// objects, and a still with the rotation search, end as they do without the
// limit, with the same output. Thread starts that fail fall back to fewer
// threads (the module's pool, the host's frame objects and read-ahead);
// none may end the process. The limit binds a user other than root only, so
// the host runs as "nobody" from a copy that user can read; the test needs
// root for that and is skipped otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/ShellCommand.h"

namespace {

using TestSupport::ReadFile;
using TestSupport::Shell;

class HostUnderThreadLimit : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizers' own threads do not fit the limits";
#endif
        if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/prlimit", X_OK) != 0)
            GTEST_SKIP() << "needs root, setpriv and prlimit to run the host as another user";
        char folder[] = "/tmp/vexlune-nproc-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        mDir = folder;
        ASSERT_EQ(::chmod(folder, 0755), 0);
        const std::string data = VEXLUNE_TESTDATA_DIR;
        ASSERT_EQ(Shell("cp '" VEXLUNE_HOST_PATH "' '" + mDir + "/vexlune-host' && cp -r '" VEXLUNE_MODULE_DIR "' '" +
                        mDir + "/module' && mkdir '" + mDir + "/frames' && for i in 1 2 3; do cp '" + data +
                        "/solvay_1927.png' \"" + mDir + "/frames/f$i.png\"; done && cp '" + data +
                        "/grace_hopper.jpg' '" + mDir + "/' && chmod -R a+rX '" + mDir + "'"),
                  0);
    }
    void TearDown() override
    {
        if (!mDir.empty())
            Shell("rm -rf '" + mDir + "'");
    }

    // The host's JSON for the arguments, run as nobody under at most
    // threads processes and threads (0: as root, without a limit).
    std::string Run(int threads, const std::string& args, int& code)
    {
        const std::string limit = threads > 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=" +
                                                    std::to_string(threads) + " "
                                              : "";
        code = Shell("cd '" + mDir + "' && " + limit + "./vexlune-host --module ./module/Vexlune.so --quiet " + args +
                     " >out.json 2>err.txt");
        return ReadFile(mDir + "/out.json");
    }

    std::string mDir;
};

TEST_F(HostUnderThreadLimit, EndsAsWithoutTheLimit)
{
    for (const std::string args : {"frames --frame-threads 1", "frames --frame-threads 4", "grace_hopper.jpg"}) {
        int code = -1;
        const std::string expected = Run(0, args, code);
        ASSERT_EQ(code, 0) << args;
        ASSERT_NE(expected.find("\"faces\""), std::string::npos) << args;
        for (int threads : {1, 2, 3, 5, 8}) {
            SCOPED_TRACE(args + ", at most " + std::to_string(threads) + " threads");
            const std::string out = Run(threads, args, code);
            EXPECT_EQ(code, 0) << ReadFile(mDir + "/err.txt");
            EXPECT_EQ(out, expected);
        }
    }
}

} // namespace
