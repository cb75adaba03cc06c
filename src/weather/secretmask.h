#pragma once
// Keeping the secrets the service sends (the station password of the
// upload, the user and password it signs in to a proxy with, and the
// proxy's sign-in header made of them) out of every text that reaches a log
// line or a page.
//
// A remote answer may quote the secret in any form the request carried or
// a server made of it: as typed (its blanks, "&", "<", ">" and quotes
// included), form- or percent-encoded (a blank as "+" or "%20", hex digits
// in either case, UTF-8 or Latin-1 bytes, also encoded twice by a proxy
// that quotes the encoded address), HTML-escaped (by number or by name,
// "&auml;", also escaped twice), escaped as a script string ("\u00e4"),
// with its blanks folded, its letters beyond ASCII shown as the wrong
// charset shows UTF-8 ("Ã¤" for "ä", Latin-1 or Windows-1252), or decoded
// inside the request address it quotes. MaskSecret reads the text
// character by character through all those forms at once, so that a mix
// (a proxy that encodes "%" but leaves "$" as it is) is found too, and
// replaces every run of kSecretPiece or more consecutive characters of the
// secret by "***": a part of the secret quoted alone, or left beside a
// delimiter that cut the rest off, is masked as well. Masking comes before
// any cut of the text: half a secret is no longer found.
//
// With a query name, the item of that name in a quoted request address is
// masked last, whatever its value looks like there: from the address's "?"
// to the end of its last item on that line the query is left out ("?***"),
// since what a server did to it cannot always be told.

#include <QString>
#include <QStringList>

class QUrl;

// The shortest run of the secret's characters that is masked (a shorter
// secret is masked whole).
inline constexpr qsizetype kSecretPiece = 5;

// The text with every form of `secret` (and the query of a quoted address
// holding a `queryName` item, when a name is given) replaced by "***". An
// empty secret masks only the query.
QString MaskSecret(const QString &text, const QString &secret, const QString &queryName = QString());
// The same for several secrets at once: each is found in the text as it
// came, before any is replaced (a secret inside another, or beside it, is
// masked whole). Empty ones are skipped.
QString MaskSecret(const QString &text, const QStringList &secrets, const QString &queryName = QString());

// What the service sends a proxy of `url` to sign in, in the forms it has
// before a proxy may quote it: the user and the password (decoded, and as
// set when set percent-encoded) and the Basic credentials, the base64 of
// "user:password". Of the proxy Qt's network access would use for the
// address (the application's, else the system's), and of the proxies the
// environment names (http_proxy, https_proxy, all_proxy, in either case),
// whichever the request or a redirect of it uses. None without a user.
QStringList ProxySecrets(const QUrl &url);

// The value of the query item `name` of `url`, form-decoded ("+" is a
// blank), as the receiving service reads it; "" when there is none.
QString FormQueryValue(const QString &url, const QString &name);
