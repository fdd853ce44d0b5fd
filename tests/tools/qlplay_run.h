#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

// qlplay run as a user runs it: on a terminal of its own (a pseudo-terminal
// the test types keys into and reads the progress from), its standard error
// in a file. Header-only: it needs the test executable's QL_TEST_BIN_DIR.
class QlPlayRun {
public:
    // env entries ("NAME=value") are added to the test's environment;
    // "NAME=" alone removes NAME.
    QlPlayRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        const std::string slave = ptsname(m_master);
        const std::string tool = std::string(QL_TEST_BIN_DIR) + "/qlplay";
        std::vector<std::string> argStore{tool};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& mine : env)
                replaced |= entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
            if (!replaced)
                envStore.push_back(entry);
        }
        for (const auto& mine : env) {
            if (mine.back() != '=')
                envStore.push_back(mine);
        }
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_addopen(&actions, 2, m_dir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclose(&actions, m_master);
        if (posix_spawn(&m_pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~QlPlayRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            close(m_master);
    }
    QlPlayRun(const QlPlayRun&) = delete;
    QlPlayRun& operator=(const QlPlayRun&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    void Type(char key) { (void)!write(m_master, &key, 1); }

    // Reads the terminal until pred(all output so far) holds or timeout passes.
    template <typename Pred>
    bool ReadUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!pred(m_out)) {
            if (std::chrono::steady_clock::now() > end || !Pump(50))
                return pred(m_out);
        }
        return true;
    }

    // The exit status once qlplay ended, reading its terminal meanwhile; -1
    // when it did not end in time (it is then killed), -2 when a signal ended it.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (m_pid > 0) {
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = 0;
                while (Pump(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            Pump(20);
        }
        return -1;
    }

    const std::string& Out() const { return m_out; }
    std::string Err() const {
        std::ifstream in(m_dir.File("stderr"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The progress lines: every piece the terminal output's carriage returns
    // cut from the last line.
    std::vector<std::string> ProgressLines() const {
        std::vector<std::string> lines;
        std::string cur;
        for (char c : m_out) {
            if (c == '\r' || c == '\n') {
                if (cur.rfind("frame ", 0) == 0)
                    lines.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        return lines;
    }

private:
    // Takes what the terminal has within ms; false once it has nothing more
    // to give (qlplay closed it).
    bool Pump(int ms) {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return ms > 0;
        char buf[4096];
        const ssize_t n = read(m_master, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_out.append(buf, size_t(n));
        return true;
    }

    TempDir m_dir;
    int m_master = -1;
    pid_t m_pid = 0;
    std::string m_out;
};
