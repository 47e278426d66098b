#include "scratch.h"

#include "bruk_errlog.h"
#include "bruk_fs.h"
#include "bruk_lock.h"
#include "bruk_netbuf.h"
#include "bruk_storage.h"
#include "bruk_thread.h"
#include "bruk_time.h"
#include "bruk_xfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace files_test {

namespace {

class runtime : public ::testing::Environment {
public:
    void SetUp() override
    {
        bruk::init_unixtime();
        bruk::init_netbuf();
        bruk::init_bruklock();
        bruk::task_lock();
        bruk::init_errlog();
        bruk::init_timer();
        bruk::init_thread();
        xstd::init_storage();
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new runtime);

}  // namespace

scratch::scratch()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/files-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

scratch::~scratch()
{
    try {
        bruk::delete_recursive(m_path);
    } catch (...) {
    }
}

home_at::home_at(const std::string& dir)
{
    const char* old = std::getenv("HOME");
    m_had = old != nullptr;
    m_old = old ? old : "";
    setenv("HOME", dir.c_str(), 1);
}

home_at::~home_at()
{
    if (m_had)
        setenv("HOME", m_old.c_str(), 1);
    else
        unsetenv("HOME");
}

std::string read_whole(const std::string& path)
{
    std::string data;
    bruk::get_file(data, path);
    return data;
}

void write_whole(const std::string& path, const std::string& data)
{
    bruk::put_file(path, data);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool wait_for_file(const std::string& path)
{
    for (int i = 0; i < 1000; ++i) {
        if (bruk::file_exists(path))
            return true;
        usleep(10000);
    }
    return false;
}

run_result run_driver(const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& env)
{
    scratch io;
    write_whole(io / "in", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> words{BRUKDRV_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(env.begin(), env.end());
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, BRUKDRV_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start the driver");
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    run_result r;
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    r.out = read_whole(io / "out");
    r.err = read_whole(io / "err");
    return r;
}

}  // namespace files_test
