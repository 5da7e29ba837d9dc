#pragma once
// An edit box's character filter for hexadecimal numbers: only 0-9, A-F and a-f get in (any other
// typed character is dropped), and what is typed appears in upper case.
#include <QRegularExpressionValidator>

class HexDigitsValidator : public QRegularExpressionValidator {
public:
    explicit HexDigitsValidator(QObject* parent);
    State validate(QString& input, int& pos) const override;
};
