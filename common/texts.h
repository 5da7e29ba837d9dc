#pragma once
// The bilingual text table of the operator's programs: every caption and message in English and in
// Simplified Chinese (UTF-8), picked by the language at each lookup. Shared by the desktop program
// and the command-line program, so both speak the same words.
#include <cstdint>

namespace burnix {

enum class Language { English = 0, Chinese = 1 };

// One entry per text, in table order; the comment is the English text, the entry's key.
// One entry a line with its English key in a column.
// clang-format off
enum class Text : uint8_t {
    Vantrox,                     // vantrox
    Burnix,                      // Burnix
    LoadFile,                    // Load File
    SaveBuffer,                  // Save Buffer
    SaveZav,                     // Save ZAV
    DumpTarget,                  // Dump Target
    InsertIspCode,               // Insert ISP-code
    OffLineMode,                 // Off-Line Mode
    CheckId,                     // Check ID
    Erase,                       // Erase
    BlankCheck,                  // Blank Check
    Program,                     // Program
    Verify,                      // Verify
    Auto,                        // Auto
    WriteOptions,                // Write Options
    ReadOptions,                 // Read Options
    WholeChipErase,              // WholeChip Erase
    Ok,                          // OK
    Cancel,                      // Cancel
    PartNo,                      // PartNo : 
    FilePath,                    // File Path : 
    FileSize,                    // File Size : 
    CheckSum,                    // Check Sum : 
    CodeBuffer,                  // Code Buffer
    HwOption,                    // H/W Option
    Message,                     // Message
    Set,                         // Set
    Now,                         // Now
    SelectInsertArea,            // Select Insert Area
    ApCode,                      // AP (Code)
    IapData,                     // IAP (Data)
    AddressHex,                  // Address : 0x
    OffLineModeSetting,          // Off-Line Mode setting
    MaxCounter,                  // Max Counter
    SerialNumber,                // Serial Number
    EnableSerialNumber,          // Enable Serial Number
    AutoIncrementNumber,         // Auto Increment Number
    String,                      // String
    Number,                      // Number
    StartAddress,                // Start Address
    EndAddress,                  // End Address
    DefaultIspCode,              // vantrox default ISP code
    UserIspCode,                 // User-defined ISP code
    ZavRequestForm,              // ZAV Request Form
    RequestFormQuestion,         // If you need "ZAV Request Form", please fill in the following information. If you don't need it, please press "Cancel".
    To,                          // To : 
    From,                        // From : 
    PartNoForm,                  // Part No : 
    Print,                       // Print
    ReadInfo,                    // Read Info
    StoCode,                     // STO code
    Size,                        // Size
    Address,                     // Address
    CurrentNumber,               // Current Number
    CurrentCounter,              // Current counter
    Pass,                        // Pass
    Fail,                        // Fail
    BufferIsEmpty,               // Buffer is empty
    ZavFileChecksumError,        // ZAV file checksum error
    ZavBufferChecksumError,      // ZAV buffer checksum error
    ZavFileToolIdError,          // ZAV file tool ID error
    ZavPartNoNotSupported,       // ZAV PartNo not support !
    PartNoIsEmpty,               // "Part No" is empty !
    ClearMessage,                // Clear Message
    FileIsTooLarge,              // File is too large !
    NoBodyInfo,                  // DLL does not have any body info !
    Run,                         // Run
    HidWriteReadError,           // HID W/R error
    UpdateFwUserCancel,          // Update FW user cancel
    UpdateFwFail,                // Update FW fail
    IdFail,                      // ID fail
    IdLocked,                    // ID Locked
    PowerOnFail,                 // Power on fail
    ChecksumError,               // Checksum error
    OpenFileError,               // Open file error
    NotSupportPartNo,            // Not support PartNo
    StatusReadError,             // Status read error
    SaveFileError,               // Save file error
    InfoIsEmpty,                 // Info is empty
    CustomerString,              // Customer string
    Check,                       // Check
    Download,                    // Download
    CantConnectServer,           // Can't connect server
    ServerInformationError,      // Server information error
    AlreadyLatestVersion,        // Already the latest version
    HaveNewVersion,              // Have new version
    ClickDownloadToUpdate,       // Please click Download to update
    ClearBuffer,                 // Clear Buffer
    ConnectError,                // Connect error
    WriteEngineerOr,             // Write Engineer OR
    ReadEngineerOr,              // Read Engineer OR
    DutNoResponse,               // DUT no response
    ShowUpdateMessageWhenStart,  // Show update message when start
    FileIsDamaged,               // File is damaged
    NoDataInFile,                // No data in file
    DataOutsideFlash,            // Data outside flash
    UnknownPart,                 // Unknown part
    SavePdf,                     // Save PDF
    // Engineer.ini input the engineer window leaves out, and a Read's dump file that was not written.
    EngineerValueOutOfRange,     // %1 is out of range %2..%3; %4 is used
    EngineerItemSizeNotTaken,    // Size %1 is not one this sheet takes (%2); the item is left out
    EngineerItemOutsideBlock,    // bytes %1..%2 lie outside ReadOfBytes %3 or WriteOfBytes %4; ...
    DumpFileNotWritten,          // Dump file %1 not written: %2
    SettingsNotWritten,          // Settings not saved in %1: %2
    WriterBusy,                  // Writer busy
    CloseAfterCommand,           // The program can be closed when the command has ended
    DialogCloseAfterChain,       // The dialog can be closed when the chain has ended
    // Questions before the code buffer's image is dropped.
    ChangePartQuestion,          // The code buffer holds an image. Change the part and clear it?
    CloseQuestion,               // The code buffer holds an image. Close the program?
    CloseLogQuestion,            // The message pane holds this session's records. Close the program?
    Yes,                         // Yes
    No,                          // No
    // A unit's own outcomes beside the engine's results.
    RecordFailed,                // Record failed
    Interrupted,                 // Interrupted
    // The ends of an Auto chain in the log.
    AutoChainStart,              // Start
    AutoChainEnd,                // End
    // What Print did when it did not print.
    NoPrinter,                   // No printer is set up
    PrintFailed,                 // Print failed
    Count
};
// clang-format on

// Results of a production unit that the programs give beside the engine's result codes: the unit's
// record or serial number could not be settled, or the operator stopped it.
inline constexpr uint16_t kResultRecordFailed = 125;
inline constexpr uint16_t kResultInterrupted = 126;

// The entry's text in the language.
const char* TextOf(Text text, Language language);

// The failure text of a result code other than 101 ("Fail" for any code without a text of its own).
const char* resultText(uint16_t code, Language language);

}  // namespace burnix
