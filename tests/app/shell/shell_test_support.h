#pragma once
// What the desktop program's tests share: a scratch working directory (Setting.ini lives in the
// working directory), silent message boxes, a window, and small look-ups by object name.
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

#include <memory>

class ScratchDirectory {
public:
    ScratchDirectory() : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        UserDialogs::setMessagesSilent(true);
    }
    ~ScratchDirectory() { QDir::setCurrent(m_previous); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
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

// The log's text with every time suffix's figure replaced by "t", so records compare exactly.
inline QString withoutTimes(QString log)
{
    static const QRegularExpression figure(QStringLiteral("\\[\\d+\\.\\d{3}\"\\]"));
    return log.replace(figure, QStringLiteral("[t\"]"));
}
