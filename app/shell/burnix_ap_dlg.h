#pragma once
// CBurnix_APDlg: the operator's main window. It holds the part selection, the JobRecord handed to
// the engine, the code buffer (in its hex view), the options panel and the message log, and runs
// the commands behind its buttons. The buttons come from one command table (burnix_ap_dlg.cpp); a
// new command is a handler and a row there.
// It is made for a production line, where a stray key or wheel notch must never cost work: a
// top-level window of fixed size (minimisable, with its own taskbar entry); a wheel never changes a
// list; a part change that would drop the code buffer's image asks first, and so does closing
// (close box or Escape); Enter presses the focused button and never ends the program; while a
// command runs nothing else can be started and a close request is answered in the log.
#include "app/shell/message_log.h"
#include "app/shell/options_panel.h"
#include "app/support/template_dlg.h"

#include <QWidget>

#include <burnix/engine.h>

#include <QList>
#include <QPair>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class CCommandFrame;
class CProductionLog;
namespace burnix {
struct UnitStep;
struct UnitPlan;
struct UnitOutcome;
}  // namespace burnix
class CEngineHostHooks;
class CHexEditBase;
class QAction;
class QCloseEvent;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
namespace UpdateCheck {
class CVersionFetch;
}  // namespace UpdateCheck

class CBurnix_APDlg : public QWidget, public CWindowTemplate {
    Q_OBJECT

public:
    // Where Load File puts a code file, as the area dialog answers it.
    struct LoadArea {
        uint32_t offset = 0;
        bool clear = true;
    };

    explicit CBurnix_APDlg(QWidget* parent = nullptr);
    ~CBurnix_APDlg() override;

    // Commands, as the buttons and the menu run them.
    void OnLoadFile();
    void OnSaveBuffer();
    void OnClearMessage();
    // The operator chose in the series or part list. The entry on screen changes nothing; another
    // part drops the code buffer, so with an image in it the operator is asked first, and No puts
    // the list back as it was.
    void OnSelchangeSeries();
    void OnSelchangePart();
    // The "Language" menu: stores the choice in Setting.ini and rewrites every caption. Refused
    // while a command runs, whose record is written in one language.
    void SetLanguage(burnix::Language language);
    // The update item of the menu: the About dialog, run modally.
    void OnAbout();
    // True while the update check started with the window is still waiting for the server.
    bool updateCheckRunning() const { return !m_startupCheck.isNull(); }

    // The device commands (device_commands.cpp). Each writes one record into the log; the export
    // runs on a worker thread while the window stays live but takes no other command.
    void OnCheckId();
    void OnErase();
    void OnBlankCheck();
    void OnProgram();
    void OnVerify();
    void OnWriteOptions();
    void OnReadOptions();
    void OnWholeChipErase();
    void OnDumpTarget();
    // The project and production commands (project_commands.cpp), each with its dialogs: Save ZAV
    // (customer string, the engine's save dialog), Insert ISP-code (whose button stays hidden) and
    // Off-Line Mode (its settings dialog, with Read Info, then the download on the worker).
    void OnSaveZav();
    void OnInsertIspCode();
    void OnOffLineMode();

    // The Engineer button: one more engineer window, laid out by Engineer.ini. The button is
    // hidden from operators; ShowEngineerButton offers it (Burnix_AP --engineer).
    void OnEngineer();
    void ShowEngineerButton(bool shown);

    // Opens the Auto dialog; its Run runs RunAuto.
    void OnAuto();
    // The chain of the steps autoStepMask selects, framed by the "Start" and "End" lines.
    void RunAuto();
    bool commandRunning() const;

    // Load File after its file dialog: a project, or a code file placed where `area` says (the area
    // dialog asks when no area is given).
    void LoadFile(const QString& path, std::optional<LoadArea> area = std::nullopt);
    // Selects the part `wanted` names in both lists, then takes `wanted` as the window's record, so
    // that its settings survive the resets of the part change. A project brings its own part: no
    // question is asked.
    void SelectPartFromRecord(const JobRecord& wanted);

    // The operator's choice in a list, followed by what the choice runs.
    bool ChooseSeries(const QString& name);
    bool ChoosePart(const QString& name);

    const JobRecord& record() const { return m_record; }
    JobRecord& record() { return m_record; }
    CMessageLog& log() { return *m_log; }
    QByteArray codeBuffer() const;
    const BodyInfo* selectedPart() const;

    // One button of the window's command table.
    struct CommandRow;

protected:
    // A close request: refused while a command runs (the log says so), asked about while the code
    // buffer holds an image.
    void closeEvent(QCloseEvent* event) override;
    // Enter presses the focused button.
    void keyPressEvent(QKeyEvent* event) override;
    // Wheel events never reach a drop-down list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A setting that could not be kept: a record line in the log with the file and the reason.
    void reportSettingsNotWritten(const QString& file, const QString& reason);
    // One device command on the main record as a production unit of its own, its record settled
    // before the log says how it went.
    uint16_t runDeviceCommand(const burnix::UnitStep& step);
    // What every unit of the window shares: part, command, image file, options, where records go.
    burnix::UnitPlan unitPlan(const std::string& command) const;
    // A unit's record that could not be settled (or was settled only in part) is said in the log.
    void noteUnitRecord(const burnix::UnitOutcome& unit);
    // False (after saying why in the log) when Setting.ini asks for a production record that cannot be
    // written: no unit is programmed without it.
    bool productionLogReady(burnix::Text command);
    // Read Info of the off-line settings dialog, on the dialog's own record, with its log record.
    uint16_t readOffLineInfo(JobRecord& info);
    JobRecord partRecord(int16_t& statusWord) const;
    void onCommandRunning(bool running);
    // A close asked for while a command (or an Auto chain) runs: the log says once per command why
    // the window, or the dialog that was to close (`note` then says which), stays open.
    void noteCloseRefused(burnix::Text note = burnix::Text::CloseAfterCommand);
    // Escape: a close, asked about first while the message pane holds this session's records (a
    // stray key must not lose the shift's log); with an image in the buffer the close asks itself.
    void onEscape();
    void refreshCommandButtons();

    void buildWindow();
    void addCommandButtons(bool insideOptions);
    void orderTabStops();
    QPushButton* commandButton(const char* objectName) const;
    // The series at `index` in its list: its parts in the part list, the first one selected and
    // taken as the part.
    void showSeries(int index);
    // Takes the catalogue entry as the part, resetting everything that belonged to the former one.
    void changePart(int bodyIndex);
    int bodyIndexOf(const QString& partName) const;
    // The catalogue entries of the series at `index` in its list, in catalogue order.
    QList<int> partsOfSeries(int index) const;
    // True when the code buffer is empty or the operator agrees to drop its image.
    bool mayDropImage(burnix::Text question);
    // A Yes/No question in the window's language, buttons included; true for Yes.
    bool ask(const QString& question);
    void ApplyLanguage(burnix::Language language);
    void startUpdateCheck();
    // Asks about the version the start-up check found, when no command has started since the check
    // began and no dialog is open; drops the question once a command has started.
    void offerUpdate();
    void loadProject(const QString& path, uint32_t startTick);
    void loadCodeFile(const QString& path, const LoadArea& area, bool wasEmpty, uint32_t startTick);
    void showNewBuffer(const QString& filePath, uint32_t startTick);
    void showBuffer(const QString& filePath);
    // What the File Path box names: the one source of the buffer, or "Mixed file".
    static QString sourceName(bool onlySource, const QString& name);
    void enableBufferCommands(bool enabled);
    void clearFileBoxes();
    void resetRecordForPart(const BodyInfo& part);

    // Members in the order the window's life needs them.
    BodyInfo* m_bodyInfo = nullptr;
    int m_bodyCount = 0;
    uint32_t m_seriesMask = 0;
    JobRecord m_record{};
    std::unique_ptr<int16_t> m_statusWord;
    int m_updateTips = 0;
    LoadArea m_loadArea;
    QString m_downloadAddress;
    QPointer<UpdateCheck::CVersionFetch> m_startupCheck;
    QString m_updateOffer;      // the newer version found at start-up, not asked about yet
    int m_commandsStarted = 0;  // since the window opened
    int m_commandsAtCheck = 0;  // when the start-up check began
    // How often an offer waiting for a dialog to close looks again.
    static constexpr int kOfferRetryMs = 250;

    QMenuBar* m_menuBar = nullptr;
    QAction* m_english = nullptr;
    QAction* m_chinese = nullptr;
    QAction* m_update = nullptr;
    QWidget* m_client = nullptr;
    QComboBox* m_seriesList = nullptr;
    QComboBox* m_partList = nullptr;
    CHexEditBase* m_hexView = nullptr;
    QPlainTextEdit* m_messagePane = nullptr;
    QLineEdit* m_filePath = nullptr;
    QLineEdit* m_fileSize = nullptr;
    QLineEdit* m_checkSum = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_engineerButton = nullptr;
    QList<QPair<const CommandRow*, QPushButton*>> m_commandButtons;
    bool m_bufferFilled = false;
    int m_seriesShown = -1;                  // the series whose parts the part list holds
    QPointer<QWidget> m_focusBeforeCommand;  // where the keyboard was when the command started
    QList<burnix::Text> m_closeNotes;        // what this command's log already says about a close
    std::unique_ptr<CMessageLog> m_log;
    std::unique_ptr<CCommandFrame> m_commandFrame;
    std::unique_ptr<CProductionLog> m_productionLog;
    COptionsPanel* m_options = nullptr;
    std::unique_ptr<CEngineHostHooks> m_hostHooks;
};
