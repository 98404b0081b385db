#pragma once

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

/// While alive, this thread's file accesses are checked as the unprivileged user
/// "nobody" when the tests run as root, whom permissions do not stop; otherwise it
/// changes nothing. Other threads keep their own rights.
class FileAccessAsNobody {
public:
    FileAccessAsNobody()
    {
        if (root_) {
            setfsgid(nobody);
            setfsuid(nobody);
        }
    }
    ~FileAccessAsNobody()
    {
        if (root_) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    FileAccessAsNobody(const FileAccessAsNobody&) = delete;
    FileAccessAsNobody& operator=(const FileAccessAsNobody&) = delete;

    /// True when the switch took: as root, setfsuid reports the earlier id, so
    /// asking again with an impossible id reads the current one.
    bool effective() const { return !root_ || int(setfsuid(-1)) == nobody; }

private:
    static constexpr int nobody = 65534;
    const bool root_ = geteuid() == 0;
};

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>

/// Runs `f` on a thread of its own and returns what it returns. If it has not
/// returned within seconds, as when it waits on the pipe `fifo` for its other end,
/// the test fails and the pipe is opened at both ends to let it go.
template <class F>
auto notBlockingOn(const std::string& fifo, F f)
{
    auto result = std::async(std::launch::async, f);
    if (result.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        ADD_FAILURE() << "blocked on the pipe " << fifo;
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        result.wait();
        ::close(reader);
    }
    return result.get();
}

/// While alive, no file of this process may grow beyond `bytes`: a disk that fills
/// up halfway through a save. Writes past it fail with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        rlimit small = before_;
        small.rlim_cur = bytes;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    /// True when the limit took.
    bool set() const { return set_; }

private:
    rlimit before_{};
    void (*oldHandler_)(int) = nullptr;
    bool set_ = false;
};
