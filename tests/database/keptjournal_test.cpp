// The journal of kept rows as a file: rows read back as they were kept,
// whatever their values hold; a last line a power cut tore is left out and
// the rest read; a bad line with good ones after it is returned apart, a
// file that is not a journal is damage; the marks of transactions say which
// rows went in; a full disk fails an append without leaving a torn line
// behind.
#include "database/keptjournal.h"
#include "support/fulldisk.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QDateTime kAt{QDate(2026, 3, 5), QTime(14, 7, 9, 250)};

KeptRow minuteRow(int minute, QVariant attic = QVariant(QMetaType::fromType<qint32>()))
{
    const QDateTime t = kAt.addSecs(60 * minute);
    return KeptRow{KeptRow::Kind::Periodic, t, QStringLiteral("Temperature"),
                   {QStringLiteral("SampleDate"), QStringLiteral("Outside"), QStringLiteral("Attic")},
                   {t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 2150 + minute, attic}, false};
}

KeptRow doorRow(int second, int value)
{
    const QDateTime t = kAt.addSecs(second);
    return KeptRow{KeptRow::Kind::Discrete, t, QStringLiteral("tblDoor"),
                   {QStringLiteral("SampleDate"), QStringLiteral("Discrete")},
                   {t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), value}, false};
}

QByteArray journalOf(const QList<KeptRow> &rows, qint64 dropped = 0)
{
    QByteArray bytes = keptjournal::headerLine(dropped);
    for (const KeptRow &r : rows)
        bytes += keptjournal::rowLine(r);
    return bytes;
}

void expectSameRow(const KeptRow &got, const KeptRow &want)
{
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.sampled, want.sampled);
    EXPECT_EQ(got.table, want.table);
    EXPECT_EQ(got.columns, want.columns);
    ASSERT_EQ(got.values.size(), want.values.size());
    for (qsizetype i = 0; i < want.values.size(); ++i) {
        EXPECT_EQ(got.values[i].isNull(), want.values[i].isNull()) << "value " << i;
        EXPECT_EQ(got.values[i].typeId(), want.values[i].typeId()) << "value " << i;
        if (!want.values[i].isNull()) {
            EXPECT_EQ(got.values[i], want.values[i]) << "value " << i;
        }
    }
}

} // namespace

// Every kind of value a row holds comes back with its type: integers past
// 32 bits, numbers, nulls, and texts with the characters that frame a line.
TEST(KeptJournal, RowsReadBackAsTheyWereKept)
{
    const QList<KeptRow> rows{
        minuteRow(0),
        minuteRow(1, 3000),
        minuteRow(2, qlonglong(1) << 40),
        minuteRow(3, 21.25),
        minuteRow(4, QStringLiteral("tab\there, line\nend, cr\r, 100% \xC3\xA9t\xC3\xA9 %0A")),
        doorRow(30, 1),
        doorRow(50, 0),
    };
    const QByteArray bytes = journalOf(rows, 7);
    EXPECT_EQ(bytes.count('\n'), rows.size() + 1) << "one line a row";
    const keptjournal::Contents c = keptjournal::parse(bytes);
    EXPECT_TRUE(c.damage.isEmpty()) << c.damage.toStdString();
    EXPECT_FALSE(c.torn);
    EXPECT_EQ(c.dropped, 7);
    EXPECT_EQ(c.goodBytes, bytes.size());
    ASSERT_EQ(c.rows.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameRow(c.rows[i], rows[i]);
    }
}

// A power cut while the last row was appended: whatever part of its line
// reached the disk, the rows before it are read and the file is not damage.
TEST(KeptJournal, TornLastLineIsLeftOutAtEveryCut)
{
    const QByteArray whole = journalOf({minuteRow(0), doorRow(20, 1), minuteRow(1)});
    const qsizetype lastStart = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    for (qsizetype cut = lastStart + 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const keptjournal::Contents c = keptjournal::parse(whole.left(cut));
        EXPECT_TRUE(c.damage.isEmpty()) << c.damage.toStdString();
        EXPECT_TRUE(c.torn);
        EXPECT_EQ(c.rows.size(), 2);
        EXPECT_EQ(c.goodBytes, lastStart);
    }
    // The file system may leave zeros, or a line end among them, in place
    // of the last block.
    for (const QByteArray &tail : {QByteArray(300, '\0'), QByteArray(100, '\0') + '\n' + QByteArray(40, '\0')}) {
        const keptjournal::Contents c = keptjournal::parse(whole.left(lastStart) + tail);
        EXPECT_TRUE(c.damage.isEmpty()) << c.damage.toStdString();
        EXPECT_TRUE(c.torn);
        EXPECT_EQ(c.rows.size(), 2);
    }
    // Cut short while it was made: nothing in it yet.
    for (qsizetype cut = 1; cut < keptjournal::headerLine(0).size(); ++cut) {
        const keptjournal::Contents c = keptjournal::parse(keptjournal::headerLine(0).left(cut));
        EXPECT_TRUE(c.damage.isEmpty()) << cut << ": " << c.damage.toStdString();
        EXPECT_TRUE(c.rows.isEmpty());
    }
}

// A bad line with good lines after it costs only itself: it is returned
// apart, named by its number and what is wrong, and the rows around it are
// read. A file that does not start as a journal is damage, and no row of
// it is read.
TEST(KeptJournal, DamagedLineCostsOnlyItselfAndAForeignFileIsDamage)
{
    const QByteArray good = journalOf({minuteRow(0), doorRow(20, 1), minuteRow(1)});
    const qsizetype secondRow = good.indexOf('\n', good.indexOf('\n') + 1) + 1;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *damage;   // of the whole file
        const char *badLine;  // else of this line
        qsizetype rows;
    };
    QByteArray flipped = good;
    flipped[secondRow + 20] = char(flipped[secondRow + 20] ^ 0x01);
    QByteArray noCheck = good;
    noCheck.insert(secondRow, "x");
    QByteArray badValue = keptjournal::headerLine(0);
    {
        // A line whose check holds but whose value has no known type.
        const QByteArray line = keptjournal::rowLine(doorRow(0, 1));
        QByteArray payload = line.mid(9, line.size() - 10);
        payload.replace("\tI1", "\tQ1");
        badValue += QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(4).toHex() + ' ' + payload
                    + '\n' + keptjournal::rowLine(doorRow(5, 0));
    }
    const std::vector<Case> cases{
        {"a flipped bit", flipped, "", "line 3: check failed", 2},
        {"a line without its check", noCheck, "", "line 3: no check", 2},
        {"a value of no known type", badValue, "", "line 2: not a row", 1},
        {"another file", "SampleDate,Outside\n2026-03-05 14:07:09,2150\n", "line 1 is not the header", "", 0},
        {"a later version", "vorlanta kept rows 3 dropped=0\n", "line 1 is not the header", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const keptjournal::Contents got = keptjournal::parse(c.bytes);
        EXPECT_EQ(got.rows.size(), c.rows);
        if (*c.damage) {
            EXPECT_TRUE(got.damage.contains(QLatin1String(c.damage))) << got.damage.toStdString();
            continue;
        }
        EXPECT_TRUE(got.damage.isEmpty()) << got.damage.toStdString();
        EXPECT_FALSE(got.torn);
        ASSERT_EQ(got.badLines.size(), 1);
        EXPECT_EQ(QStringLiteral("line %1: %2").arg(got.badLines[0].number).arg(got.badLines[0].why),
                  QLatin1String(c.badLine));
        EXPECT_EQ(got.badLines[0].bytes + '\n', c.bytes.split('\n').value(got.badLines[0].number - 1) + '\n');
    }
}

// The marks a write of kept rows leaves before each commit: the rows of a
// transaction followed by a later one went in, those of the last one are
// in flight with its evidence, the rest were never written. A journal from
// before the marks flags every row as one that may have gone in.
TEST(KeptJournal, MarksTellWhichRowsWentInAndWhichAreInFlight)
{
    const QList<KeptRow> rows{minuteRow(0), doorRow(20, 1), doorRow(20, 0), minuteRow(1), doorRow(80, 1)};
    const KeptBatch evidence{QStringLiteral("tblDoor"), QStringLiteral("SampleDate"), QStringLiteral("2026-03-05"), 3};
    QByteArray oneMark = journalOf(rows);
    oneMark += keptjournal::batchLine(0, 3, evidence);
    QByteArray superseded = journalOf(rows.mid(0, 3));
    superseded += keptjournal::batchLine(0, 3, evidence) + keptjournal::batchLine(0, 2, evidence)
                  + keptjournal::batchLine(2, 1, evidence);
    superseded += keptjournal::rowLine(rows[3]) + keptjournal::rowLine(rows[4]);
    QByteArray older = journalOf(rows);
    older.replace("kept rows 2", "kept rows 1");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qsizetype written;
        QList<bool> inFlight; // of the rows left
        bool evidence;
        bool mayHaveLanded;
    };
    const std::vector<Case> cases{
        {"no mark", journalOf(rows), 0, {false, false, false, false, false}, false, false},
        {"the first three in flight", oneMark, 0, {true, true, true, false, false}, true, false},
        {"a transaction refused, two rows in, then one in flight", superseded, 2, {true, false, false}, true, false},
        {"a journal from before the marks", older, 0, {false, false, false, false, false}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const keptjournal::Contents got = keptjournal::parse(c.bytes);
        EXPECT_TRUE(got.damage.isEmpty()) << got.damage.toStdString();
        EXPECT_TRUE(got.badLines.isEmpty());
        EXPECT_EQ(got.written, c.written);
        ASSERT_EQ(got.rows.size(), c.inFlight.size());
        for (qsizetype i = 0; i < got.rows.size(); ++i) {
            EXPECT_EQ(got.rows[i].inFlight, c.inFlight[i]) << "row " << i;
            EXPECT_EQ(got.rows[i].mayHaveLanded, c.mayHaveLanded) << "row " << i;
        }
        expectSameRow(got.rows.last(), rows.last());
        ASSERT_EQ(got.inFlight.has_value(), c.evidence);
        if (c.evidence) {
            EXPECT_EQ(got.inFlight->table, evidence.table);
            EXPECT_EQ(got.inFlight->key, evidence.key);
            EXPECT_EQ(got.inFlight->expected, evidence.expected);
        }
    }
}

// Appends go to the disk one by one; a rewrite replaces the file whole; a
// full disk fails an append and leaves the file as it was, with no torn
// line for the next append to follow.
TEST(KeptJournal, FileAppendsRewritesAndFailsWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data/kept.journal"));
    QString error;
    ASSERT_TRUE(keptjournal::append(path, minuteRow(0), &error)) << error.toStdString();
    ASSERT_TRUE(keptjournal::append(path, doorRow(20, 1), &error)) << error.toStdString();
    QByteArray bytes;
    ASSERT_TRUE(keptjournal::read(path, &bytes, &error));
    EXPECT_EQ(bytes, journalOf({minuteRow(0), doorRow(20, 1)}));

    {
        FullDisk full(bytes.size() + 10);
        EXPECT_FALSE(keptjournal::append(path, minuteRow(1), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(keptjournal::rewrite(path, {minuteRow(0), doorRow(20, 1), minuteRow(1)}, 0, &error));
    }
    ASSERT_TRUE(keptjournal::read(path, &bytes, &error));
    EXPECT_EQ(bytes, journalOf({minuteRow(0), doorRow(20, 1)}));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));

    ASSERT_TRUE(keptjournal::rewrite(path, {minuteRow(1)}, 4, &error)) << error.toStdString();
    ASSERT_TRUE(keptjournal::read(path, &bytes, &error));
    EXPECT_EQ(bytes, journalOf({minuteRow(1)}, 4));
    ASSERT_TRUE(keptjournal::remove(path, &error));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(keptjournal::remove(path, &error)) << "a missing journal is no failure";
}
