#pragma once
// Numbers, Booleans and dates as the whole plug-in reads and writes them.
//
// Every subsystem turns texts into numbers and numbers into texts in exactly
// these ways, so stored INI values, device strings, database rows and pages
// agree with each other:
//
// - Rounding to n decimals or to a whole number rounds a half to the even
//   neighbour (22.5 -> 22, 67.5 -> 68). The decision is made on the number as
//   its precision shows it (15 significant digits for double, 7 for single),
//   so a single 21.45 counts as a half although its binary value is a hair
//   above it.
// - A number becomes text in its shortest form: no trailing zeros, no group
//   separator, "." as decimal sign, scientific form ("1E+15", "1E-05") only
//   outside the range the precision can show plainly.
// - `Val` is the number at the start of a text (0 when there is none);
//   `IsNumeric` asks whether the whole text is a number; `CDbl` and friends
//   convert a whole text and throw VbError when it is not a number.
// - A Boolean in a text reads "True" or "False".
//
// The system number format is fixed (US: "." decimal, "," group) whatever the
// machine's locale, so that a stored text reads the same on every machine.
// Functions that depend on it take the format as a parameter for tests.

#include "platform/errors.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <exception>

struct NumberFormat
{
    QChar decimal = u'.';
    QChar group = u',';
};

// The format the service uses for "numeric" tests and conversions.
const NumberFormat &systemNumberFormat();

// A run-time error with the classic error number and description, so that
// handlers can log it and `gLastErrorNumber` can carry its number. It is a
// PlatformError so the usual top-of-procedure handlers catch it.
class VbError : public platform::PlatformError
{
public:
    enum Number : int {
        InvalidCall = 5,
        Overflow = 6,
        OutOfMemory = 7,
        SubscriptOutOfRange = 9,
        DivisionByZero = 11,
        TypeMismatch = 13,
        DeviceIoError = 57,
        PathFileAccess = 75,
        PathNotFound = 76,
        ObjectNotSet = 91,
        AutomationError = 440,
    };
    explicit VbError(int number, const QString &description = QString());
    int number() const { return m_number; }
    static QString standardDescription(int number);

private:
    int m_number;
};

// The error number and description a handler reports for any exception:
// VbError keeps its own number; every other failure (host, database, Qt)
// counts as an automation error with its own description.
int ErrorNumber(const std::exception &e);
QString ErrorDescription(const std::exception &e);

// --- rounding -------------------------------------------------------------
// Half to even at `decimals` places; decimals < 0 throws InvalidCall.
double RoundHalfEven(double value, int decimals = 0);
float RoundHalfEven(float value, int decimals = 0);

// --- whole-text conversions (throw VbError) --------------------------------
bool IsNumeric(const QString &text, const NumberFormat &fmt = systemNumberFormat());
// Length of the longest prefix of `text` that IsNumeric accepts (0: none).
qsizetype NumericPrefixLength(const QString &text, const NumberFormat &fmt = systemNumberFormat());

double CDbl(const QString &text, const NumberFormat &fmt = systemNumberFormat()); // TypeMismatch, Overflow
float CSng(const QString &text, const NumberFormat &fmt = systemNumberFormat());  // TypeMismatch, Overflow
float CSng(double value);                                                         // Overflow
qint16 CInt(double value);                                                        // Overflow
qint16 CInt(const QString &text, const NumberFormat &fmt = systemNumberFormat());
qint32 CLng(double value);                                                        // Overflow
qint32 CLng(const QString &text, const NumberFormat &fmt = systemNumberFormat());
// "True"/"False" in any letter case, or a number (true unless 0); else TypeMismatch.
bool CBool(const QString &text, const NumberFormat &fmt = systemNumberFormat());

// --- the number at the start of a text --------------------------------------
// Leading blanks, tabs and line breaks are skipped; then an optional sign,
// digits with an optional "." fraction and an optional exponent. Anything
// after the number is ignored; no number gives 0. A number beyond the double
// range throws Overflow.
double Val(const QString &text);

// --- number and Boolean texts ----------------------------------------------
QString NumberText(double value); // up to 15 significant digits
QString NumberText(float value);  // up to 7 significant digits
QString NumberText(int value);
QString NumberText(qint64 value);
QString BoolText(bool value);     // "True" / "False"
// `value` with `decimals` (0..7) digits after the point, as a "0.0" format
// shows a single: its 7 significant decimal digits rounded half away from
// zero, so 7.95 (held as 7.9499998) shows "8.0" and 6.55 shows "6.6".
QString FixedText(float value, int decimals);

// The general date text: "M/d/yyyy h:mm:ss AM" (US, 12-hour clock). A value
// at exactly midnight shows its date only; an invalid value gives "".
QString GeneralDate(const QDateTime &when);
