#pragma once
// Real-world documents the tests check against (tests/data, see its
// README). A missing document fails the test that asked for it, by name.

#include "support/sourcepaths.h"

#include <QFile>
#include <gtest/gtest.h>

inline QByteArray testDocument(const QString &relative)
{
    QFile f(sourcePath(QStringLiteral("tests/data/") + relative));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing test document " << relative.toStdString();
        return {};
    }
    return f.readAll();
}
