// Runs a program with an argument vector, feeds it standard input and
// collects its standard output, standard error and exit status. For tests
// that drive tools/brukdrv or a reference tool as a real process.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

// Runs a program to its end and returns its output and status. run_process makes three pipes,
// forks, and then serves all of them from one poll loop, so a child that fills one output while
// input is still pending does not deadlock with the parent. Descriptors set to -1 mark finished
// streams, which poll skips. The child is reaped after the loop, and run_brukdrv only puts the
// driver's path in front of the arguments.
struct process_result {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

inline process_result run_process(const std::vector<std::string>& argv, const std::string& input = {})
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay unchanged until execv; argv[0]
    // must be a path, since execv does not search PATH.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        execv(args[0], args.data());
        // A program that cannot be started shows up as status 127.
        _exit(127);
    }
    // The parent drops the child's ends; if it kept the write ends, the reads below would never
    // see end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    process_result result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // POLLOUT promises only some room, so a blocking write of a large input could stall while
        // the child waits for its output to be read.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int open_outputs = 2;
    while (open_outputs > 0 || in_fd >= 0) {
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, 3, 60000) <= 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                --open_outputs;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // A child that no longer reads its input is no error: the rest counts as written,
            // which closes the pipe and lets the loop end.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size();
            if (written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Runs the runtime driver built alongside the tests.
inline process_result run_brukdrv(std::vector<std::string> args, const std::string& input = {})
{
    args.insert(args.begin(), BRUKDRV_PATH);
    return run_process(args, input);
}

}  // namespace test_support
