/*
 * Works out from the map's entries and the previous holders which code holds each database field,
 * and from that which row may take a field's history along when all give it up.
 * fieldHoldersAfterLoad builds the table and asks holderOfShared only about a shared field with no
 * known holder that still maps it. codeThatRenames later consults the table through historyKeeper,
 * which answers for known holders only. No state is kept here: the caller hands the last table in
 * as `before`.
 */
#include "settings/fieldholders.h"

#include <QStringList>
#include <algorithm>

namespace sensormap {

namespace {

// The holder of a field that `codes` (more than one) share, as a load that
// finds it shared works it out from what it knows of them.
FieldHolder holderOfShared(const QStringList &codes, const QList<CodeFacts> &facts)
{
    const auto only = [&](bool CodeFacts::*fact) -> qsizetype {
        qsizetype found = -1;
        for (qsizetype i = 0; i < codes.size(); ++i) {
            if (!(facts.at(i).*fact))
                continue;
            // A second code with the same fact means the fact singles nobody out, so the answer is
            // -1, as for none.
            if (found >= 0)
                return -1;
            found = i;
        }
        return found;
    };
    const auto first = [&](bool CodeFacts::*fact) -> qsizetype {
        for (qsizetype i = 0; i < codes.size(); ++i)
            if (facts.at(i).*fact)
                return i;
        return -1;
    };
    // If R10 and R20 are both fed but only R20 has the naming sensor, R20 is known; if both are
    // fed and neither names the field, R10 is guessed as the first fed.
    for (bool CodeFacts::*fact : {&CodeFacts::namesField, &CodeFacts::fed})
        if (const qsizetype i = only(fact); i >= 0)
            return {codes.at(i), true};
    for (bool CodeFacts::*fact : {&CodeFacts::fed, &CodeFacts::hasDevice})
        if (const qsizetype i = first(fact); i >= 0)
            return {codes.at(i), false};
    return {codes.constFirst(), false};
}

} // namespace

FieldHolderMap fieldHoldersAfterLoad(const FieldHolderMap &before, const QList<std::pair<QString, QString>> &entries,
                                     const std::function<CodeFacts(const QString &code, const QString &field)> &facts)
{
    QHash<QString, QStringList> codesOf; // upper-case field -> upper-case codes, in file order
    QHash<QString, QList<CodeFacts>> factsOf;
    QStringList fields;
    for (const auto &[code, field] : entries) {
        const QString f = field.trimmed().toUpper();
        const QString c = code.trimmed().toUpper();
        if (f.isEmpty() || c.isEmpty())
            continue;
        if (!codesOf.contains(f))
            fields << f;
        // A repeated pair would count one code twice and make its field look shared. Skipping it
        // before both appends also keeps codesOf and factsOf index for index, as holderOfShared
        // needs.
        if (codesOf[f].contains(c))
            continue;
        codesOf[f] << c;
        factsOf[f] << (facts ? facts(c, field.trimmed()) : CodeFacts{});
    }
    FieldHolderMap holders;
    for (const QString &f : std::as_const(fields)) {
        const QStringList &codes = codesOf[f];
        const FieldHolder kept = before.value(f);
        FieldHolder holder;
        if (codes.size() == 1)
            holder = {codes.constFirst(), true};
        else if (kept.known && codes.contains(kept.code))
            holder = kept;
        else {
            holder = holderOfShared(codes, factsOf[f]);
            // A guess stays the same guess from load to load.
            if (!holder.known && codes.contains(kept.code))
                holder = kept;
        }
        holders.insert(f, holder);
    }
    return holders;
}

bool namedAfter(const QString &field, const QString &sensorKey)
{
    const QString key = sensorKey.trimmed();
    // An empty key would match a field called just t, s or tbl.
    if (key.isEmpty())
        return false;
    const QString f = field.trimmed();
    for (const QString &name : {QStringLiteral("t") + key, QStringLiteral("s") + key, key + QStringLiteral("s"),
                                QStringLiteral("tbl") + key})
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString fieldOfItsOwn(const QString &natural, const std::function<bool(const QString &field)> &mapped)
{
    if (!mapped(natural))
        return natural;
    // The loop has no upper end: `mapped` must turn false for some number.
    for (int n = 2;; ++n) {
        const QString name = natural + QStringLiteral("_") + QString::number(n);
        if (!mapped(name))
            return name;
    }
}

QString codeThatRenames(const FieldHolderMap &holders, const QString &field, const QList<FieldGivenUp> &givenUp)
{
    // A lone row needs no known holder; without a new name it renames nothing.
    if (givenUp.size() == 1)
        return givenUp.constFirst().newName.isEmpty() ? QString() : givenUp.constFirst().code;
    QStringList codes;
    for (const FieldGivenUp &g : givenUp)
        codes << g.code;
    const QString keeper = historyKeeper(holders, field, codes);
    for (const FieldGivenUp &g : givenUp)
        if (!keeper.isEmpty() && g.code.trimmed().compare(keeper, Qt::CaseInsensitive) == 0 && !g.newName.isEmpty())
            return g.code;
    return QString();
}

QString historyKeeper(const FieldHolderMap &holders, const QString &field, const QStringList &codes)
{
    const FieldHolder holder = holders.value(field.trimmed().toUpper());
    if (!holder.known || holder.code.isEmpty())
        return QString();
    for (const QString &c : codes)
        if (c.trimmed().compare(holder.code, Qt::CaseInsensitive) == 0)
            return c.trimmed();
    return QString();
}

} // namespace sensormap
