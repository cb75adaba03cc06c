#pragma once
// Weather documents arrive as bytes from files written by other programs:
// UTF-8 or, in older documents, ISO-8859-1.

#include <QByteArray>
#include <QString>

// The bytes as text: UTF-8 when they are valid UTF-8, else Latin-1.
QString DocumentText(const QByteArray &bytes);
