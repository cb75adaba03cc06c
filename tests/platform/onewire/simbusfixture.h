#pragma once
// A provider whose COM1 is a simulated bus on a frozen clock.
#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class SimBusTest : public ::testing::Test
{
protected:
    // 2024-03-01 12:00:00 UTC
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1709294400, Qt::UTC);
    onewire::Clock clockFn = [this] { return clock; };
    QTemporaryDir dir;
    onewire::AccessProvider provider{dir.path(), clockFn};
    std::shared_ptr<onewire::SimulatedBus> bus = std::make_shared<onewire::SimulatedBus>(clockFn);

    // Loads the bus text, failing the test on any problem in it.
    void load(const QString &text)
    {
        const QStringList problems = bus->loadText(text);
        ASSERT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
        provider.setBackend(QStringLiteral("COM1"), bus);
    }

    std::unique_ptr<onewire::DSPortAdapter> adapter()
    {
        return provider.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));
    }

    void advance(double seconds) { clock = clock.addMSecs(qint64(seconds * 1000)); }

    // Every address a full search of the adapter finds, in order.
    static QStringList search(onewire::DSPortAdapter &a)
    {
        QStringList out;
        for (bool found = a.findFirstDevice(); found; found = a.findNextDevice())
            out << a.getAddressAsString();
        return out;
    }
};
