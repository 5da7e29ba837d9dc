#pragma once
// CTemplateDlg: what every window of the program is built on. Its controls are laid out from a
// dialog template: each one is created, named and placed from its rectangle in dialog units (taken
// from the dialog font), and a control with a caption is listed with its text key, so that a change
// of language rewrites every caption, the title included, in one go.
#include "app/support/dialog_units.h"
#include "common/texts.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <utility>

class CTemplateDlg : public QDialog {
    Q_OBJECT

public:
    burnix::Language language() const { return m_language; }
    // The text in the dialog's current language.
    QString TextOf(burnix::Text text) const;

protected:
    CTemplateDlg(burnix::Language language, QWidget* parent);

    const DialogUnits& units() const { return m_units; }

    // placeControl with the dialog's units; `host` is the dialog itself or one of its panes.
    template <typename T, typename... Args>
    T* AddControl(QWidget* host, QAnyStringView objectName, const DialogRect& place, Args&&... args)
    {
        return placeControl<T>(host, m_units, objectName, place, std::forward<Args>(args)...);
    }
    // How a caption shows its text: as it stands, or as the label before a value ("<text> : ").
    enum class CaptionForm { Plain, Label };

    // Shows the text as the control's caption (a button's or label's text, a frame's title, the
    // dialog's own title) and keeps it in the caption list.
    template <typename T>
    T* AddCaption(T* control, burnix::Text text, CaptionForm form = CaptionForm::Plain)
    {
        m_captions.append({control, text, form});
        applyCaption(m_captions.last());
        return control;
    }
    // Takes the language and rewrites every caption in the list.
    void SwitchLanguage(burnix::Language language);

private:
    struct Caption {
        QWidget* control;
        burnix::Text text;
        CaptionForm form;
    };
    void applyCaption(const Caption& caption);

    burnix::Language m_language;
    const DialogUnits m_units;
    QList<Caption> m_captions;
};
