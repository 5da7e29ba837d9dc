/*
 * Gives a test a fresh folder under the system temp directory, named from the test's name and the
 * process id. It also gives helpers that read or write a whole file as raw bytes. The folder is
 * emptied on construction and removed with its contents on destruction.
 */
#pragma once
// A folder of its own for a test's files, removed with everything in it when the test ends.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace burnix::testing {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("burnix-" + name + "-" + std::to_string(::getpid())))
    {
        // Leftovers from an earlier run with the same name and process id are cleared first, so
        // each test starts with an empty folder.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // Owner permissions are restored first, so a folder a test made read-only can still be
        // removed. Errors go to ignored instead of being thrown from the destructor.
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

}  // namespace burnix::testing
