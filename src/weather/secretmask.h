#pragma once
// Keeping a secret the service sends (the station password of the upload)
// out of every text that reaches a log line or a page.
//
// A remote answer may quote the secret in any form the request carried or
// a server made of it: as typed, form- or percent-encoded (a blank as "+"
// or "%20", hex digits in either case, also encoded twice by a proxy that
// quotes the encoded address), HTML-escaped ("&amp;", "&#38;", "&#x26;"),
// with its blanks folded, or as the query item of the request address it
// quotes. MaskSecret replaces every such form by "***", character by
// character, so that a mix (a proxy that encodes "%" but leaves "$" as it
// is) is found too. Masking comes before any cut of the text: half a
// secret is no longer found.

#include <QString>

// The text with every form of `secret` (and any value of a `queryName`
// item of a quoted address, when a name is given) replaced by "***". An
// empty secret masks only the query item.
QString MaskSecret(const QString &text, const QString &secret, const QString &queryName = QString());

// The value of the query item `name` of `url`, form-decoded ("+" is a
// blank), as the receiving service reads it; "" when there is none.
QString FormQueryValue(const QString &url, const QString &name);
