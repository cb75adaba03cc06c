#pragma once
// A Thermostat on a fake host with a frozen clock. The week of 7 January
// 2024 runs from Sunday the 7th to Saturday the 13th.

#include "control/thermostat.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

#include <functional>

class ThermostatTest : public ::testing::Test
{
protected:
    ThermostatTest()
    {
        wireContext(ctx, host).clock(clock);
    }

    // Day 7 is Sunday 7 January 2024, day 8 Monday, ... day 14 Sunday again.
    void at(int day, int hour, int minute = 0, int second = 0)
    {
        clock = QDateTime(QDate(2024, 1, day), QTime(hour, minute, second));
    }

    // The failure a member hands on, or nothing when it does not fail.
    static std::optional<ThermostatError> failureOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const ThermostatError &e) {
            return e;
        }
        return std::nullopt;
    }

    FakeHost host;
    PluginContext ctx;
    QDateTime clock{QDate(2024, 1, 10), QTime(12, 0)}; // a Wednesday noon
};
