// Any text through the S-record reader, on its own and as a code file: it must never read or write outside its
// input or image, and a code read gives either a whole image within the cap or a refusal without one.
#include "common/code_reader.h"
#include "common/srecord.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void checkRead(const burnix::CodeRead& read)
{
    if (read.ok() && (read.image.empty() || read.image.size() > burnix::kMaxHexImageSize)) __builtin_trap();
    if (!read.ok() && (!read.image.empty() || burnix::describeCodeRead(read).empty())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const uint8_t> bytes(data, size);
    for (bool fold : {true, false}) {
        burnix::SrecStopInfo stop{};
        const auto image = burnix::parseSRecord(text, fold, &stop);
        if (image.size() > burnix::kMaxHexImageSize || stop.offset > size) __builtin_trap();

        burnix::CodeReadOptions options;
        options.format = burnix::CodeFormat::SRecord;
        options.foldFlashBase = fold;
        const burnix::CodeRead read = burnix::readCodeImage(bytes, options);
        checkRead(read);
        // Taken whole only when the reader got to the end record, and then exactly as it built it. The code read
        // looks at two things first: a leading byte-order mark (it reads the line that the bare reader skips)
        // and NUL bytes (fill after the records is cut off, a NUL amid them is damage).
        if (!text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos) {
            const bool clean = stop.reason == burnix::SrecStop::EndRecord;  // without one the file may be cut short
            if (read.ok() != (clean && !image.empty())) __builtin_trap();
            if (read.ok() && read.image != image) __builtin_trap();
        }
    }
    // Told by content, whatever that turns out to be.
    checkRead(burnix::readCodeImage(bytes));
    return 0;
}
