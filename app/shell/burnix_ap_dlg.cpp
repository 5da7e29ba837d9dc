#include "app/shell/burnix_ap_dlg.h"

#include "app/dialogs/select_area_dlg.h"
#include "app/hexview/hex_edit_base.h"
#include "app/shell/dialog_units.h"
#include "app/shell/engine_host_hooks.h"
#include "app/shell/ini_profile.h"
#include "app/shell/user_dialogs.h"
#include "common/atomic_file.h"
#include "common/code_file.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <bit>
#include <cstring>
#include <filesystem>

using burnix::Language;
using burnix::Text;

namespace {

// The series names by series bit.
const char* const kSeriesNames[] = {"TK10 Series", "TK60 Series"};
constexpr int kSeriesNameCount = static_cast<int>(std::size(kSeriesNames));

const QString kSettingFile = QStringLiteral("Setting.ini");
const QString kSettingSection = QStringLiteral("Setting");
const QString kMixedFile = QStringLiteral("Mixed file");

// Code files and projects, as the operator picks them; the descriptions are shown as they stand.
const QList<UserDialogs::FileFilter> kLoadFilters = {
    {QStringLiteral("Inter Hex/Binary (*.hex; *.bin)"), {QStringLiteral("*.hex"), QStringLiteral("*.bin")}},
    {QStringLiteral("vantrox Project File (*.zav)"), {QStringLiteral("*.zav")}},
    {QStringLiteral("All Files (*.*)"), {QStringLiteral("*")}},
};
const QList<UserDialogs::FileFilter> kSaveFilters = {kLoadFilters.first()};

std::filesystem::path localPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// Copies UTF-8 text into a fixed text field of the record; false (field untouched) when it does not fit.
template <size_t N>
bool setRecordText(char (&field)[N], const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (static_cast<size_t>(bytes.size()) >= N) return false;
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
    field[bytes.size()] = '\0';
    return true;
}

std::span<const uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

}  // namespace

// The artwork is compiled into the static library, whose resources must be registered by hand.
static void registerArtwork() { Q_INIT_RESOURCE(burnix); }

CBurnix_APDlg::CBurnix_APDlg(QWidget* parent) : QDialog(parent), m_statusWord(std::make_unique<int16_t>(0))
{
    m_record.bodyIndex = -1;
    m_record.statusWord = m_statusWord.get();
    setObjectName(QStringLiteral("mainWindow"));
    registerArtwork();
    buildWindow();
    m_hostHooks = std::make_unique<CEngineHostHooks>(this);

    m_bodyCount = GetBodyInfo(&m_bodyInfo);
    if (m_bodyCount <= 0 || !m_bodyInfo) {
        m_bodyCount = 0;
        // The language is not loaded yet: this message is always English.
        UserDialogs::showMessage(this, QMessageBox::Critical, TextOf(Text::Burnix), TextOf(Text::NoBodyInfo));
    }
    for (int i = 0; i < m_bodyCount; ++i) m_seriesMask |= m_bodyInfo[i].seriesBit;
    for (int bit = 0; bit < kSeriesNameCount; ++bit)
        if (m_seriesMask & (1u << bit)) m_seriesList->addItem(QString::fromUtf8(kSeriesNames[bit]));
    if (m_seriesList->count() > 0) {
        m_seriesList->setCurrentIndex(0);
        OnSelchangeSeries();
    }

    const IniProfile settings(kSettingFile);
    m_language = settings.readInt(kSettingSection, QStringLiteral("Language"), 0) != 0 ? Language::Chinese
                                                                                         : Language::English;
    ApplyLanguage();
    // Read for the update check at start-up, which arrives with the About dialog.
    m_updateTips = settings.readInt(kSettingSection, QStringLiteral("UpdateTips"), 0);
}

CBurnix_APDlg::~CBurnix_APDlg() = default;

QString CBurnix_APDlg::TextOf(Text text) const { return QString::fromUtf8(burnix::TextOf(text, m_language)); }

QPushButton* CBurnix_APDlg::makeButton(const char* objectName, Text caption, int x, int y)
{
    const DialogUnits du(font());
    auto* button = new QPushButton(m_client);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(du.rect(x, y, 60, 14));
    button->setAutoDefault(false);
    m_captions.append({button, caption});
    return button;
}

void CBurnix_APDlg::buildWindow()
{
    const DialogUnits du(font());

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    m_menuBar->setNativeMenuBar(false);
    QMenu* languageMenu = m_menuBar->addMenu(QStringLiteral("Language"));
    languageMenu->setObjectName(QStringLiteral("languageMenu"));
    auto* languages = new QActionGroup(this);
    m_english = languageMenu->addAction(QStringLiteral("English"));
    m_english->setObjectName(QStringLiteral("englishAction"));
    m_chinese = languageMenu->addAction(QStringLiteral("简体中文"));
    m_chinese->setObjectName(QStringLiteral("chineseAction"));
    for (QAction* action : {m_english, m_chinese}) {
        action->setCheckable(true);
        languages->addAction(action);
    }
    connect(m_english, &QAction::triggered, this, [this] { SetLanguage(Language::English); });
    connect(m_chinese, &QAction::triggered, this, [this] { SetLanguage(Language::Chinese); });

    const int menuHeight = m_menuBar->sizeHint().height();
    const QSize clientSize = du.size(574, 339);
    m_menuBar->setGeometry(0, 0, clientSize.width(), menuHeight);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setGeometry(QRect(QPoint(0, menuHeight), clientSize));
    setFixedSize(clientSize.width(), clientSize.height() + menuHeight);
    setWindowIcon(QIcon(QStringLiteral(":/burnix/icon.png")));

    // Frames first: later siblings are drawn above earlier ones.
    auto* codeGroup = new QGroupBox(m_client);
    codeGroup->setObjectName(QStringLiteral("codeBufferGroup"));
    codeGroup->setGeometry(du.rect(79, 70, 416, 119));
    m_captions.append({codeGroup, Text::CodeBuffer});
    auto* messageGroup = new QGroupBox(m_client);
    messageGroup->setObjectName(QStringLiteral("messageGroup"));
    messageGroup->setGeometry(du.rect(380, 195, 187, 136));
    m_captions.append({messageGroup, Text::Message});

    auto* banner = new QLabel(m_client);
    banner->setObjectName(QStringLiteral("banner"));
    const QRect bannerRect = du.rect(7, 7, 561, 41);
    banner->setGeometry(bannerRect);
    const QPixmap artwork(QStringLiteral(":/burnix/banner.png"));
    banner->setPixmap(artwork.scaled(bannerRect.size() * devicePixelRatioF(), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation));
    banner->setScaledContents(true);

    auto* partLabel = new QLabel(m_client);
    partLabel->setObjectName(QStringLiteral("partNoLabel"));
    partLabel->setGeometry(du.rect(71, 56, 41, 8));
    m_captions.append({partLabel, Text::PartNo});
    m_seriesList = new QComboBox(m_client);
    m_seriesList->setObjectName(QStringLiteral("seriesList"));
    m_seriesList->setGeometry(du.rect(115, 53, 92, 13));
    m_partList = new QComboBox(m_client);
    m_partList->setObjectName(QStringLiteral("partList"));
    m_partList->setGeometry(du.rect(214, 53, 281, 13));
    connect(m_seriesList, &QComboBox::activated, this, &CBurnix_APDlg::OnSelchangeSeries);
    connect(m_partList, &QComboBox::activated, this, &CBurnix_APDlg::OnSelchangePart);

    // The left column: file commands; the right column: target commands.
    QPushButton* loadFile = makeButton("loadFileButton", Text::LoadFile, 7, 53);
    m_saveBuffer = makeButton("saveBufferButton", Text::SaveBuffer, 7, 77);
    QPushButton* saveZav = makeButton("saveZavButton", Text::SaveZav, 7, 101);
    QPushButton* dumpTarget = makeButton("dumpTargetButton", Text::DumpTarget, 7, 125);
    QPushButton* offLine = makeButton("offLineModeButton", Text::OffLineMode, 7, 149);
    QPushButton* clearMessage = makeButton("clearMessageButton", Text::ClearMessage, 7, 173);
    QPushButton* insertIsp = makeButton("insertIspButton", Text::InsertIspCode, 157, 120);
    insertIsp->hide();  // part of the window, never offered
    QPushButton* checkId = makeButton("checkIdButton", Text::CheckId, 507, 53);
    QPushButton* erase = makeButton("eraseButton", Text::Erase, 507, 77);
    QPushButton* blankCheck = makeButton("blankCheckButton", Text::BlankCheck, 507, 101);
    QPushButton* program = makeButton("programButton", Text::Program, 507, 125);
    QPushButton* verify = makeButton("verifyButton", Text::Verify, 507, 149);
    QPushButton* autoRun = makeButton("autoButton", Text::Auto, 507, 173);

    m_hexView = new CHexEditBase(m_client, true);
    m_hexView->setObjectName(QStringLiteral("hexView"));
    m_hexView->setGeometry(du.rect(87, 82, 400, 83));
    m_hexView->ShowAddress(true);
    m_hexView->SetAddressDigits(6);
    m_hexView->ShowAscii(true);
    m_hexView->SetBytesPerRow(16, false);
    const QColor grey(200, 200, 200);
    m_hexView->SetAddressColors(grey, Qt::black);
    m_hexView->SetHexColors(grey, Qt::black);
    m_hexView->SetAsciiColors(grey, Qt::black);
    m_hexView->SetBackgroundColor(grey);
    m_hexView->SetReadOnly(true);
    m_hexView->SetData(nullptr, 0);

    const struct {
        const char* name;
        Text caption;
        int x;
    } fileLabels[] = {{"filePathLabel", Text::FilePath, 81}, {"fileSizeLabel", Text::FileSize, 317},
                      {"checkSumLabel", Text::CheckSum, 403}};
    for (const auto& label : fileLabels) {
        auto* widget = new QLabel(m_client);
        widget->setObjectName(QString::fromLatin1(label.name));
        widget->setGeometry(du.rect(label.x, 170, 42, 8));
        m_captions.append({widget, label.caption});
    }
    const auto makeBox = [&](const char* name, int x, int width) {
        auto* box = new QLineEdit(m_client);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(du.rect(x, 168, width, 14));
        box->setReadOnly(true);
        return box;
    };
    m_filePath = makeBox("filePathBox", 124, 191);
    m_fileSize = makeBox("fileSizeBox", 360, 40);
    m_checkSum = makeBox("checkSumBox", 447, 40);
    m_progress = new QProgressBar(m_client);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setGeometry(du.rect(124, 168, 191, 14));
    m_progress->setRange(0, 100);
    m_progress->hide();

    m_options = new COptionsPanel(m_client, du, m_record);
    m_captions.append({m_client->findChild<QGroupBox*>(QStringLiteral("hwOptionGroup")), Text::HwOption});
    QPushButton* writeOptions = makeButton("writeOptionsButton", Text::WriteOptions, 16, 210);
    QPushButton* readOptions = makeButton("readOptionsButton", Text::ReadOptions, 84, 210);
    QPushButton* wholeChipErase = makeButton("wholeChipEraseButton", Text::WholeChipErase, 152, 210);
    auto* engineer = new QPushButton(QStringLiteral("Engineer"), m_client);
    engineer->setObjectName(QStringLiteral("engineerButton"));
    engineer->setGeometry(du.rect(220, 210, 60, 14));
    engineer->hide();  // the engineer window is reached another way

    m_messagePane = new QPlainTextEdit(m_client);
    m_messagePane->setObjectName(QStringLiteral("messagePane"));
    m_messagePane->setGeometry(du.rect(385, 206, 176, 118));
    m_messagePane->setReadOnly(true);
    m_messagePane->setUndoRedoEnabled(false);
    m_messagePane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log = std::make_unique<CMessageLog>(m_messagePane);

    const std::pair<QPushButton*, void (CBurnix_APDlg::*)()> handlers[] = {
        {loadFile, &CBurnix_APDlg::OnLoadFile},
        {m_saveBuffer, &CBurnix_APDlg::OnSaveBuffer},
        {clearMessage, &CBurnix_APDlg::OnClearMessage},
        {dumpTarget, &CBurnix_APDlg::OnDumpTarget},
        {checkId, &CBurnix_APDlg::OnCheckId},
        {erase, &CBurnix_APDlg::OnErase},
        {blankCheck, &CBurnix_APDlg::OnBlankCheck},
        {program, &CBurnix_APDlg::OnProgram},
        {verify, &CBurnix_APDlg::OnVerify},
        {autoRun, &CBurnix_APDlg::OnAuto},
        {writeOptions, &CBurnix_APDlg::OnWriteOptions},
        {readOptions, &CBurnix_APDlg::OnReadOptions},
        {wholeChipErase, &CBurnix_APDlg::OnWholeChipErase},
    };
    for (const auto& [button, handler] : handlers) {
        connect(button, &QPushButton::clicked, this, handler);
        button->setProperty("hasCommand", true);
    }
    // The project and off-line commands are laid out but have no handler yet: they stay disabled.
    m_commandButtons = {loadFile, m_saveBuffer, saveZav,  dumpTarget, offLine,      clearMessage,  checkId,
                        erase,    blankCheck,   program,  verify,     autoRun,      writeOptions,  readOptions,
                        wholeChipErase, insertIsp};
    m_bufferCommands = {m_saveBuffer, saveZav, program, verify, autoRun};
    enableBufferCommands(false);
}

void CBurnix_APDlg::ApplyLanguage()
{
    m_english->setChecked(m_language == Language::English);
    m_chinese->setChecked(m_language != Language::English);
    uint32_t version = 0;
    GetDLLInfo(&version);
    setWindowTitle(QStringLiteral("%1 %2 v%3.%4.%5.%6")
                       .arg(TextOf(Text::Vantrox), TextOf(Text::Burnix))
                       .arg(version >> 24)
                       .arg((version >> 16) & 0xFF)
                       .arg((version >> 8) & 0xFF)
                       .arg(version & 0xFF));
    for (const auto& [widget, text] : m_captions) {
        if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(TextOf(text));
        else if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(TextOf(text));
        else if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(TextOf(text));
    }
    m_options->ApplyLanguage(m_language);
}

void CBurnix_APDlg::SetLanguage(Language language)
{
    m_language = language;
    IniProfile(kSettingFile)
        .writeString(kSettingSection, QStringLiteral("Language"), QString::number(static_cast<int>(language)));
    ApplyLanguage();
}

const BodyInfo* CBurnix_APDlg::selectedPart() const
{
    if (m_record.bodyIndex < 0 || m_record.bodyIndex >= m_bodyCount) return nullptr;
    return &m_bodyInfo[m_record.bodyIndex];
}

QByteArray CBurnix_APDlg::codeBuffer() const { return m_hexView->data(); }

bool CBurnix_APDlg::ChooseSeries(const QString& name)
{
    const int index = m_seriesList->findText(name);
    if (index < 0) return false;
    m_seriesList->setCurrentIndex(index);
    OnSelchangeSeries();
    return true;
}

bool CBurnix_APDlg::ChoosePart(const QString& name)
{
    const int index = m_partList->findText(name);
    if (index < 0) return false;
    m_partList->setCurrentIndex(index);
    OnSelchangePart();
    return true;
}

void CBurnix_APDlg::OnSelchangeSeries()
{
    m_partList->clear();
    int bit = -1;
    for (int b = 0; b < kSeriesNameCount && bit < 0; ++b)
        if (m_seriesList->currentText() == QString::fromUtf8(kSeriesNames[b])) bit = b;
    if (bit < 0) return;
    for (int i = 0; i < m_bodyCount; ++i)
        if ((m_bodyInfo[i].seriesBit & m_seriesMask) == (1u << bit))
            m_partList->addItem(QString::fromUtf8(m_bodyInfo[i].partName));
    if (m_partList->count() == 0) return;
    m_partList->setCurrentIndex(0);
    OnSelchangePart();
}

void CBurnix_APDlg::OnSelchangePart()
{
    const QString name = m_partList->currentText();
    int index = -1;
    for (int i = 0; i < m_bodyCount && index < 0; ++i)
        if (name == QString::fromUtf8(m_bodyInfo[i].partName)) index = i;
    if (index >= 0 && index == m_record.bodyIndex) return;
    if (index >= 0) m_record.bodyIndex = index;
    const BodyInfo* part = selectedPart();
    if (!part) return;

    m_options->SetUpForPart(*part);
    m_hexView->SetData(nullptr, 0);
    resetRecordForPart(*part);
    m_options->ClearNowColumn();
    m_log->Clear();
    clearFileBoxes();
    enableBufferCommands(false);
}

// The former project's and production settings go; the request form texts stay.
void CBurnix_APDlg::resetRecordForPart(const BodyInfo& part)
{
    m_record.zavPath[0] = '\0';
    m_record.codeFileName[0] = '\0';
    m_record.ispCodePath[0] = '\0';
    std::memset(m_record.customerString, 0xFF, sizeof m_record.customerString);
    m_record.ispCodeChoice = 0xFF;
    m_record.serialFlags = 0;
    m_record.serialAddress = part.flashSize - 16;
    std::memset(m_record.serialString, 0xFF, sizeof m_record.serialString);
    m_record.serialNumber = 0;
    m_record.maxCounter = 0;
    m_record.autoStepMask = BURNIX_STEP_WHOLE_CHIP_ERASE | BURNIX_STEP_BLANK_CHECK | BURNIX_STEP_PROGRAM |
                            BURNIX_STEP_VERIFY | BURNIX_STEP_WRITE_OPTIONS;
}

// The part changes compare against the part on screen, not the one the new record names: a project
// for the first part of a series must still rebuild the panel when another part was shown.
void CBurnix_APDlg::SelectPartFromRecord(const JobRecord& wanted)
{
    const JobRecord saved = wanted;
    if (wanted.bodyIndex < 0 || wanted.bodyIndex >= m_bodyCount) return;
    const BodyInfo& part = m_bodyInfo[wanted.bodyIndex];
    if (part.seriesBit != 0) {
        const int bit = std::countr_zero(part.seriesBit);
        if (bit < kSeriesNameCount) ChooseSeries(QString::fromUtf8(kSeriesNames[bit]));
    }
    ChoosePart(QString::fromUtf8(part.partName));
    m_record = saved;
}

void CBurnix_APDlg::clearFileBoxes()
{
    m_filePath->clear();
    m_fileSize->clear();
    m_checkSum->clear();
}

void CBurnix_APDlg::enableBufferCommands(bool enabled)
{
    m_bufferFilled = enabled;
    refreshCommandButtons();
}

// A button is live when it has a command, no command runs, and it has the buffer it needs.
void CBurnix_APDlg::refreshCommandButtons()
{
    for (QPushButton* button : m_commandButtons)
        button->setEnabled(button->property("hasCommand").toBool() && !m_commandRunning &&
                           (m_bufferFilled || !m_bufferCommands.contains(button)));
}

void CBurnix_APDlg::OnClearMessage() { m_log->Clear(); }

void CBurnix_APDlg::OnLoadFile()
{
    const QString path = UserDialogs::getOpenFileName(this, TextOf(Text::LoadFile), kLoadFilters);
    if (path.isEmpty()) return;
    LoadFile(path);
}

void CBurnix_APDlg::LoadFile(const QString& path, std::optional<LoadArea> area)
{
    const BodyInfo* part = selectedPart();
    if (!part) return;  // every command needs a part
    const bool wasEmpty = m_hexView->GetLength() == 0;
    const uint32_t start = m_log->BeginRecord(TextOf(Text::LoadFile));
    if (burnix::codeFileKind(localPath(path)) == burnix::CodeFileKind::Project) {
        loadProject(path, start);
        return;
    }
    if (!area) {
        CSelectAreaDlg dialog(part->flashSize, m_language, this);
        if (dialog.exec() != QDialog::Accepted) {
            m_log->AppendLog(TextOf(Text::Cancel));
            m_log->EndRecord(start);
            return;
        }
        area = LoadArea{dialog.loadOffset(), dialog.clearBuffer()};
    }
    m_loadArea = *area;
    loadCodeFile(path, *area, wasEmpty, start);
}

void CBurnix_APDlg::loadCodeFile(const QString& path, const LoadArea& area, bool wasEmpty, uint32_t startTick)
{
    const BodyInfo& part = *selectedPart();
    const auto fail = [&](Text text) {
        m_log->AppendLog(TextOf(text));
        m_log->EndRecord(startTick);
    };
    bool tooLarge = false;
    const auto data = burnix::readCodeFile(localPath(path), &tooLarge);
    if (!data) return fail(tooLarge ? Text::FileIsTooLarge : Text::OpenFileError);

    std::vector<uint8_t> buffer;
    if (!area.clear) {
        buffer.resize(m_hexView->GetLength());
        m_hexView->GetData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    if (burnix::placeCode(buffer, *data, area.offset, area.clear, part.flashSize) != burnix::PlaceResult::Placed)
        return fail(Text::FileIsTooLarge);
    m_hexView->SetData(buffer.data(), static_cast<uint32_t>(buffer.size()));

    const QFileInfo file(path);
    if (!setRecordText(m_record.codeFileName, file.fileName())) m_record.codeFileName[0] = '\0';
    showNewBuffer(wasEmpty || area.clear ? file.absoluteFilePath() : kMixedFile, startTick);
}

// The project is read into a copy of the record, which replaces the window's record only once the
// whole file has passed: a damaged project leaves the part, the options and the buffer as they were.
void CBurnix_APDlg::loadProject(const QString& path, uint32_t startTick)
{
    const auto fail = [&](uint16_t code) {
        m_log->ReportResult(code, m_language);
        m_log->EndRecord(startTick);
    };
    JobRecord project = m_record;
    if (!setRecordText(project.zavPath, QFileInfo(path).absoluteFilePath())) return fail(BURNIX_FILE_OPEN_ERROR);
    if (const uint16_t code = LoadZAVFooter(&project); code != BURNIX_PASS) return fail(code);
    if (project.bodyIndex < 0 || project.bodyIndex >= m_bodyCount) return fail(BURNIX_ZAV_PART_UNKNOWN);
    // An image larger than its part's flash could never be programmed: refuse it before reading it.
    if (project.codeLength > m_bodyInfo[project.bodyIndex].flashSize) {
        m_log->AppendLog(TextOf(Text::FileIsTooLarge));
        m_log->EndRecord(startTick);
        return;
    }
    std::vector<uint8_t> code(project.codeLength);
    project.codeData = code.data();
    const QString codeFileName = QString::fromUtf8(project.codeFileName);
    const uint16_t result = LoadZAVBuffer(&project);
    project.codeData = nullptr;  // the bytes live in `code` only for this command
    if (result != BURNIX_PASS) return fail(result);

    SelectPartFromRecord(project);
    m_options->ShowRecordOptions(m_record, COptionsPanel::Column::Set);
    m_hexView->SetData(code.data(), static_cast<uint32_t>(code.size()));
    showNewBuffer(codeFileName, startTick);
}

void CBurnix_APDlg::showNewBuffer(const QString& filePath, uint32_t startTick)
{
    const QByteArray bytes = m_hexView->data();
    m_filePath->setText(filePath);
    m_fileSize->setText(QString::number(bytes.size()));
    m_checkSum->setText(QStringLiteral("%1").arg(burnix::codeChecksum(bytesOf(bytes)), 4, 16, QLatin1Char('0')).toUpper());
    enableBufferCommands(true);
    m_log->AppendLog(TextOf(Text::Pass));
    m_log->EndRecord(startTick);
}

void CBurnix_APDlg::OnSaveBuffer()
{
    const QString path = UserDialogs::getSaveFileName(this, TextOf(Text::SaveBuffer), kSaveFilters, QStringLiteral("bin"));
    if (path.isEmpty()) return;
    const uint32_t start = m_log->BeginRecord(TextOf(Text::SaveBuffer));
    const QByteArray bytes = m_hexView->data();
    // Raw bytes whatever the name says, written beside and renamed into place.
    const bool saved = burnix::writeFileAtomically(localPath(path), bytesOf(bytes));
    m_log->AppendLog(TextOf(saved ? Text::Pass : Text::SaveFileError));
    m_log->EndRecord(start);
}
