/*
 * Shared helpers for the project-file tests, each bound to a scope: a temporary folder per test,
 * emptied when created and removed when destroyed; whole-file byte reads and writes; an
 * environment variable changed and later put back; and a save dialog installed as the engine's
 * host hook for the object's life. The dialog records how often it was asked and the name it was
 * offered, and answers with a fixed path or a cancel.
 */
#pragma once
// What the project-file tests share: a scratch folder, an environment variable set for one scope,
// and a save dialog that answers with a preset path.
#include <burnix/engine.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace burnix::testing_support {

namespace fs = std::filesystem;

class ScratchDir {
public:
    ScratchDir()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("burnix-project-" + std::to_string(::getpid()) + "-" + (test ? test->name() : "x"));
        // Clears whatever an earlier run under the same name left behind.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing.
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets (or, with nullopt, unsets) an environment variable and restores it at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The old value is copied at once, before setenv or unsetenv can change it.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The save dialog: answers with `answer` (nullopt: the operator cancels) and keeps what it proposed.
class SaveDialog {
public:
    explicit SaveDialog(std::optional<std::string> answer) : answer_(std::move(answer))
    {
        BurnixHostHooks hooks{};
        hooks.context = this;
        // The lambda captures nothing, so it converts to the hook's function pointer; the dialog
        // is reached through context.
        hooks.chooseSavePath = [](void* self, const char* name, char* path, uint32_t capacity) {
            auto& dialog = *static_cast<SaveDialog*>(self);
            ++dialog.shown;
            dialog.suggested = name;
            // Returns 0 for a cancel, or when the path and its terminator do not fit: a
            // 10-character answer needs a capacity of 11.
            if (!dialog.answer_ || dialog.answer_->size() + 1 > capacity) return 0;
            std::copy(dialog.answer_->begin(), dialog.answer_->end(), path);
            path[dialog.answer_->size()] = '\0';
            return 1;
        };
        SetHostHooks(&hooks);
    }
    // Unhooks, because the hooks point at this object; copying is deleted for the same reason.
    ~SaveDialog() { SetHostHooks(nullptr); }
    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;

    int shown = 0;
    std::string suggested;

private:
    std::optional<std::string> answer_;
};

}  // namespace burnix::testing_support
