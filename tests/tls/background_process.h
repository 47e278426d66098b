// A peer program running beside a test: its standard input is a pipe the
// test writes and closes, its standard output and error are gathered by a
// reader thread. The destructor ends the program (SIGTERM) and reaps it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tls_test {

// Two threads share an object of this class: the test's thread calls the public methods, and the
// reader runs gather. The mutex guards output and ended, and changed wakes a waiter whenever
// either is altered.
class background_process {
public:
    explicit background_process(const std::vector<std::string>& argv)
    {
        int in_pipe[2], out_pipe[2];
        // O_CLOEXEC closes the original pipe ends at exec. Otherwise the program would hold the
        // write end of its own input and never see it end. The copies made by dup2 do not carry
        // the flag.
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // The argument array is built before the fork, so the child has no memory to allocate. The
        // pointers refer to argv's strings, and execv needs the closing null.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            dup2(out_pipe[1], 2);
            execv(args[0], args.data());
            // Reached when execv fails. _exit skips the exit handlers and stream buffers copied
            // from the parent.
            _exit(127);
        }
        close(in_pipe[0]);
        // While the parent kept this write end open, the reader would never see the end of the
        // output.
        close(out_pipe[1]);
        input = in_pipe[1];
        reader = std::thread([this, fd = out_pipe[0]] { gather(fd); });
    }
    ~background_process()
    {
        close_input();
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The reader uses this object's members, so it must finish before they go. It stops at end
        // of file, once the write ends are closed.
        reader.join();
    }
    background_process(const background_process&) = delete;
    background_process& operator=(const background_process&) = delete;

    void write_input(const std::string& data)
    {
        size_t done = 0;
        // A pipe may take fewer bytes than offered, so the rest is offered again.
        while (done < data.size()) {
            const ssize_t n = ::write(input, data.data() + done, data.size() - done);
            if (n <= 0)
                throw std::runtime_error("write to peer failed");
            done += static_cast<size_t>(n);
        }
    }
    void close_input()
    {
        if (input >= 0)
            close(input);
        // Makes a second call harmless, such as the destructor's after a test has closed the
        // input.
        input = -1;
    }

    // Waits up to 30 s for the text in the output; true when it came.
    bool wait_for(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The end of the output also ends the wait, so a program that dies early does not cost 30
        // s. The second find then tells the two outcomes apart. Text that came before the call
        // counts too.
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return output.find(text) != std::string::npos || ended; }) &&
               output.find(text) != std::string::npos;
    }
    std::string output_so_far()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return output;
    }

private:
    void gather(int fd)
    {
        char block[4096];
        for (;;) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            // Taken after the read, so a reader blocked on a silent program does not hold up the
            // other methods.
            std::lock_guard<std::mutex> lock(mutex);
            if (n <= 0) {
                ended = true;
                changed.notify_all();
                break;
            }
            output.append(block, static_cast<size_t>(n));
            changed.notify_all();
        }
        close(fd);
    }

    pid_t pid = -1;
    int input = -1;
    // Started in the constructor's body, when the members below that gather uses already exist.
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool ended = false;
};

}  // namespace tls_test
