#include "app/support/template_dlg.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

CTemplateDlg::CTemplateDlg(burnix::Language language, QWidget* parent)
    : QDialog(parent), m_language(language), m_units(font())
{
}

QString CTemplateDlg::TextOf(burnix::Text text) const { return QString::fromUtf8(burnix::TextOf(text, m_language)); }

void CTemplateDlg::SwitchLanguage(burnix::Language language)
{
    m_language = language;
    for (const Caption& caption : m_captions) applyCaption(caption);
}

void CTemplateDlg::applyCaption(const Caption& shown)
{
    QWidget* control = shown.control;
    const QString caption =
        shown.form == CaptionForm::Label ? QStringLiteral("%1 : ").arg(TextOf(shown.text)) : TextOf(shown.text);
    if (control == this)
        setWindowTitle(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(control))
        frame->setTitle(caption);
}
