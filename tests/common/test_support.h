#pragma once
// What the tests of the stores share: a folder of its own for a test's files, and other processes that
// use the same files at the same time.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace burnix::testing {

// A folder removed with everything in it when the test ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("burnix-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeWhole(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Starts `count` processes, each running body(index) and ending: 0 when the body returned, 1 when it
// threw.
inline std::vector<pid_t> startProcesses(int count, const std::function<void(int)>& body)
{
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                body(index);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        if (child > 0) children.push_back(child);
    }
    return children;
}

// Waits for the processes; true when every one of them ended with 0.
inline bool allSucceeded(const std::vector<pid_t>& children)
{
    bool succeeded = true;
    for (const pid_t child : children) {
        int status = 0;
        succeeded = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && succeeded;
    }
    return succeeded;
}

}  // namespace burnix::testing
