// A full disk for tests: a small tmpfs mounted over a folder, filled up, and
// given its space back, or some of it, on request. Made in a mount namespace
// of the calling thread's own, so the mount is seen by nothing outside this
// process and ends with it even when the test dies.
//
// Mounting needs the right to (root with CAP_SYS_ADMIN, as the CI's tests
// run); without it available() is false and the caller skips. Make and use
// one on the thread that opens the files (the GUI thread in Qt tests): a
// mount namespace belongs to the thread that entered it. Nothing throws.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace test_support {

// Gives the calling thread a mount namespace of its own (once a process):
// what a test mounts then is seen by nothing outside it. False without the
// right to.
inline bool enter_private_mounts()
{
    static const bool entered =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

class tiny_disk {
public:
    // Mounts `kib` KiB over the folder `path` (which must exist) and fills
    // them.
    tiny_disk(const std::string& path, int kib) : m_path(path), m_filler(path + "/.filler")
    {
        if (!enter_private_mounts())
            return;
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return;
        m_mounted = true;
        fill();
    }
    ~tiny_disk()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    tiny_disk(const tiny_disk&) = delete;
    tiny_disk& operator=(const tiny_disk&) = delete;

    bool available() const { return m_mounted; }
    // Frees the space the filler took.
    void make_room() { ::unlink(m_filler.c_str()); }
    // Fills the disk but for about `kib` KiB (whole pages).
    void leave_room(int kib)
    {
        fill();
        struct stat filler {};
        if (::stat(m_filler.c_str(), &filler) != 0)
            return;
        const off_t room = static_cast<off_t>(kib) * 1024;
        if (::truncate(m_filler.c_str(), filler.st_size > room ? filler.st_size - room : 0) != 0)
            make_room();
    }
    // Takes every free block again.
    void fill()
    {
        const int fd = ::open(m_filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::vector<char> block(4096, 'f');
        for (;;) {
            const ssize_t wrote = ::write(fd, block.data(), block.size());
            if (wrote > 0)
                continue;
            if (wrote < 0 && errno == EINTR)
                continue;
            break;
        }
        // Whatever is left is smaller than a block: take it byte by byte.
        while (::write(fd, block.data(), 1) == 1) {
        }
        ::close(fd);
    }

private:
    std::string m_path;
    std::string m_filler;
    bool m_mounted = false;
};

}  // namespace test_support
