/*
 * Keeps a list of captioned controls with their text keys, so that a change of language can
 * rewrite all of them, and gives dialogs an Enter key that presses the focused push button. A
 * caption is applied once when it is added and again on every SwitchLanguage.
 */
#include "app/support/template_dlg.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

CWindowTemplate::CWindowTemplate(QWidget* window, burnix::Language language, const QFont& font)
    : m_window(window), m_language(language), m_units(font)
{
}

QString CWindowTemplate::TextOf(burnix::Text text) const { return QString::fromUtf8(burnix::TextOf(text, m_language)); }

void CWindowTemplate::SwitchLanguage(burnix::Language language)
{
    m_language = language;
    // Each stored caption is reapplied in the order it was added.
    for (const Caption& caption : m_captions) applyCaption(caption);
}

void CWindowTemplate::applyCaption(const Caption& shown)
{
    QWidget* control = shown.control;
    const QString caption =
        shown.form == CaptionForm::Label ? QStringLiteral("%1 : ").arg(TextOf(shown.text)) : TextOf(shown.text);
    // The window is checked first, so its title changes rather than any text. A control of none of
    // these types keeps its text.
    if (control == m_window)
        control->setWindowTitle(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(control))
        frame->setTitle(caption);
}

CTemplateDlg::CTemplateDlg(burnix::Language language, QWidget* parent)
    : QDialog(parent), CWindowTemplate(this, language, font())
{
}

void CTemplateDlg::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    // isAncestorOf excludes a focused button in another window. Any modifier other than the keypad
    // one leaves the key to QDialog.
    if (enter && modifiers == Qt::NoModifier && button && isAncestorOf(button)) {
        // Held down, it presses the button once: a repeat must not run a command again and again.
        if (button->isEnabled() && button->isVisible() && !event->isAutoRepeat()) button->click();
        // The key is accepted even when the button is disabled or the key repeats, so the default
        // button is not pressed in its place.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
