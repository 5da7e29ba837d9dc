#include "app/support/template_dlg.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

CTemplateDlg::CTemplateDlg(burnix::Language language, QWidget* parent)
    : QDialog(parent), m_language(language), m_units(font())
{
}

QString CTemplateDlg::TextOf(burnix::Text text) const { return QString::fromUtf8(burnix::textOf(text, m_language)); }

void CTemplateDlg::SwitchLanguage(burnix::Language language)
{
    m_language = language;
    for (const auto& [control, text] : m_captions) applyCaption(control, text);
}

void CTemplateDlg::applyCaption(QWidget* control, burnix::Text text)
{
    const QString caption = TextOf(text);
    if (control == this) setWindowTitle(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(control)) frame->setTitle(caption);
}
