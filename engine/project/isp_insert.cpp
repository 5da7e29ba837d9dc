// InsertISPcode: the loader image from the library or from the operator's file, placed at the top of
// flash.
#include "project/isp_insert.h"

#include "common/code_reader.h"
#include "ops/export_guard.h"
#include "platform/call_detail.h"
#include "project/record_text.h"
#include "resources/resources.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace burnix {
namespace {

bool named(const char* text, std::string_view name) { return text && name == text; }

// The operator's file, by its content: Intel HEX, S-record or ELF addressed from the start of the
// loader (no flash-base fold), or raw bytes. A damaged file or one without data is refused, never
// taken as a shorter loader.
std::optional<std::vector<uint8_t>> readUserImage(std::string_view path, uint32_t flashSize, uint16_t& failure)
{
    CodeReadOptions options;
    options.foldFlashBase = false;
    CodeRead read = readCodeImageFile(std::string(path), options);
    if (!read.ok()) {
        failure = read.status == CodeReadStatus::CannotOpen ? BURNIX_FILE_OPEN_ERROR : BURNIX_FAIL;
        setCallDetail("ISP code file " + std::string(path) + ": " + describeCodeRead(read));
        return std::nullopt;
    }
    if (read.image.size() > flashSize) {
        failure = BURNIX_FAIL;
        setCallDetail("ISP code file " + std::string(path) + ": " + std::to_string(read.image.size()) +
                      " bytes, more than the " + std::to_string(flashSize) + " bytes of flash");
        return std::nullopt;
    }
    return std::move(read.image);
}

uint16_t insertIspCode(JobRecord& record)
{
    const BodyRecord* body = findBody(record.bodyIndex);
    if (!body) return BURNIX_PART_NOT_SUPPORTED;
    if (!record.codeData) return BURNIX_FAIL;
    // The operator's file is opened first, so a wrong path is reported as such (114) on every part;
    // a part without an ISP area (111) is found out next.
    uint16_t failure = BURNIX_FAIL;
    const auto image = loadIspImage(record, *body, failure);
    if (!image) return failure;
    return insertIspImage(*body, *image, record);
}

}  // namespace

std::optional<std::vector<uint8_t>> loadIspImage(const JobRecord& record, const BodyRecord& body, uint16_t& failure)
{
    if (record.ispCodeChoice == 1) return readUserImage(textOf(record.ispCodePath), body.flashSize, failure);
    const auto image = findResource(ResourceType::IspCode, body.ispCodeResource);
    if (!image) {
        failure = BURNIX_FAIL;
        return std::nullopt;
    }
    return std::vector<uint8_t>(image->begin(), image->end());
}

std::optional<uint32_t> ispUnit(const BodyRecord& body)
{
    std::optional<uint32_t> unit;
    for (const ValueDescriptor& value : body.valueDescriptors) {
        if (!named(value.name, "ISP-memory")) continue;
        if (named(value.description, "ISP-IAP-SET01")) unit = 1024;
        if (named(value.description, "ISP-IAP-SET02")) unit = 512;
    }
    return unit;
}

uint16_t insertIspImage(const BodyRecord& body, std::span<const uint8_t> isp, JobRecord& record)
{
    // Without a unit the area has no size: refuse instead of dividing by zero.
    const std::optional<uint32_t> unit = ispUnit(body);
    if (!unit) return BURNIX_PART_NOT_SUPPORTED;
    // An empty loader would only pad the image to the end of flash; a loader larger than the flash
    // has no place at all.
    if (isp.empty() || isp.size() > body.flashSize) return BURNIX_FAIL;
    if (record.codeLength > 0 && !record.codeData) return BURNIX_FAIL;

    const uint64_t units = (isp.size() + *unit - 1) / *unit;
    if (units * *unit > body.flashSize) return BURNIX_FAIL;
    const uint64_t start = body.flashSize - units * *unit;
    const uint64_t newLength = std::max<uint64_t>(record.codeLength, start + isp.size());

    // Bytes between the old image and the loader are erased-flash 0xFF; the loader overwrites what
    // the old image had in its place.
    std::fill(record.codeData + record.codeLength, record.codeData + newLength, uint8_t{0xFF});
    std::copy(isp.begin(), isp.end(), record.codeData + start);
    record.codeLength = static_cast<uint32_t>(newLength);

    for (size_t slot = 0; slot < body.valueDescriptors.size(); ++slot) {
        const ValueDescriptor& value = body.valueDescriptors[slot];
        if (named(value.name, "ISP-memory"))
            record.valueOptions[slot] = std::max<uint32_t>(record.valueOptions[slot], static_cast<uint32_t>(units));
        else if (named(value.name, "BOOT_MS"))
            record.valueOptions[slot] = 1;
    }
    return BURNIX_PASS;
}

}  // namespace burnix

extern "C" BURNIX_API uint16_t InsertISPcode(JobRecord* record)
{
    return burnix::guardedExport(record, burnix::insertIspCode);
}
