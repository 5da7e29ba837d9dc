/*
 * Accepts only hex digits through a regular expression, upper-casing the input before that check
 * so accepted text appears upper case.
 */
#include "app/support/hex_digits_validator.h"

HexDigitsValidator::HexDigitsValidator(QObject* parent)
    : QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), parent)
{
}

QValidator::State HexDigitsValidator::validate(QString& input, int& pos) const
{
    input = input.toUpper();
    return QRegularExpressionValidator::validate(input, pos);
}
