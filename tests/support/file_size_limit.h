#pragma once
// A file-size limit (RLIMIT_FSIZE) on this process while it lives: a write
// past it fails as on a full disk (EFBIG, SIGXFSZ ignored meanwhile). It holds
// for every file the process writes; nothing when no limit is given.
#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace sondeck::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::optional<rlim_t> bytes)
    {
        if (!bytes)
            return;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit r = saved_;
        r.rlim_cur = *bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit()
    {
        if (!active_)
            return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool active() const { return active_; }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    bool active_ = false;
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

}  // namespace sondeck::test
