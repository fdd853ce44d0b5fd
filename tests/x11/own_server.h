#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

// An X server of the test's own (Xvfb), started on a free display number;
// Name() is empty when it cannot start.
class OwnServer {
public:
    OwnServer() {
        // Servers that other processes start at the same moment may take the
        // display number this one picked: it then ends, and another try
        // picks the next free one.
        for (int attempt = 0; attempt < 5 && m_name.empty(); ++attempt)
            Start();
    }
    ~OwnServer() { Stop(); }
    const std::string& Name() const { return m_name; }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

private:
    void Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        // No reset when the last client goes: the check below is one.
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                              "320x240x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes the number and its newline apart, and ends when
        // the newline finds the pipe closed: read up to the newline.
        std::string number;
        char c = 0;
        while (m_pid && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        const std::string name = c == '\n' && !number.empty() ? ":" + number : std::string();
        if (Display* d = name.empty() ? nullptr : XOpenDisplay(name.c_str())) {
            XCloseDisplay(d);
            m_name = name;
            return;
        }
        Stop();
    }

    pid_t m_pid = 0;
    std::string m_name;
};
