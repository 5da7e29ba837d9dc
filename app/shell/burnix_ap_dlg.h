#pragma once
// CBurnix_APDlg: the operator's main window. It holds the part selection, the JobRecord handed to
// the engine, the code buffer (in its hex view), the options panel and the message log, and runs
// the commands behind its buttons.
#include "app/shell/message_log.h"
#include "app/shell/options_panel.h"
#include "common/texts.h"

#include <burnix/engine.h>

#include <QDialog>
#include <QList>
#include <QPair>

#include <cstdint>
#include <memory>
#include <optional>

class CEngineHostHooks;
class CHexEditBase;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class CBurnix_APDlg : public QDialog {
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
    void OnSelchangeSeries();
    void OnSelchangePart();
    // The "Language" menu: stores the choice in Setting.ini and rewrites every caption.
    void SetLanguage(burnix::Language language);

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
    // Opens the Auto dialog; its Run runs RunAuto.
    void OnAuto();
    // The chain of the steps autoStepMask selects, framed by the "Start" and "End" lines.
    void RunAuto();
    bool commandRunning() const { return m_commandRunning; }

    // The window cannot be closed while a command runs: the engine is still writing its record.
    void done(int result) override;

    // Load File after its file dialog: a project, or a code file placed where `area` says (the area
    // dialog asks when no area is given).
    void LoadFile(const QString& path, std::optional<LoadArea> area = std::nullopt);
    // Selects the part `wanted` names in both lists, then takes `wanted` as the window's record, so
    // that its settings survive the resets of the part change.
    void SelectPartFromRecord(const JobRecord& wanted);

    // The operator's choice in a list, followed by what the choice runs.
    bool ChooseSeries(const QString& name);
    bool ChoosePart(const QString& name);

    const JobRecord& record() const { return m_record; }
    JobRecord& record() { return m_record; }
    burnix::Language language() const { return m_language; }
    CMessageLog& log() { return *m_log; }
    QByteArray codeBuffer() const;
    const BodyInfo* selectedPart() const;
    QString TextOf(burnix::Text text) const;

    // One device command on the main record, as device_commands.cpp lists them.
    struct DeviceCommand;

private:
    class CommandScope;

    uint16_t runDeviceCommand(const DeviceCommand& command);
    std::optional<uint16_t> callExport(uint16_t (*exported)(JobRecord*), JobRecord& record, bool showProgress);
    void reportOutcome(std::optional<uint16_t> code, uint32_t startTick);
    void setCommandRunning(bool running);
    void refreshCommandButtons();

    void buildWindow();
    void ApplyLanguage();
    void loadProject(const QString& path, uint32_t startTick);
    void loadCodeFile(const QString& path, const LoadArea& area, bool wasEmpty, uint32_t startTick);
    void showNewBuffer(const QString& filePath, uint32_t startTick);
    void enableBufferCommands(bool enabled);
    void clearFileBoxes();
    void resetRecordForPart(const BodyInfo& part);
    QPushButton* makeButton(const char* objectName, burnix::Text caption, int x, int y);

    // Members in the order the window's life needs them.
    BodyInfo* m_bodyInfo = nullptr;
    int m_bodyCount = 0;
    uint32_t m_seriesMask = 0;
    JobRecord m_record{};
    std::unique_ptr<int16_t> m_statusWord;
    burnix::Language m_language = burnix::Language::English;
    int m_updateTips = 0;
    LoadArea m_loadArea;

    QMenuBar* m_menuBar = nullptr;
    QAction* m_english = nullptr;
    QAction* m_chinese = nullptr;
    QWidget* m_client = nullptr;
    QComboBox* m_seriesList = nullptr;
    QComboBox* m_partList = nullptr;
    CHexEditBase* m_hexView = nullptr;
    QPlainTextEdit* m_messagePane = nullptr;
    QLineEdit* m_filePath = nullptr;
    QLineEdit* m_fileSize = nullptr;
    QLineEdit* m_checkSum = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_saveBuffer = nullptr;
    QList<QPushButton*> m_commandButtons;  // every button that runs a command
    QList<QPushButton*> m_bufferCommands;  // enabled by a filled code buffer
    bool m_bufferFilled = false;
    bool m_commandRunning = false;
    QList<QPair<QWidget*, burnix::Text>> m_captions;
    std::unique_ptr<CMessageLog> m_log;
    COptionsPanel* m_options = nullptr;
    std::unique_ptr<CEngineHostHooks> m_hostHooks;
};
