#pragma once
// Loads INI files as they lie on disk into a FakeHost: CR LF or LF line
// ends, UTF-8 or Latin-1 text, repeated keys kept in file order, lines
// without "=" and comment lines (";") left out, blanks around section
// names trimmed. Values are kept byte for byte (quotes included), as the
// host returns them.

#include <QByteArray>
#include <QString>

class FakeHost;

void loadIniText(FakeHost &host, const QString &fileName, const QByteArray &bytes);
// Loads every *.ini file of a folder under its own file name.
void loadIniFolder(FakeHost &host, const QString &folder);
// The folder of this project's INI fixtures for a test folder (e.g. "settings").
QString fixtureFolder(const QString &testFolder);
