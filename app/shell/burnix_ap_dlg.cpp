#include "app/shell/burnix_ap_dlg.h"

#include "app/dialogs/about_dlg.h"
#include "app/dialogs/select_area_dlg.h"
#include "app/engineer/engineer_dlg.h"
#include "app/hexview/hex_edit_base.h"
#include "app/shell/command_frame.h"
#include "app/support/engine_host_hooks.h"
#include "app/support/ini_profile.h"
#include "app/support/settings_places.h"
#include "app/support/production_log.h"
#include "app/support/record_fields.h"
#include "app/support/update_check.h"
#include "app/support/user_dialogs.h"
#include "app/support/versions.h"
#include "catalogue/body_table.h"
#include "common/atomic_file.h"
#include "common/byte_sum.h"
#include "common/code_file.h"
#include "common/flash_address.h"
#include "common/code_reader.h"
#include "common/job_defaults.h"

#include <cstdio>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

using burnix::Language;
using burnix::Text;

namespace {

// The series names by series bit.
const char* const kSeriesNames[] = {"TK10 Series", "TK60 Series"};
constexpr int kSeriesNameCount = static_cast<int>(std::size(kSeriesNames));

const QString kMixedFile = QStringLiteral("Mixed file");

// Code files and projects, as the operator picks them; the descriptions are shown as they stand.
const QList<UserDialogs::FileFilter> kLoadFilters = {
    {QStringLiteral("Inter Hex/Binary (*.hex; *.bin)"), {QStringLiteral("*.hex"), QStringLiteral("*.bin")}},
    {QStringLiteral("vantrox Project File (*.zav)"), {QStringLiteral("*.zav")}},
    // Read by their content like the others; the entry only helps to find them.
    {QStringLiteral("S-record/ELF (*.s19; *.s28; *.s37; *.srec; *.mot; *.elf; *.axf)"),
     {QStringLiteral("*.s19"), QStringLiteral("*.s28"), QStringLiteral("*.s37"), QStringLiteral("*.srec"),
      QStringLiteral("*.mot"), QStringLiteral("*.elf"), QStringLiteral("*.axf")}},
    {QStringLiteral("All Files (*.*)"), {QStringLiteral("*")}},
};
const QList<UserDialogs::FileFilter> kSaveFilters = {kLoadFilters.first()};

std::filesystem::path localPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::span<const uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

}  // namespace

// The artwork is compiled into the static library, whose resources must be registered by hand.
static void registerArtwork() { Q_INIT_RESOURCE(burnix); }

struct CBurnix_APDlg::CommandRow {
    const char* objectName;
    Text caption;
    DialogRect place;
    void (CBurnix_APDlg::*handler)();  // none: laid out, but no command yet, so never enabled
    bool needsBuffer;                  // live only once the code buffer holds something
};

namespace {

// The window's command buttons, in the order Tab reaches them: the file column, the target column,
// then the commands inside the H/W Option frame.
const CBurnix_APDlg::CommandRow kCommands[] = {
    {"loadFileButton", Text::LoadFile, {7, 53, 60, 14}, &CBurnix_APDlg::OnLoadFile, false},
    {"saveBufferButton", Text::SaveBuffer, {7, 77, 60, 14}, &CBurnix_APDlg::OnSaveBuffer, true},
    {"saveZavButton", Text::SaveZav, {7, 101, 60, 14}, &CBurnix_APDlg::OnSaveZav, true},
    {"dumpTargetButton", Text::DumpTarget, {7, 125, 60, 14}, &CBurnix_APDlg::OnDumpTarget, false},
    {"offLineModeButton", Text::OffLineMode, {7, 149, 60, 14}, &CBurnix_APDlg::OnOffLineMode, false},
    {"clearMessageButton", Text::ClearMessage, {7, 173, 60, 14}, &CBurnix_APDlg::OnClearMessage, false},
    {"insertIspButton", Text::InsertIspCode, {157, 120, 60, 14}, &CBurnix_APDlg::OnInsertIspCode, false},
    {"checkIdButton", Text::CheckId, {507, 53, 60, 14}, &CBurnix_APDlg::OnCheckId, false},
    {"eraseButton", Text::Erase, {507, 77, 60, 14}, &CBurnix_APDlg::OnErase, false},
    {"blankCheckButton", Text::BlankCheck, {507, 101, 60, 14}, &CBurnix_APDlg::OnBlankCheck, false},
    {"programButton", Text::Program, {507, 125, 60, 14}, &CBurnix_APDlg::OnProgram, true},
    {"verifyButton", Text::Verify, {507, 149, 60, 14}, &CBurnix_APDlg::OnVerify, true},
    {"autoButton", Text::Auto, {507, 173, 60, 14}, &CBurnix_APDlg::OnAuto, true},
    {"writeOptionsButton", Text::WriteOptions, {16, 210, 60, 14}, &CBurnix_APDlg::OnWriteOptions, false},
    {"readOptionsButton", Text::ReadOptions, {84, 210, 60, 14}, &CBurnix_APDlg::OnReadOptions, false},
    {"wholeChipEraseButton", Text::WholeChipErase, {152, 210, 60, 14}, &CBurnix_APDlg::OnWholeChipErase, false},
};

}  // namespace

// A window of its own on the desktop and in the taskbar, minimisable, of one size: no maximise box.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowCloseButtonHint;

CBurnix_APDlg::CBurnix_APDlg(QWidget* parent)
    : QWidget(parent, kWindowFlags),
      CWindowTemplate(this, Language::English, templateFont()),
      m_statusWord(std::make_unique<int16_t>(0))
{
    setFont(templateFont());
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
        showSeries(0);
    }

    const IniProfile settings = SettingsPlaces::settings();
    ApplyLanguage(settings.readInt(kSettingSection, QStringLiteral("Language"), 0) != 0 ? Language::Chinese
                                                                                        : Language::English);
    m_updateTips = settings.readInt(kSettingSection, QStringLiteral("UpdateTips"), 0);
    m_productionLog = CProductionLog::fromSettings(settings);
    if (m_updateTips == 1) startUpdateCheck();
}

CBurnix_APDlg::~CBurnix_APDlg() = default;

void CBurnix_APDlg::buildWindow()
{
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
    // The same text in both languages.
    m_update = m_menuBar->addAction(QStringLiteral("更新 Burnix(&A)..."));
    m_update->setObjectName(QStringLiteral("updateAction"));
    connect(m_update, &QAction::triggered, this, &CBurnix_APDlg::OnAbout);

    // The menu bar holds what the template's system menu held; it stands in the banner's top margin,
    // so that the window is no taller than the template's client area needs.
    const int menuHeight = m_menuBar->sizeHint().height();
    const QSize clientSize = units().size(574, 339);
    const int clientTop = std::max(0, menuHeight - units().y(7));
    m_menuBar->setGeometry(0, 0, clientSize.width(), menuHeight);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setGeometry(QRect(QPoint(0, clientTop), clientSize));
    m_menuBar->raise();
    setFixedSize(clientSize.width(), clientTop + clientSize.height());
    setWindowIcon(QIcon(QStringLiteral(":/burnix/icon.png")));

    // Frames first: later siblings are drawn above earlier ones.
    AddCaption(AddControl<QGroupBox>(m_client, "codeBufferGroup", {79, 70, 416, 119}), Text::CodeBuffer);
    AddCaption(AddControl<QGroupBox>(m_client, "messageGroup", {380, 195, 187, 136}), Text::Message);

    auto* banner = AddControl<QLabel>(m_client, "banner", {7, 7, 561, 41});
    const QPixmap artwork(QStringLiteral(":/burnix/banner.png"));
    banner->setPixmap(
        artwork.scaled(banner->size() * devicePixelRatioF(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    banner->setScaledContents(true);

    AddCaption(AddControl<QLabel>(m_client, "partNoLabel", {71, 56, 41, 8}), Text::PartNo);
    m_seriesList = AddControl<QComboBox>(m_client, "seriesList", {115, 53, 92, 13});
    m_partList = AddControl<QComboBox>(m_client, "partList", {214, 53, 281, 13});
    connect(m_seriesList, &QComboBox::activated, this, &CBurnix_APDlg::OnSelchangeSeries);
    connect(m_partList, &QComboBox::activated, this, &CBurnix_APDlg::OnSelchangePart);

    addCommandButtons(false);
    m_client->findChild<QPushButton*>(QStringLiteral("insertIspButton"))->hide();  // part of the window, never offered

    m_hexView = AddControl<CHexEditBase>(m_client, "hexView", {87, 82, 400, 83}, true);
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
    } fileLabels[] = {{"filePathLabel", Text::FilePath, 81},
                      {"fileSizeLabel", Text::FileSize, 317},
                      {"checkSumLabel", Text::CheckSum, 403}};
    for (const auto& label : fileLabels)
        AddCaption(AddControl<QLabel>(m_client, label.name, {label.x, 170, 42, 8}), label.caption);
    const auto addBox = [&](const char* name, int x, int width) {
        auto* box = AddControl<QLineEdit>(m_client, name, {x, 168, width, 14});
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::ClickFocus);  // Tab passes it by: it only shows
        return box;
    };
    m_filePath = addBox("filePathBox", 124, 191);
    m_fileSize = addBox("fileSizeBox", 360, 40);
    m_checkSum = addBox("checkSumBox", 447, 40);
    m_progress = AddControl<QProgressBar>(m_client, "progressBar", {124, 168, 191, 14});
    m_progress->setRange(0, 100);
    m_progress->hide();

    m_options = new COptionsPanel(m_client, units(), m_record);
    addCommandButtons(true);
    m_engineerButton = AddControl<QPushButton>(m_client, "engineerButton", {220, 210, 60, 14});
    m_engineerButton->setText(QStringLiteral("Engineer"));
    m_engineerButton->setAutoDefault(false);
    connect(m_engineerButton, &QPushButton::clicked, this, &CBurnix_APDlg::OnEngineer);
    m_engineerButton->hide();  // for engineers only: ShowEngineerButton

    m_messagePane = AddControl<QPlainTextEdit>(m_client, "messagePane", {385, 206, 176, 118});
    m_messagePane->setReadOnly(true);
    m_messagePane->setUndoRedoEnabled(false);
    m_messagePane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Fixed pitch, so that an Auto chain's indented step lines align under its numbered lines.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    m_messagePane->setFont(fixed);
    m_log = std::make_unique<CMessageLog>(m_messagePane);
    m_commandFrame = std::make_unique<CCommandFrame>(
        *m_log, [this] { return language(); }, m_progress, m_filePath,
        [this](bool running) {
            if (running) ++m_commandsStarted;
            onCommandRunning(running);
        });

    // A drop-down list changes only by a choice: a wheel turned over it, focused or not, is dropped.
    for (QComboBox* list : m_client->findChildren<QComboBox*>()) {
        list->setFocusPolicy(Qt::StrongFocus);
        list->installEventFilter(this);
    }
    // Escape closes as the close box does, wherever the keyboard is in the window, but never drops the
    // log without asking.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &CBurnix_APDlg::onEscape);
    enableBufferCommands(false);
    orderTabStops();
    commandButton("loadFileButton")->setFocus();
}

QPushButton* CBurnix_APDlg::commandButton(const char* objectName) const
{
    return m_client->findChild<QPushButton*>(QString::fromLatin1(objectName));
}

// Tab follows the operator: Load File, the part lists, the target commands on the right, the options
// panel; then the file column's other commands and the two views. Boxes that only show are left out.
void CBurnix_APDlg::orderTabStops()
{
    QList<QWidget*> order{commandButton("loadFileButton"), m_seriesList, m_partList};
    for (const char* name : {"checkIdButton", "eraseButton", "blankCheckButton", "programButton", "verifyButton",
                             "autoButton", "writeOptionsButton", "readOptionsButton", "wholeChipEraseButton"})
        order << commandButton(name);
    order << m_engineerButton;
    order << m_options->tabStops();
    for (const char* name :
         {"saveBufferButton", "saveZavButton", "dumpTargetButton", "offLineModeButton", "clearMessageButton"})
        order << commandButton(name);
    order << m_hexView << m_messagePane;
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

bool CBurnix_APDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) return true;
    return QWidget::eventFilter(watched, event);
}

// A button leaves Enter to its window: here it presses the button, once per keystroke. Enter never
// ends the program.
void CBurnix_APDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button && button->isEnabled() && !event->isAutoRepeat()) button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CBurnix_APDlg::closeEvent(QCloseEvent* event)
{
    if (commandRunning()) {
        // The engine still writes into the window's record.
        event->ignore();
        noteCloseRefused();
        return;
    }
    if (!mayDropImage(Text::CloseQuestion)) {
        event->ignore();
        return;
    }
    event->accept();
}

void CBurnix_APDlg::noteCloseRefused(Text note)
{
    if (m_closeNotes.contains(note)) return;
    m_closeNotes.append(note);
    m_log->HoldNote(TextOf(note));
}

void CBurnix_APDlg::onEscape()
{
    const bool asksItself = commandRunning() || m_hexView->GetLength() != 0;
    if (!asksItself && !m_log->text().isEmpty() && !ask(TextOf(Text::CloseLogQuestion))) return;
    close();
}

bool CBurnix_APDlg::mayDropImage(Text question) { return m_hexView->GetLength() == 0 || ask(TextOf(question)); }

bool CBurnix_APDlg::ask(const QString& question)
{
    return UserDialogs::askYesNo(this, TextOf(Text::Burnix), question, TextOf(Text::Yes), TextOf(Text::No));
}

// The buttons of the command table outside the H/W Option frame, or those inside it: the frame is
// made between the two, so that it lies under its buttons and Tab reaches them after its rows.
void CBurnix_APDlg::addCommandButtons(bool insideOptions)
{
    for (const CommandRow& row : kCommands) {
        if (COptionsPanel::kFrame.contains(row.place) != insideOptions) continue;
        auto* button = AddCaption(AddControl<QPushButton>(m_client, row.objectName, row.place), row.caption);
        button->setAutoDefault(false);
        if (row.handler) connect(button, &QPushButton::clicked, this, row.handler);
        m_commandButtons.append({&row, button});
    }
}

void CBurnix_APDlg::ApplyLanguage(Language language)
{
    SwitchLanguage(language);
    m_english->setChecked(language == Language::English);
    m_chinese->setChecked(language != Language::English);
    setWindowTitle(QStringLiteral("%1 %2 v%3").arg(TextOf(Text::Vantrox), TextOf(Text::Burnix), engineVersion()));
    m_options->ApplyLanguage(language);
}

void CBurnix_APDlg::SetLanguage(Language language)
{
    if (commandRunning()) return;
    const IniProfile settings = SettingsPlaces::settings();
    QString error;
    const bool written = settings.writeString(kSettingSection, QStringLiteral("Language"),
                                              QString::number(static_cast<int>(language)), &error);
    ApplyLanguage(language);
    if (!written) reportSettingsNotWritten(settings.path(), error);  // in the language chosen
}

// The check runs while the window comes up and paints; a newer (or just another) version on the
// server is offered with a question once the answer is in. Anything short of a usable answer stays
// silent: the operator did not ask at this moment. Nor is the operator's work ever held up by it: an
// answer that comes once a command has started is dropped, and the question waits for a dialog of
// the operator's to close.
void CBurnix_APDlg::startUpdateCheck()
{
    const QUrl url = UpdateCheck::versionFileUrl(UpdateCheck::serverAddress(SettingsPlaces::settings()));
    if (url.isEmpty()) return;
    m_commandsAtCheck = m_commandsStarted;
    m_startupCheck = new UpdateCheck::CVersionFetch(url, UpdateCheck::kStartupTimeoutMs, this);
    connect(m_startupCheck, &UpdateCheck::CVersionFetch::finished, this,
            [this](UpdateCheck::Fetch fetch, const QByteArray& text) {
                m_startupCheck->deleteLater();
                m_startupCheck = nullptr;
                const UpdateCheck::CheckResult result = UpdateCheck::judge(fetch, text, engineVersion());
                if (result.verdict == UpdateCheck::Verdict::CantConnect) return;
                m_downloadAddress = result.server.address;
                if (result.verdict != UpdateCheck::Verdict::NewVersion || !UpdateCheck::isWebAddress(m_downloadAddress))
                    return;
                m_updateOffer = result.server.version;
                offerUpdate();
            });
}

void CBurnix_APDlg::offerUpdate()
{
    if (m_updateOffer.isEmpty()) return;
    if (m_commandsStarted != m_commandsAtCheck || commandRunning()) {
        m_updateOffer.clear();
        return;
    }
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kOfferRetryMs, this, &CBurnix_APDlg::offerUpdate);
        return;
    }
    const QString version = std::exchange(m_updateOffer, QString());
    if (ask(UpdateCheck::newVersionMessage(version, language()))) UserDialogs::openWebAddress(QUrl(m_downloadAddress));
}

void CBurnix_APDlg::OnEngineer()
{
    auto* window = new CEngineerDlg({m_log.get(), [this] { return language(); }}, this);
    window->show();
}

void CBurnix_APDlg::ShowEngineerButton(bool shown) { m_engineerButton->setVisible(shown); }

void CBurnix_APDlg::OnAbout()
{
    // The dialog's own check takes over from one still running since start-up.
    delete m_startupCheck;
    m_updateOffer.clear();
    CAboutDlg dialog(m_updateTips, m_downloadAddress, language(), this);
    connect(&dialog, &CAboutDlg::settingsNotWritten, this, &CBurnix_APDlg::reportSettingsNotWritten);
    dialog.exec();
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

int CBurnix_APDlg::bodyIndexOf(const QString& partName) const
{
    for (int i = 0; i < m_bodyCount; ++i)
        if (partName == QString::fromUtf8(m_bodyInfo[i].partName)) return i;
    return -1;
}

void CBurnix_APDlg::OnSelchangeSeries()
{
    const int index = m_seriesList->currentIndex();
    if (index < 0 || index == m_seriesShown) return;
    // A series change takes its first part: a question only when that is another part.
    const QList<int> parts = partsOfSeries(index);
    if (!parts.isEmpty() && parts.first() != m_record.bodyIndex && !mayDropImage(Text::ChangePartQuestion)) {
        m_seriesList->setCurrentIndex(m_seriesShown);
        return;
    }
    showSeries(index);
}

void CBurnix_APDlg::OnSelchangePart()
{
    const int index = bodyIndexOf(m_partList->currentText());
    if (index < 0 || index == m_record.bodyIndex) return;
    if (!mayDropImage(Text::ChangePartQuestion)) {
        const BodyInfo* shown = selectedPart();
        m_partList->setCurrentIndex(shown ? m_partList->findText(QString::fromUtf8(shown->partName)) : -1);
        return;
    }
    changePart(index);
}

QList<int> CBurnix_APDlg::partsOfSeries(int index) const
{
    int bit = -1;
    for (int b = 0; b < kSeriesNameCount && bit < 0; ++b)
        if (m_seriesList->itemText(index) == QString::fromUtf8(kSeriesNames[b])) bit = b;
    QList<int> parts;
    if (bit < 0) return parts;
    for (int i = 0; i < m_bodyCount; ++i)
        if ((m_bodyInfo[i].seriesBit & m_seriesMask) == (1u << bit)) parts << i;
    return parts;
}

void CBurnix_APDlg::showSeries(int index)
{
    m_seriesShown = index;
    m_partList->clear();
    const QList<int> parts = partsOfSeries(index);
    for (int i : parts) m_partList->addItem(QString::fromUtf8(m_bodyInfo[i].partName));
    if (parts.isEmpty()) return;
    m_partList->setCurrentIndex(0);
    changePart(parts.first());
}

void CBurnix_APDlg::changePart(int bodyIndex)
{
    if (bodyIndex < 0 || bodyIndex >= m_bodyCount || bodyIndex == m_record.bodyIndex) return;
    m_record.bodyIndex = bodyIndex;
    const BodyInfo& part = m_bodyInfo[bodyIndex];
    m_options->SetUpForPart(part);
    m_hexView->SetData(nullptr, 0);
    resetRecordForPart(part);
    m_options->ClearNowColumn();
    m_log->Clear();
    clearFileBoxes();
    enableBufferCommands(false);
}

// The former project's and production settings go; the request form texts stay.
void CBurnix_APDlg::resetRecordForPart(const BodyInfo& part) { burnix::resetProductionSettings(m_record, part); }

// The part changes compare against the part on screen, not the one the new record names: a project
// for the first part of a series must still rebuild the panel when another part was shown. As the
// operator's series change, the project's takes the series' first part first.
void CBurnix_APDlg::SelectPartFromRecord(const JobRecord& wanted)
{
    const JobRecord saved = wanted;
    if (wanted.bodyIndex < 0 || wanted.bodyIndex >= m_bodyCount) return;
    const BodyInfo& part = m_bodyInfo[wanted.bodyIndex];
    if (part.seriesBit != 0) {
        const int bit = std::countr_zero(part.seriesBit);
        const int series = bit < kSeriesNameCount ? m_seriesList->findText(QString::fromUtf8(kSeriesNames[bit])) : -1;
        if (series >= 0) {
            m_seriesList->setCurrentIndex(series);
            showSeries(series);
        }
    }
    m_partList->setCurrentIndex(m_partList->findText(QString::fromUtf8(part.partName)));
    changePart(wanted.bodyIndex);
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
    for (const auto& [row, button] : m_commandButtons)
        button->setEnabled(row->handler && !commandRunning() && (m_bufferFilled || !row->needsBuffer));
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
        CSelectAreaDlg dialog(part->flashSize, language(), this);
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
    // A refusal keeps the buffer as it was; the reason goes on a line of its own under the record.
    const auto fail = [&](Text text, const std::string& detail) {
        m_log->AppendLog(TextOf(text));
        m_log->EndRecord(startTick);
        m_log->AppendReason(QString::fromStdString(detail));
    };
    burnix::CodeReadOptions options;
    options.flashSize = part.flashSize;
    const burnix::CodeRead read = burnix::readCodeImageFile(localPath(path), options);
    if (!read.ok()) return fail(burnix::refusalWords(read.status), burnix::describeCodeRead(read));

    // The bytes the buffer's files name stay named beside the new file's, so that fill between them
    // never reaches the chip.
    std::vector<uint8_t> buffer;
    burnix::NamedBytes named;
    if (!area.clear) {
        buffer.resize(m_hexView->GetLength());
        m_hexView->GetData(buffer.data(), static_cast<uint32_t>(buffer.size()));
        named = m_hexView->named();
    }
    if (burnix::placeCode(buffer, named, read.image, read.named, area.offset, area.clear, part.flashSize) !=
        burnix::PlaceResult::Placed) {
        const uint64_t last = area.offset + read.image.size() - 1;
        return fail(Text::FileIsTooLarge, "the data's last byte is at " + burnix::flashAddressText(last) + "; the " +
                                              part.partName + " has " + std::to_string(part.flashSize) +
                                              " bytes of flash (" + burnix::flashRangeText(0, part.flashSize) + ")");
    }
    m_hexView->SetData(buffer.data(), static_cast<uint32_t>(buffer.size()), named);

    const QFileInfo file(path);
    if (!setRecordText(m_record.codeFileName, file.fileName())) m_record.codeFileName[0] = '\0';
    showNewBuffer(sourceName(wasEmpty || area.clear, file.absoluteFilePath()), startTick);
}

// The project is read into a copy of the record, which replaces the window's record only once the
// whole file has passed: a damaged project leaves the part, the options and the buffer as they were.
void CBurnix_APDlg::loadProject(const QString& path, uint32_t startTick)
{
    const auto fail = [&](uint16_t code) {
        m_log->ReportResult(code, language());
        m_log->EndRecord(startTick);
    };
    JobRecord project = m_record;
    if (!setRecordText(project.zavPath, QFileInfo(path).absoluteFilePath())) return fail(BURNIX_FILE_OPEN_ERROR);
    if (const uint16_t code = LoadZAVFooter(&project); code != BURNIX_PASS) return fail(code);
    if (project.bodyIndex < 0 || project.bodyIndex >= m_bodyCount) return fail(BURNIX_ZAV_PART_UNKNOWN);
    // The file names its part by product code only, which some parts share (TK60-A2..A6), and reads
    // back as the first part with the code: a part on screen with that code is the one meant.
    const burnix::BodyRecord* shown = burnix::findBody(m_record.bodyIndex);
    const burnix::BodyRecord* named = burnix::findBody(project.bodyIndex);
    if (shown && named && shown->productCode == named->productCode) project.bodyIndex = m_record.bodyIndex;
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
    showBuffer(filePath);
    m_log->AppendLog(TextOf(Text::Pass));
    m_log->EndRecord(startTick);
}

// The file boxes for the buffer on screen, and the commands that need a buffer.
void CBurnix_APDlg::showBuffer(const QString& filePath)
{
    const QByteArray bytes = m_hexView->data();
    m_filePath->setText(filePath);
    m_fileSize->setText(QString::number(bytes.size()));
    m_checkSum->setText(QStringLiteral("%1").arg(burnix::byteSum(bytesOf(bytes)), 4, 16, QLatin1Char('0')).toUpper());
    enableBufferCommands(true);
}

QString CBurnix_APDlg::sourceName(bool onlySource, const QString& name) { return onlySource ? name : kMixedFile; }

void CBurnix_APDlg::OnSaveBuffer()
{
    const QString path =
        UserDialogs::getSaveFileName(this, TextOf(Text::SaveBuffer), kSaveFilters, QStringLiteral("bin"));
    if (path.isEmpty()) return;
    const uint32_t start = m_log->BeginRecord(TextOf(Text::SaveBuffer));
    const QByteArray bytes = m_hexView->data();
    // Raw bytes whatever the name says, written beside and renamed into place.
    const bool saved = burnix::writeFileAtomically(localPath(path), bytesOf(bytes));
    m_log->AppendLog(TextOf(saved ? Text::Pass : Text::SaveFileError));
    m_log->EndRecord(start);
}

void CBurnix_APDlg::reportSettingsNotWritten(const QString& file, const QString& reason)
{
    m_log->AppendReason(TextOf(Text::SettingsNotWritten).arg(file, reason));
}
