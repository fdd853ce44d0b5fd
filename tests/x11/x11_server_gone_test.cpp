// The X server goes away under a host that plays into one of its windows: the
// library closes nothing through the broken connection, so unloading it and
// ending the process both come back. Runs on a virtual X server of its own,
// killed by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "own_server.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

namespace {

// A program started with its standard input and output on pipes of ours.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The variables given replace those of the same name.
        for (char** e = environ; *e; ++e) {
            const std::string name(*e, std::strcspn(*e, "="));
            bool replaced = false;
            for (const std::string& mine : env)
                replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced)
                envp.push_back(*e);
        }
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child() {
        Kill();
        if (m_in >= 0)
            close(m_in);
        if (m_out >= 0)
            close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }
    // The next line it writes; empty when none comes in time.
    std::string ReadLine(int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = m_buffered.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffered.substr(0, nl);
                m_buffered.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return "";
            char buf[256];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return "";
            m_buffered.append(buf, size_t(n));
        }
    }
    void WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(write(m_in, text.data(), text.size()), ssize_t(text.size()));
    }
    // Its exit status once it ends in time; -1 when it does not (it is then
    // killed).
    int Wait(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
        return -1;
    }
    void Kill() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffered;
};

struct GoneCase {
    const char* name;
    const char* leave;  // dlclose or exit
    const char* state;  // playing or paused
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class X11ServerGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(X11ServerGone, TheHostStillUnloadsTheLibraryAndEnds) {
    const GoneCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(CopyFile(QL_TEST_LIB_PATH, dir.File("libqlplayer.so")));
    ASSERT_TRUE(CopyFile(std::string(QL_TEST_MODULE_DIR) + "/libf264.so", dir.File("libf264.so")));
    const SampleRecording rec = SampleRecording::MakeFd(SmallRecordingParams(250, false));
    const std::string path = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));

    OwnServer server;
    if (server.Name().empty())
        GTEST_SKIP() << "cannot start Xvfb";
    // Xlib itself misbehaves when the server goes in the middle of one of
    // our requests (it unlocks its display lock twice); only that is let
    // pass in a host built with ThreadSanitizer.
    const std::string suppressions = dir.Write("tsan.supp", "mutex:libX11.so\n");
    const char* tsan = std::getenv("TSAN_OPTIONS");
    Child host({QL_TEST_SERVER_GONE_HOST, dir.File("libqlplayer.so"), path, c.leave, c.state},
               // What Xlib made on a connection whose server is gone (the
               // drawing contexts) can only be given up, never freed.
               {"DISPLAY=" + server.Name(), "QLPLAYER_AUDIO=null", "ASAN_OPTIONS=detect_leaks=0",
                std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") + ":suppressions=" + suppressions});
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.ReadLine(), "playing");
    server.Stop();
    host.WriteLine("go");
    EXPECT_EQ(host.ReadLine(15000), "done");
    EXPECT_EQ(host.Wait(10000), 0) << "the host did not end";
}

INSTANTIATE_TEST_SUITE_P(Leaving, X11ServerGone,
                         ::testing::Values(GoneCase{"UnloadWhilePlaying", "dlclose", "playing"},
                                           GoneCase{"UnloadWhilePaused", "dlclose", "paused"},
                                           GoneCase{"ExitWhilePlaying", "exit", "playing"},
                                           GoneCase{"ExitWhilePaused", "exit", "paused"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
