#pragma once
// Small text helpers shared by the host's INI store and web server.
//
// Files and form posts from older tools arrive in Latin-1 (the degree sign
// is the usual witness); everything else is UTF-8. A byte sequence that is
// valid UTF-8 is read as UTF-8, anything else as Latin-1, so no byte is ever
// replaced by a question mark.

#include <QByteArray>
#include <QDate>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace host {

enum class TextEncoding { Utf8, Latin1 };

// Decodes bytes as UTF-8 when they are valid UTF-8, else as Latin-1.
QString decodeText(const QByteArray &bytes, TextEncoding *found = nullptr);

// True when every character of text has a Latin-1 byte.
bool fitsLatin1(const QString &text);

// Escapes &, <, >, " and ' for HTML text and attribute values.
QString htmlEscape(const QString &text);
// The same, appended to a UTF-8 buffer.
void appendHtmlEscaped(QByteArray &out, QStringView text);

// Sunrise (or sunset) of `day` as "h:mm AP" local time at the UTC offset,
// for the settings' latitude and longitude texts (location.h); empty when
// either is no number or the sun does not rise or set that day.
QString sunTimeText(QDate day, int utcOffsetSeconds, const QString &latitude, const QString &longitude,
                    bool rising);

} // namespace host
