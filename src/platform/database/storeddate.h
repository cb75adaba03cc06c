#pragma once
// The shape the service stores dates in, "YYYY-MM-DD HH:MM:SS", read from
// its characters where parsing each row's date as a date would cost too much.

#include <QByteArrayView>

namespace dbaccess::storeddate {

// The `n` digits at `p` as a number; -1 when one of them is no digit.
inline int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Whether `t` has the stored shape as to its characters: digits and
// separators (the fields' ranges are the caller's to check).
inline bool hasShape(QByteArrayView t)
{
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (t[i] < '0' || t[i] > '9')
            return false;
    }
    return true;
}

} // namespace dbaccess::storeddate
