/*
 * Burnix engine: the one public header of Burnix_DLL.
 *
 * Plain C so that any language can call it (C++, Python ctypes, ...). Every export that takes a
 * JobRecord returns a result code (101 pass, 102..124 failures) and also stores it through the
 * record's status word; while data streams the status word carries the progress 0..100.
 */
#ifndef BURNIX_ENGINE_H
#define BURNIX_ENGINE_H

#include <stdint.h>

#if defined(_WIN32)
#define BURNIX_API __declspec(dllexport)
#else
#define BURNIX_API __attribute__((visibility("default")))
#endif

/* The public header keeps its hand-aligned columns. */
/* clang-format off */
#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the text fields of the JobRecord (UTF-8, NUL-terminated). */
#define BURNIX_PATH_MAX 4096
#define BURNIX_NAME_MAX 256

/* Number of value and option slots of every part. */
#define BURNIX_VALUE_SLOTS 4
#define BURNIX_OPTION_SLOTS 8

/* Result codes of the exports taking a JobRecord. A status word of 101 or more means finished. */
enum BurnixResult {
    BURNIX_PASS = 101,
    BURNIX_FAIL = 102,                 /* failed at the target, data differ, bad status, ...   */
    BURNIX_WRITE_ERROR = 103,          /* a command or data report could not be sent           */
    BURNIX_READ_ERROR = 104,           /* an expected answer or data stream did not arrive     */
    BURNIX_NO_WRITER = 105,
    BURNIX_UPDATE_DECLINED = 106,      /* the operator said No to a writer firmware update     */
    BURNIX_UPDATE_FAILED = 107,
    BURNIX_ERASE_TIMEOUT = 108,
    BURNIX_ATTACH_ID_FAILURE = 109,    /* target attach answered status 5                      */
    BURNIX_TARGET_LOCKED = 110,        /* target attach answered status 6                      */
    BURNIX_PART_NOT_SUPPORTED = 111,
    BURNIX_CHECKSUM_ERROR = 112,
    BURNIX_SAVE_CANCELLED = 113,
    BURNIX_FILE_OPEN_ERROR = 114,
    BURNIX_ZAV_FILE_CHECKSUM = 115,
    BURNIX_ZAV_CODE_CHECKSUM = 116,
    BURNIX_ZAV_TOOL_ID = 117,
    BURNIX_ZAV_PART_UNKNOWN = 118,
    BURNIX_ZAV_CUSTOMER_ID = 119,
    BURNIX_ATTACH_FAILED = 120,        /* power-on failure and other attach outcomes           */
    BURNIX_RELEASE_FAILED = 121,       /* release after a whole-chip erase not acknowledged    */
    BURNIX_OFFLINE_EMPTY = 122,
    BURNIX_TARGET_NO_RESPONSE = 123,   /* target attach answered status 3                      */
    BURNIX_WRITER_BUSY = 124           /* another caller holds the writer; nothing was sent    */
};

/* Steps of the Auto sequence (autoStepMask). */
enum BurnixAutoStep {
    BURNIX_STEP_WHOLE_CHIP_ERASE = 0x01,
    BURNIX_STEP_BLANK_CHECK = 0x02,
    BURNIX_STEP_PROGRAM = 0x04,
    BURNIX_STEP_VERIFY = 0x08,
    BURNIX_STEP_WRITE_OPTIONS = 0x10,
    BURNIX_STEP_ERASE = 0x20
};

/*
 * The record the caller owns and passes by address. Plain old data: it may be copied whole.
 * The engine reads it and writes results into it only during a call, and never keeps a pointer.
 */
typedef struct JobRecord {
    int32_t bodyIndex;                        /* selected part; -1 none                              */
    uint32_t valueOptions[BURNIX_VALUE_SLOTS];
    uint32_t optionFlags[BURNIX_OPTION_SLOTS];/* each 0 or 1                                        */
    uint8_t* codeData;                        /* image buffer, allocated and freed by the caller    */
    uint32_t imageAddress;                    /* start of the image in the writer's off-line store  */
    uint32_t codeLength;                      /* valid bytes in codeData                            */
    uint16_t imageChecksum;                   /* checksum of the image in the off-line store        */
    uint8_t autoStepMask;                     /* BurnixAutoStep bits                                */
    char zavPath[BURNIX_PATH_MAX];            /* project file path                                  */
    char codeFileName[BURNIX_PATH_MAX];       /* name of the code file the image came from          */
    char ispCodePath[BURNIX_PATH_MAX];        /* ISP-code file path, or "Default ISP"               */
    char formTo[BURNIX_NAME_MAX];             /* request form texts                                 */
    char formFrom[BURNIX_NAME_MAX];
    char formPartNo[BURNIX_NAME_MAX];
    uint8_t customerId;
    uint8_t customerString[16];               /* ANSI bytes padded with 0xFF                        */
    uint8_t ispCodeChoice;                    /* 1 file, other default; 0xFF no choice yet          */
    uint16_t codeChecksum;                    /* code checksum stored in the project file           */
    uint16_t zavFormat;
    uint16_t zavEngineVersion;
    uint8_t saveTime[6];                      /* year-2000, month, day, hour, minute, second        */
    uint32_t randomKey;
    uint16_t atpgKey;
    uint8_t serialFlags;                      /* bit 0 enabled, bit 1 auto increment                */
    uint32_t serialAddress;
    uint8_t serialString[12];                 /* ANSI bytes padded with 0xFF                        */
    uint32_t serialNumber;
    uint32_t currentNumber;
    uint16_t maxCounter;
    uint16_t currentCounter;
    uint8_t trimEnable;
    uint8_t trimIndex;
    int16_t* statusWord;                      /* progress 0..100, then the result code (>= 101)     */
} JobRecord;

typedef struct BodyValueItem {
    const char* name;
    const char* description;
    uint32_t value;
} BodyValueItem;

typedef struct BodyOptionItem {
    const char* name;
    uint32_t reserved;
    const char* description;
    uint32_t defaultFlag;
} BodyOptionItem;

/* Display entry of one part. Texts are UTF-8 and belong to the library. */
typedef struct BodyInfo {
    const char* partName;
    uint32_t seriesBit;                       /* 1 TK10 Series, 2 TK60 Series                       */
    uint32_t flashSize;
    uint32_t pageSize;
    uint32_t customerStringFlag;
    BodyValueItem valueItems[BURNIX_VALUE_SLOTS];
    BodyOptionItem optionItems[BURNIX_OPTION_SLOTS];
} BodyInfo;

/* ---- Catalogue -------------------------------------------------------------------------------- */

/* Stores the address of the library's BodyInfo array and returns the number of parts. */
BURNIX_API int32_t GetBodyInfo(BodyInfo** bodyInfo);
/* Stores the library version, major << 24 | minor << 16 | third << 8 | fourth. */
BURNIX_API void GetDLLInfo(uint32_t* version);

/* ---- Target operations ------------------------------------------------------------------------ */

BURNIX_API uint16_t CheckID(JobRecord* record);
BURNIX_API uint16_t Erase(JobRecord* record);
BURNIX_API uint16_t WholeChipErase(JobRecord* record);
BURNIX_API uint16_t BlankCheck(JobRecord* record);
BURNIX_API uint16_t Program(JobRecord* record);
BURNIX_API uint16_t Verify(JobRecord* record);
BURNIX_API uint16_t DumpTarget(JobRecord* record);
BURNIX_API uint16_t ReadOptions(JobRecord* record);
BURNIX_API uint16_t WriteOptions(JobRecord* record);

/* ---- Projects and production ------------------------------------------------------------------ */

BURNIX_API uint16_t SaveZAV(JobRecord* record);
BURNIX_API uint16_t LoadZAVFooter(JobRecord* record);
BURNIX_API uint16_t LoadZAVBuffer(JobRecord* record);
BURNIX_API uint16_t InsertISPcode(JobRecord* record);
BURNIX_API uint16_t OffLineMode(JobRecord* record);
BURNIX_API uint16_t ReadOffLineModeInfo(JobRecord* record);

/* ---- Host hooks ------------------------------------------------------------------------------- */

/*
 * The engine asks the host program whenever it needs the operator: the writer firmware update
 * questions, the update's error message and the project save dialog. Every callback may be NULL.
 * With no hooks (or a NULL callback) a question is answered No, the error goes to standard error
 * and the save dialog counts as cancelled. Callbacks run on the thread of the engine call.
 */
typedef struct BurnixHostHooks {
    void* context;
    /* A Yes/No question (English). Return 1 for Yes, 0 for No. */
    int (*askYesNo)(void* context, const char* question);
    /* A serious error the operator must see (English). */
    void (*showError)(void* context, const char* message);
    /* The save dialog: propose suggestedName, write the chosen full path (UTF-8, NUL-terminated)
     * into path (capacity bytes). Return 1 when a path was chosen, 0 when cancelled. */
    int (*chooseSavePath)(void* context, const char* suggestedName, char* path, uint32_t capacity);
} BurnixHostHooks;

/*
 * Registers the hooks (copied); NULL removes them. It may be called while other threads run exports:
 * each question, error or save dialog uses one whole set, the one registered when it is asked (a
 * callback already under way on another thread may still finish with the set it was given).
 */
BURNIX_API void SetHostHooks(const BurnixHostHooks* hooks);

/* ---- Additions beside the 17 exports ---------------------------------------------------------- */

/*
 * Why the calling thread's last export failed, in English, where the engine knows more than the
 * result code says: the chip ID read and the one expected, why no writer was found, which record
 * of an ISP-code file is damaged. "" when there is nothing to add. Valid until the thread's next
 * export call.
 */
BURNIX_API const char* GetLastCallDetail(void);

/* ---- Images with gaps ------------------------------------------------------------------------- */

/* The bytes [offset, offset + length) of a record's codeData. */
typedef struct BurnixByteRange {
    uint32_t offset;
    uint32_t length;
} BurnixByteRange;

/*
 * Runs `exported` (any export taking a JobRecord) on `record`, on the calling thread, with only the
 * bytes of codeData that `ranges` name taken from the image; the rest of the buffer is fill that no
 * code file gave. Program and OffLineMode send the part's erased value (0x00 on the TK10 parts, 0xFF on
 * the TK60 parts) in place of every other byte, so that the flash under it keeps what it holds; Verify
 * compares the named bytes only. The other exports do as they always do. Ranges may come in any order
 * and overlap; bytes beyond codeLength are ignored. Without this call every byte of codeData is named.
 * Returns the export's result; BURNIX_FAIL without calling it when `count` is not positive or
 * `ranges` or `exported` is NULL (GetLastCallDetail says which).
 */
BURNIX_API uint16_t CallWithImageRanges(uint16_t (*exported)(JobRecord*), JobRecord* record,
                                        const BurnixByteRange* ranges, int32_t count);

/* ---- Several writers -------------------------------------------------------------------------- */

#define BURNIX_SERIAL_MAX 64

/* One connected writer. Texts are UTF-8 and NUL-terminated. */
typedef struct BurnixWriterInfo {
    char serial[BURNIX_SERIAL_MAX];           /* the writer's USB serial number; "" when it has none */
    char path[BURNIX_PATH_MAX];               /* the platform's device path                          */
    uint16_t vendorId;
    uint16_t productId;                       /* the loader's product ID while it updates            */
    uint32_t mainVersion;                     /* firmware versions; 0 when not known                 */
    uint16_t subVersion;
    uint8_t busy;                             /* 1: another caller holds the writer right now        */
    uint8_t reserved;
    uint32_t chipId;                          /* GetLastCallWriter: the chip ID of the target the    */
                                              /* call attached and checked; 0 when none was         */
} BurnixWriterInfo;

/*
 * Lists the connected writers in enumeration order: fills at most `capacity` entries of `writers`
 * (which may be NULL with capacity 0) and returns how many writers there are. With `askFirmware`
 * nonzero every writer no device call holds is asked for its firmware versions; otherwise the
 * versions are those this process last saw, or 0. Negative on failure. Listing never fails a device
 * call: a call that starts while the list asks its writer waits for the answer (at most 2 s).
 */
BURNIX_API int32_t ListWriters(BurnixWriterInfo* writers, int32_t capacity, int32_t askFirmware);

/*
 * Selects the writer the calling thread's calls use, by serial number; NULL or "" goes back to the
 * first writer found. The choice belongs to the thread, so that one process can drive several writers
 * at once, one per thread. Returns 1 when a connected writer has that serial, 0 when none has (the
 * selection stands: a call then fails with BURNIX_NO_WRITER and GetLastCallDetail names the writers
 * that are connected).
 *
 * Every device call takes an exclusive lock on its writer for the whole call (a lock file named after
 * the serial in $XDG_RUNTIME_DIR/burnix, else /run/lock, else the temporary folder; the kernel releases
 * it when the process dies). A call that finds the writer held by another device call, in this
 * process or another, returns BURNIX_WRITER_BUSY at once without sending it a single report.
 */
BURNIX_API int32_t SelectWriter(const char* serial);

/*
 * The writer the calling thread's last device call used (serial, path, IDs and the firmware versions
 * its handshake reported). Returns 1 when that call reached a writer, else 0 (the entry is cleared).
 */
BURNIX_API int32_t GetLastCallWriter(BurnixWriterInfo* writer);

/* clang-format on */
#ifdef __cplusplus
}
#endif

#endif /* BURNIX_ENGINE_H */
