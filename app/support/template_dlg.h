#pragma once
// What every window of the program is built on. Its controls are laid out from a dialog template:
// each one is created, named and placed from its rectangle in dialog units (taken from the window's
// font), and a control with a caption is listed with its text key, so that a change of language
// rewrites every caption, the title included, in one go. CWindowTemplate is that layout for any
// window; CTemplateDlg is a dialog laid out with it.
#include "app/support/dialog_units.h"
#include "common/texts.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <utility>

class CWindowTemplate {
public:
    burnix::Language language() const { return m_language; }
    // The text in the window's current language.
    QString TextOf(burnix::Text text) const;

protected:
    // `window` is the widget whose template this is; `font` gives its dialog units.
    CWindowTemplate(QWidget* window, burnix::Language language, const QFont& font);
    ~CWindowTemplate() = default;
    CWindowTemplate(const CWindowTemplate&) = delete;
    CWindowTemplate& operator=(const CWindowTemplate&) = delete;

    const DialogUnits& units() const { return m_units; }

    // placeControl with the window's units; `host` is the window itself or one of its panes.
    template <typename T, typename... Args>
    T* AddControl(QWidget* host, QAnyStringView objectName, const DialogRect& place, Args&&... args)
    {
        return placeControl<T>(host, m_units, objectName, place, std::forward<Args>(args)...);
    }
    // How a caption shows its text: as it stands, or as the label before a value ("<text> : ").
    enum class CaptionForm { Plain, Label };

    // Shows the text as the control's caption (a button's or label's text, a frame's title, the
    // window's own title) and keeps it in the caption list.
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

    QWidget* m_window;
    burnix::Language m_language;
    const DialogUnits m_units;
    QList<Caption> m_captions;
};

// Enter presses the focused push button, whether it is an auto-default one or not; only when no
// push button has the keyboard does it press the dialog's default button. (QDialog alone would press
// the default for a focused button that is not auto-default: Enter on Cancel would run OK.)
class CTemplateDlg : public QDialog, public CWindowTemplate {
    Q_OBJECT

protected:
    CTemplateDlg(burnix::Language language, QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;
};
