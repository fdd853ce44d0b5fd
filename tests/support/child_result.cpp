#include "child_result.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

int ChildResult(const std::function<int()>& step) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        const unsigned char code = static_cast<unsigned char>(step());
        const ssize_t n = write(fds[1], &code, 1);
        _exit(n == 1 ? 0 : 1);
    }
    close(fds[1]);
    unsigned char code = 0;
    ssize_t n;
    do {
        n = read(fds[0], &code, 1);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n == 1 ? code : -1;
}
