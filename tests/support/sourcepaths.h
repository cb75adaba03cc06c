#pragma once

#include <QString>

// The checkout the tests were built from, e.g. for fixture files under tests/.
// Defined in a file the build generates, so that no other object file holds
// a path of this machine (and build folders of other checkouts share the
// compiler cache).
QString sourceDir();

// A path below the checkout: sourcePath("tests/serial/fixtures/x.txt").
QString sourcePath(const QString &relative);
