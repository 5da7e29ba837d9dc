/*
 * Maps each Text value to its English and Simplified Chinese strings through a constant table
 * indexed by the enum's value, and maps result codes to one of those texts. TextOf only indexes
 * the table and picks a column. resultText is a fixed switch that names a Text for each known code
 * and falls back to Fail. Because lookup is by position, the table rows must stay in the exact
 * order of the Text enumerators.
 */
#include "common/texts.h"

#include <array>
#include <cstddef>

namespace burnix {
namespace {

// One row of the table. Both pointers refer to string literals with static storage, so the
// pointers TextOf returns stay valid for the whole run and must never be freed.
struct Entry {
    const char* english;
    const char* chinese;
};

// Row n is the text of enumerator n. A row inserted or dropped out of step shifts every later
// lookup by one. The array is sized by Text::Count, so a surplus row fails to compile. A missing
// row compiles instead, as value-initialized null pointers that TextOf would hand back.
constexpr std::array<Entry, static_cast<std::size_t>(Text::Count)> kTexts{{
    {"vantrox", "凡卓科技"},
    {"Burnix", "Burnix"},
    {"Load File", "打开文件"},
    {"Save Buffer", "保存数据"},
    {"Save ZAV", "保存项目*.ZAV"},
    {"Dump Target", "读目标芯片"},
    {"Insert ISP-code", "插入ISP代码"},
    {"Off-Line Mode", "脱机模式"},
    {"Check ID", "ID检测"},
    {"Erase", "擦除"},
    {"Blank Check", "空检测"},
    {"Program", "编程"},
    {"Verify", "校验"},
    {"Auto", "自动"},
    {"Write Options", "写选项"},
    {"Read Options", "读选项"},
    {"WholeChip Erase", "整片擦除"},
    {"OK", "确定"},
    {"Cancel", "取消"},
    {"PartNo : ", "芯片型号 : "},
    {"File Path : ", "文件路径 : "},
    {"File Size : ", "文件大小 : "},
    {"Check Sum : ", "检验和 : "},
    {"Code Buffer", "代码缓冲区"},
    {"H/W Option", "硬件选项"},
    {"Message", "消息框"},
    {"Set", "设置"},
    {"Now", "读取"},
    {"Select Insert Area", "选择插入区域"},
    {"AP (Code)", "AP (程序)"},
    {"IAP (Data)", "IAP (资料)"},
    {"Address : 0x", "位置 : 0x"},
    {"Off-Line Mode setting", "脱机模式设置"},
    {"Max Counter", "最大次数"},
    {"Serial Number", "序列号"},
    {"Enable Serial Number", "启用序列号"},
    {"Auto Increment Number", "数字部份自动递增"},
    {"String", "字符串"},
    {"Number", "数字部份"},
    {"Start Address", "起始地址"},
    {"End Address", "结束地址"},
    {"vantrox default ISP code", "凡卓提供的ISP代码"},
    {"User-defined ISP code", "用户自定义的ISP代码"},
    {"ZAV Request Form", "客户需求单"},
    {"If you need \"ZAV Request Form\",\nplease fill in the following information.\nIf you don't need it, please press "
     "\"Cancel\".",
     "如需要\"ZAV Request Form\"，\n请输入以下资讯。\n如不需要请按\"取消\"。"},
    {"To : ", "收件人 : "},
    {"From : ", "寄件人 : "},
    {"Part No : ", "下单料号 : "},
    {"Print", "打印"},
    {"Read Info", "读取设置"},
    {"STO code", "STO代码"},
    {"Size", "大小"},
    {"Address", "位置"},
    {"Current Number", "当前数字"},
    {"Current counter", "当前次数"},
    {"Pass", "成功"},
    {"Fail", "失败"},
    {"Buffer is empty", "代码缓冲区是空的"},
    {"ZAV file checksum error", "ZAV文件检验和错误"},
    {"ZAV buffer checksum error", "ZAV代码检验和错误"},
    {"ZAV file tool ID error", "ZAV文件工具码错误"},
    {"ZAV PartNo not support !", "ZAV芯片型号不支援"},
    {"\"Part No\" is empty !", "\"下单料号\"是空的 !"},
    {"Clear Message", "清除消息框"},
    {"File is too large !", "文件太大了"},
    {"DLL does not have any body info !", "DLL没有任何芯片信息"},
    {"Run", "执行"},
    {"HID W/R error", "HID装置读写错误"},
    {"Update FW user cancel", "取消更新FW"},
    {"Update FW fail", "更新FW失败"},
    {"ID fail", "ID错误"},
    {"ID Locked", "ID加密上锁"},
    {"Power on fail", "上电失败"},
    {"Checksum error", "检验和错误"},
    {"Open file error", "开启文件错误"},
    {"Not support PartNo", "不支援此型号"},
    {"Status read error", "状态读取错误"},
    {"Save file error", "保存文件错误"},
    {"Info is empty", "设置是空的"},
    {"Customer string", "自定义字符串"},
    {"Check", "检测"},
    {"Download", "下载"},
    {"Can't connect server", "无法连接伺服器"},
    {"Server information error", "伺服器资讯错误"},
    {"Already the latest version", "已经是最新版本"},
    {"Have new version", "有新版本"},
    {"Please click Download to update", "请点击下载进行更新"},
    {"Clear Buffer", "清除缓冲区"},
    {"Connect error", "装置连接错误"},
    {"Write Engineer OR", "写工程版选项"},
    {"Read Engineer OR", "读工程版选项"},
    {"DUT no response", "蕊片无反应"},
    {"Show update message when start", "开启时提示更新"},
    // Beyond the first table: why a code file is refused.
    {"File is damaged", "文件已损坏"},
    {"No data in file", "文件中没有数据"},
    {"Data outside flash", "数据超出闪存范围"},
    {"Unknown part", "未知型号"},
    // The request form kept as a file.
    {"Save PDF", "保存PDF"},
    // Engineer mode: layout input left out, and the dump file of a Read.
    {"%1 is out of range %2..%3; %4 is used", "%1 超出范围 %2..%3，改用 %4"},
    {"Size %1 is not one this sheet takes (%2); the item is left out", "大小 %1 不适用于本页（%2），已略过此项"},
    {"bytes %1..%2 lie outside ReadOfBytes %3 or WriteOfBytes %4; the item is left out",
     "字节 %1..%2 超出 ReadOfBytes %3 或 WriteOfBytes %4，已略过此项"},
    {"Dump file %1 not written: %2", "转储文件 %1 未写入：%2"},
    {"Settings not saved in %1: %2", "设置未保存到 %1：%2"},
    {"Writer busy", "烧录器忙"},
    {"The program can be closed when the command has ended", "命令结束后才能关闭程序"},
    {"The dialog can be closed when the chain has ended", "自动流程结束后才能关闭对话框"},
    // Before the image in the code buffer is dropped.
    {"The code buffer holds an image. Change the part and clear it?",
     "代码缓冲区中已有数据。要更换芯片型号并清除数据吗？"},
    {"The code buffer holds an image. Close the program?", "代码缓冲区中已有数据。要关闭程序吗？"},
    {"The message pane holds this session's records. Close the program?", "信息窗口中有本次的记录。要关闭程序吗？"},
    {"Yes", "是"},
    {"No", "否"},
    {"Record failed", "记录失败"},
    {"Interrupted", "已中断"},
    {"Start", "开始"},
    {"End", "结束"},
    {"No printer is set up", "未设置打印机"},
    {"Print failed", "打印失败"},
}};

}  // namespace

// Precondition: `text` is an enumerator below Text::Count. The value is used as an index with no
// bounds check, and it costs one array read.
const char* TextOf(Text text, Language language)
{
    const Entry& entry = kTexts[static_cast<std::size_t>(text)];
    // Only Language::Chinese selects the Chinese column. Every other value, including one cast
    // from an unknown integer, gets English.
    return language == Language::Chinese ? entry.chinese : entry.english;
}

// Several codes share one text, and some use a caption rather than a message. For example, 103 and
// 104 both give "HID W/R error", and 113 gives the "Cancel" caption. A code with no case, such as
// 119, 121 or 101, reaches the default.
const char* resultText(uint16_t code, Language language)
{
    switch (code) {
    case 103:
    case 104: return TextOf(Text::HidWriteReadError, language);
    case 105: return TextOf(Text::ConnectError, language);
    case 106: return TextOf(Text::UpdateFwUserCancel, language);
    case 107: return TextOf(Text::UpdateFwFail, language);
    case 108: return TextOf(Text::StatusReadError, language);
    case 109: return TextOf(Text::IdFail, language);
    case 110: return TextOf(Text::IdLocked, language);
    case 111: return TextOf(Text::NotSupportPartNo, language);
    case 112: return TextOf(Text::ChecksumError, language);
    case 113: return TextOf(Text::Cancel, language);
    case 114: return TextOf(Text::OpenFileError, language);
    case 115: return TextOf(Text::ZavFileChecksumError, language);
    case 116: return TextOf(Text::ZavBufferChecksumError, language);
    case 117: return TextOf(Text::ZavFileToolIdError, language);
    case 118: return TextOf(Text::ZavPartNoNotSupported, language);
    case 120: return TextOf(Text::PowerOnFail, language);
    case 122: return TextOf(Text::InfoIsEmpty, language);
    case 123: return TextOf(Text::DutNoResponse, language);
    case 124: return TextOf(Text::WriterBusy, language);
    // The programs' own unit outcomes, 125 and 126, sit just past the last engine code handled
    // here. They map to texts that exist only for them.
    case kResultRecordFailed: return TextOf(Text::RecordFailed, language);
    case kResultInterrupted: return TextOf(Text::Interrupted, language);
    // Any unlisted code, including a future engine code, reads as the generic "Fail" text rather
    // than an empty string.
    default: return TextOf(Text::Fail, language);
    }
}

}  // namespace burnix
