/*
 * Loads the image a command works on and guards the files a command writes, reporting every
 * refusal through Output before returning its exit status. loadJobInput picks the path by file
 * kind. A code file goes through loadCodeBuffer, which resolves the load offset, reads the file
 * and places it in a flash-sized buffer. A project goes through loadProject, which loads the
 * engine's footer and then its image, followed by usePart and the flash-size check. In both cases
 * the job's record ends up pointing into the caller's `image` vector, so that vector must outlive
 * the record's use and must not be resized meanwhile. checkOutputFile runs before any reading;
 * writeOutputFile does the write.
 */
#include "cli/code_input.h"

#include "cli/arguments.h"

#include "common/atomic_file.h"
#include "common/code_file.h"
#include "common/code_reader.h"
#include "common/flash_address.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix::cli {
namespace {

// `end` is one past the image's last byte, so an image ending at 0x40010 reports its last byte at
// 0x4000F.
int refuseTooLarge(Session& session, const std::string& path, uint64_t end)
{
    const BodyInfo& part = session.part();
    return session.output().refuseFile(kExitBadInput, path, TextOf(Text::FileIsTooLarge, session.language()),
                                       "the image's last byte is at " + flashAddressText(end - 1) + "; the " +
                                           part.partName + " has " + std::to_string(part.flashSize) +
                                           " bytes of flash (" + flashRangeText(0, part.flashSize) + ")",
                                       {{"imageEnd", end}, {"flashSize", part.flashSize}});
}

}  // namespace

int refuseCodeRead(Output& out, const std::string& path, const CodeRead& read)
{
    // The format is always reported. The other fields depend on the status: a damaged file adds
    // its line and reason, OutsideFlash adds the address, and TooLarge reuses the same address
    // field as the image's end.
    nlohmann::json fields = {{"format", codeFormatName(read.format)}};
    if (read.status == CodeReadStatus::Damaged)
        fields["damage"] = {{"line", read.line}, {"reason", jsonSafe(read.detail)}};
    if (read.status == CodeReadStatus::OutsideFlash) fields["address"] = read.address;
    if (read.status == CodeReadStatus::TooLarge) fields["imageEnd"] = read.address;
    // Only a file that cannot be opened gets the no-input exit and the file-open result; every
    // other refusal is bad input with BURNIX_FAIL.
    const bool unreadable = read.status == CodeReadStatus::CannotOpen;
    return out.refuseFile(unreadable ? kExitNoInput : kExitBadInput, path,
                          TextOf(refusalWords(read.status), out.language()), describeCodeRead(read), fields,
                          unreadable ? BURNIX_FILE_OPEN_ERROR : BURNIX_FAIL);
}

std::optional<CodeBuffer> loadCodeBuffer(Session& session, const std::string& path, const InputOptions& input,
                                         int& exitStatus)
{
    Output& out = session.output();
    const uint32_t flashSize = session.part().flashSize;
    uint64_t offset = 0;
    // Any area other than "iap", including none, places the image at offset 0, and there --address
    // is a usage error rather than ignored.
    if (input.area.value_or("ap") == "iap") {
        offset = defaultIapAddress(flashSize);
        if (input.address) {
            uint32_t given = 0;
            // The address may be given as a flash offset or as the mapped address; either way
            // `given` is the offset from flash's first byte.
            if (const std::string error = flashOffsetOption("--address", *input.address, session.part(), given);
                !error.empty()) {
                exitStatus = out.refuse(kExitUsage, error);
                return std::nullopt;
            }
            offset = given;
        }
    } else if (input.address) {
        exitStatus = out.refuse(kExitUsage, "--address applies to --area iap only");
        return std::nullopt;
    }

    CodeReadOptions options;
    options.flashSize = flashSize;
    if (input.format) options.format = codeFormatByName(*input.format);
    CodeRead read = readCodeImageFile(path, options);
    if (!read.ok()) {
        exitStatus = refuseCodeRead(session.output(), path, read);
        return std::nullopt;
    }
    CodeBuffer buffer;
    // Any result other than Placed is reported as too large. The end is offset plus image size, so
    // a 0x40010-byte image at offset 0 in 0x40000 bytes of flash is refused.
    if (placeCode(buffer.bytes, buffer.named, read.image, read.named, offset, true, flashSize) != PlaceResult::Placed) {
        exitStatus = refuseTooLarge(session, path, offset + read.image.size());
        return std::nullopt;
    }
    return buffer;
}

uint16_t loadProject(const std::string& path, Job& job, std::vector<uint8_t>& image)
{
    // Runs the footer load and then the buffer load, which is the order these two engine calls
    // need. Errors before the engine is reached set errno, so refuseProject can name them with
    // strerror.
    JobRecord& record = *job.record;
    // The footer names the part; until it is read, no part is known.
    record.bodyIndex = -1;
    std::error_code error;
    const std::string full = std::filesystem::absolute(path, error).string();
    if (error) {
        errno = error.value();
        return BURNIX_FILE_OPEN_ERROR;
    }
    // `>=` leaves room for the terminating NUL: a path exactly as long as the field is refused.
    if (full.size() >= sizeof record.zavPath) {
        errno = ENAMETOOLONG;
        return BURNIX_FILE_OPEN_ERROR;
    }
    std::copy(full.begin(), full.end(), record.zavPath);
    record.zavPath[full.size()] = '\0';
    if (const uint16_t footer = LoadZAVFooter(&record); footer != BURNIX_PASS) return footer;
    // The buffer is sized from the codeLength the footer just read, and codeData must point at it
    // before LoadZAVBuffer fills it.
    image.assign(record.codeLength, 0);
    record.codeData = image.data();
    return LoadZAVBuffer(&record);
}

int refuseProject(Session& session, const std::string& path, uint16_t code, const JobRecord& record)
{
    // The engine's own detail comes first; strerror(errno) is used only for a file-open failure,
    // the case loadProject set errno for.
    std::string detail = GetLastCallDetail();
    if (detail.empty() && code == BURNIX_FILE_OPEN_ERROR) detail = std::strerror(errno);
    // The part is the project's once its footer named one; before that only --part names one.
    if (record.bodyIndex >= 0)
        session.output().setPart(session.partAt(record.bodyIndex).partName);
    else if (!session.partGiven())
        session.output().setPart({});
    return session.output().refuseFile(code == BURNIX_FILE_OPEN_ERROR ? kExitNoInput : exitStatusOf(code), path,
                                       resultText(code, session.language()), detail, nlohmann::json::object(), code);
}

int loadJobInput(Session& session, const std::string& path, const InputOptions& input, Job& job,
                 std::vector<uint8_t>& image, ProjectUse projects)
{
    Output& out = session.output();
    if (codeFileKind(path) != CodeFileKind::Project) {
        int status = 0;
        auto buffer = loadCodeBuffer(session, path, input, status);
        if (!buffer) return status;
        // The bytes move into the caller's `image`, and the record then points at that vector's
        // storage, so it must stay alive and unchanged for the job.
        image = std::move(buffer->bytes);
        job.named = std::move(buffer->named);
        job.record->codeData = image.data();
        job.record->codeLength = static_cast<uint32_t>(image.size());
        const std::string name = std::filesystem::path(path).filename().string();
        // snprintf truncates a long file name to the record's field and always terminates it.
        std::snprintf(job.record->codeFileName, sizeof job.record->codeFileName, "%s", name.c_str());
        return 0;
    }
    // A project is refused before its options are checked, so a refused project never reports the
    // option error.
    if (projects == ProjectUse::Refused) return out.refuse(kExitUsage, path + ": give the code file, not a project");
    if (input.area || input.address || input.format)
        return out.refuse(kExitUsage, path + ": a project's image has no load area or format to choose");
    const uint16_t code = loadProject(path, job, image);
    if (code != BURNIX_PASS) return refuseProject(session, path, code, *job.record);
    // The session switches to the project's part first, so the flash-size check below uses that
    // part's flash rather than the one given by --part.
    if (const int status = session.usePart(job.record->bodyIndex, path); status != 0) return status;
    // A project is trusted no further than a code file: its image must fit the part's flash.
    if (job.record->codeLength > session.part().flashSize) return refuseTooLarge(session, path, job.record->codeLength);
    if (job.record->codeLength == 0)
        return out.refuseFile(kExitBadInput, path, TextOf(Text::BufferIsEmpty, session.language()),
                              "the project holds no image");
    return 0;
}

int checkOutputFile(Output& output, const std::string& path, std::initializer_list<std::string> inputs)
{
    // The empty name is quoted as "\"\"" so the refusal still shows a visible file name.
    if (path.empty())
        return output.refuseFile(kExitCantCreate, "\"\"", TextOf(Text::SaveFileError, output.language()),
                                 "an empty file name", nlohmann::json::object(), BURNIX_FILE_OPEN_ERROR);
    struct stat target {};
    // The input check runs only when the target already exists. Matching device and inode catches
    // the same file reached through another name or a link.
    if (::stat(path.c_str(), &target) == 0) {
        for (const std::string& input : inputs) {
            struct stat source {};
            if (::stat(input.c_str(), &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
                return output.refuseFile(kExitCantCreate, path, TextOf(Text::SaveFileError, output.language()),
                                         "it is the input " + input + "; writing it would destroy what is read",
                                         nlohmann::json::object(), BURNIX_FILE_OPEN_ERROR);
        }
    }
    // Said before anything is read: a device, a FIFO, a folder or a hard-linked file is never written.
    if (const std::string why = refusalToReplace(path); !why.empty())
        return output.refuseFile(kExitCantCreate, path, TextOf(Text::SaveFileError, output.language()), why,
                                 nlohmann::json::object(), BURNIX_FILE_OPEN_ERROR);
    // The temporary is made beside the file a symbolic link names, so that folder must take it.
    std::filesystem::path folder = writeTarget(path).parent_path();
    // A bare file name has an empty parent, which stands for the current folder.
    if (folder.empty()) folder = ".";
    // Creating the temporary and renaming it need both write and search access on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return output.refuseFile(kExitCantCreate, path, TextOf(Text::SaveFileError, output.language()),
                                 folder.string() + ": " + std::strerror(errno), nlohmann::json::object(),
                                 BURNIX_FILE_OPEN_ERROR);
    return 0;
}

std::string writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string error;
    if (writeFileAtomically(path, bytes, &error)) return {};
    // A failed write always yields a non-empty text, so callers can treat "" as success.
    return error.empty() ? "cannot be written" : error;
}

}  // namespace burnix::cli
