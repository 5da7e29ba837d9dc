#include "common/code_file.h"

#include "common/intel_hex.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

std::string upperExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension;
}

}  // namespace

CodeFileKind codeFileKind(const std::filesystem::path& path)
{
    const std::string extension = upperExtension(path);
    if (extension == "HEX") return CodeFileKind::IntelHex;
    if (extension == "ZAV") return CodeFileKind::Project;
    return CodeFileKind::Binary;
}

std::optional<std::vector<uint8_t>> readCodeFile(const std::filesystem::path& path, bool* tooLarge)
{
    if (tooLarge) *tooLarge = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::vector<uint8_t>> data;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const size_t size = static_cast<size_t>(info.st_size);
        if (size == 0) {
            data.emplace();
        } else if (codeFileKind(path) == CodeFileKind::IntelHex) {
            // The text is parsed straight from the page cache: no copy of it is ever made.
            void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                HexStopInfo stop{};
                data = parseIntelHex(std::string_view(static_cast<const char*>(text), size), HexVariant::FoldFlashBase,
                                     &stop);
                ::munmap(text, size);
                if (stop.reason == HexStop::TooLarge) {
                    if (tooLarge) *tooLarge = true;
                    data.reset();
                }
            }
        } else {
            data.emplace(size);
            size_t done = 0;
            while (done < size) {
                const ssize_t n = ::read(fd, data->data() + done, size - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            if (done != size) data.reset();
        }
    }
    ::close(fd);
    return data;
}

PlaceResult placeCode(std::vector<uint8_t>& buffer, std::span<const uint8_t> data, uint64_t offset, bool clear,
                      std::optional<uint64_t> flashLimit)
{
    const uint64_t required = offset + data.size();  // no 32-bit wrap: a far offset is refused too
    if (flashLimit && required > *flashLimit) return PlaceResult::TooLarge;
    const uint64_t size = clear ? required : std::max<uint64_t>(required, buffer.size());
    std::vector<uint8_t> placed(size, 0xFF);
    if (!clear) std::copy(buffer.begin(), buffer.end(), placed.begin());
    std::copy(data.begin(), data.end(), placed.begin() + static_cast<ptrdiff_t>(offset));
    buffer = std::move(placed);
    return PlaceResult::Placed;
}

}  // namespace burnix
