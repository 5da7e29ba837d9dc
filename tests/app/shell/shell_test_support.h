#pragma once
// What the desktop program's tests share: a scratch working directory that holds the settings
// folders too, silent message boxes, a window, and small look-ups by object name.
#include "app/shell/burnix_ap_dlg.h"
#include "app/support/user_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class ScratchDirectory {
public:
    // The XDG folders lie inside it too (config/, etc/, state/), so that no test sees another's
    // settings or records.
    ScratchDirectory() : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        for (const char* name : kXdgVariables) m_saved.append(qgetenv(name));
        qputenv("XDG_CONFIG_HOME", file(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", file(QStringLiteral("etc")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", file(QStringLiteral("state")).toLocal8Bit());
        UserDialogs::setMessagesSilent(true);
    }
    ~ScratchDirectory()
    {
        QDir::setCurrent(m_previous);
        for (int i = 0; i < 3; ++i) qputenv(kXdgVariables[i], m_saved[i]);
    }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    static constexpr const char* kXdgVariables[3] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_STATE_HOME"};
    QTemporaryDir m_dir;
    QString m_previous;
    QList<QByteArray> m_saved;
};

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename T = QWidget>
T* child(QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

inline QString boxText(QWidget& window, const char* name) { return child<QLineEdit>(window, name)->text(); }

// Intel HEX text of blocks of data, each at its 32-bit address, 16 bytes per record.
struct HexBlock {
    uint32_t address;
    QByteArray data;
};

inline QByteArray intelHex(std::initializer_list<HexBlock> blocks)
{
    const auto record = [](uint8_t type, uint16_t offset, const QByteArray& bytes) {
        QByteArray raw;
        raw.append(char(bytes.size())).append(char(offset >> 8)).append(char(offset & 0xFF)).append(char(type));
        raw.append(bytes);
        uint8_t sum = 0;
        for (char b : raw) sum = uint8_t(sum + uint8_t(b));
        raw.append(char(uint8_t(-sum)));
        return ":" + raw.toHex().toUpper() + "\r\n";
    };
    QByteArray text;
    uint32_t upper = ~0u;
    for (const HexBlock& block : blocks) {
        for (qsizetype at = 0; at < block.data.size(); at += 16) {
            const uint32_t here = block.address + uint32_t(at);
            if (here >> 16 != upper) {
                upper = here >> 16;
                text += record(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
            }
            text += record(0, uint16_t(here & 0xFFFF), block.data.mid(at, 16));
        }
    }
    return text + ":00000001FF\r\n";
}

inline QByteArray intelHex(uint32_t address, const QByteArray& data) { return intelHex({{address, data}}); }

// The log's text with every time suffix's figure replaced by "t", so records compare exactly.
inline QString withoutTimes(QString log)
{
    static const QRegularExpression figure(QStringLiteral("\\[\\d+\\.\\d{3}\"\\]"));
    return log.replace(figure, QStringLiteral("[t\"]"));
}

// Runs `action` on the modal dialog named `name` once it is up. The dialog is looked for every few
// milliseconds, so what it posts to itself on opening has run by then. Should the action fail, the
// dialog is closed, so that the test goes on to report it; one that never comes up leaves whichever
// modal dialog is open closed after a few seconds. The watch ends by itself; deleting the timer it
// returns ends it sooner.
inline QPointer<QTimer> whenModal(const QString& name, std::function<void(QWidget& dialog)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action, waited] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && modal->objectName() == name;
        if (!found && ++*waited < 500) return;
        timer->stop();
        timer->deleteLater();
        if (!found) {
            if (modal) modal->close();
            return;
        }
        QPointer<QWidget> dialog(modal);
        action(*modal);
        if (QTest::currentTestFailed() && dialog && dialog->isVisible()) dialog->close();
    });
    timer->start();
    return timer;
}
