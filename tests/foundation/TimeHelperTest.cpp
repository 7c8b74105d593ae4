/*
 * Tests TimeHelper's clock, calendar and conversion functions against a simulated device. The
 * fixture replaces the device clock, the frame source and the zone offset with functions that read
 * its own fields, so a test moves time by changing those fields. TimeHelper keeps its state
 * between calls, including a time cached for the current frame, so a test that moves the clock
 * must also raise the frame before the new time shows. Timestamps are seconds since 1970 held as
 * doubles, and they are compared exactly.
 */
#include "foundation/TimeHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono;
using Date = TimeHelper::Date;
using Ticks = TimeHelper::Ticks;

// Midnights (UTC timestamps) of a few known days.
constexpr double kMon_2023_12_25 = 1703462400;
constexpr double kFri_2023_12_29 = 1703808000;
constexpr double kSun_2023_12_31 = 1703980800;
constexpr double kMon_2024_01_01 = 1704067200;
constexpr double kThu_2024_01_04 = 1704326400;
constexpr double kFri_2024_01_05 = 1704412800;
constexpr double kSat_2024_01_06 = 1704499200;
constexpr double kSun_2024_01_07 = 1704585600;
constexpr double kMon_2024_01_08 = 1704672000;
constexpr double kSun_2024_12_15 = 1734220800;
constexpr double kWed_2025_01_01 = 1735689600;
constexpr double kDay = 86400;

class TimeHelperTest : public ::testing::Test {
 protected:
  // The state is reset first, so a server time or cached value left by another test cannot leak
  // in. The installed functions capture this and read the fields at each call, so later changes to
  // now, frame or the zone fields take effect without installing them again.
  void SetUp() override {
    TimeHelper::resetState();
    TimeHelper::setDeviceClock([this] { return now; });
    TimeHelper::setFrameSource([this] { return frame; });
    TimeHelper::setZoneOffset([this](system_clock::time_point at) {
      return at >= zoneChange ? zoneAfter : zoneBefore;
    });
  }
  // The installed functions point into this fixture, so they must be detached before it is
  // destroyed.
  void TearDown() override {
    TimeHelper::setDeviceClock(nullptr);
    TimeHelper::setFrameSource(nullptr);
    TimeHelper::setZoneOffset(nullptr);
    TimeHelper::resetState();
  }
  void setUtc(double ts) {
    // The clock counts whole ticks, so the double needs an explicit cast, which cuts off anything
    // finer than a tick.
    now = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(ts)));
  }
  // Moves only the clock. The frame stays, which lets a test tell a cached value from a fresh one.
  void advance(double secs) { now += duration_cast<system_clock::duration>(duration<double>(secs)); }

  system_clock::time_point now = system_clock::time_point(seconds(static_cast<int64_t>(kMon_2024_01_01)));
  int32_t frame = 1;
  // The largest time point keeps zoneBefore in force until a test sets an earlier change.
  system_clock::time_point zoneChange = system_clock::time_point::max();
  seconds zoneBefore{0};
  seconds zoneAfter{0};
};

TEST_F(TimeHelperTest, OneValuePerFrame) {
  const double first = TimeHelper::nowTimeStamp();
  EXPECT_EQ(first, kMon_2024_01_01);
  advance(5);
  EXPECT_EQ(TimeHelper::nowTimeStamp(), first);  // same frame, the clock moved
  ++frame;
  EXPECT_EQ(TimeHelper::nowTimeStamp(), first + 5);
}

TEST_F(TimeHelperTest, FirstFrameIsComputedNotAssumedCached) {
  frame = 0;  // frame 0 must not read as "already cached"
  EXPECT_EQ(TimeHelper::nowTimeStamp(), kMon_2024_01_01);
}

TEST_F(TimeHelperTest, WithoutFrameSourceNothingIsCached) {
  // Without a frame number there is nothing to tie a cached value to, so each call reads the clock
  // again.
  TimeHelper::setFrameSource(nullptr);
  const double first = TimeHelper::nowTimeStamp();
  advance(2);
  EXPECT_EQ(TimeHelper::nowTimeStamp(), first + 2);
}

TEST_F(TimeHelperTest, ServerTimeShowsFromTheNextFrame) {
  // This first read fills the cache for frame 1; the check after setServerTime relies on it.
  const double device = TimeHelper::nowTimeStamp();
  const double server = 2000000000.5;
  TimeHelper::setServerTime(server);
  EXPECT_EQ(TimeHelper::ServerDiffTime(), server - device);
  EXPECT_EQ(TimeHelper::nowTimeStamp(), device);  // the frame's value stays
  advance(3);
  ++frame;
  // The device now reads device + 3, and adding the stored difference server - device gives server
  // + 3.
  EXPECT_EQ(TimeHelper::nowTimeStamp(), server + 3);
}

TEST_F(TimeHelperTest, DeviceNowIncludesTheZoneOffsetAtThatInstant) {
  zoneChange = now + hours(1);
  zoneBefore = seconds(3600);
  zoneAfter = seconds(7200);  // e.g. daylight saving starts
  EXPECT_EQ(TimeHelper::nowTimeStamp(), kMon_2024_01_01 + 3600);
  // The clock lands exactly on zoneChange, where the new offset already applies. The result is one
  // hour elapsed plus the new offset of 7200; the old 3600 is replaced, not added to.
  advance(3600);
  ++frame;
  EXPECT_EQ(TimeHelper::nowTimeStamp(), kMon_2024_01_01 + 3600 + 7200);
}

struct CalendarRow {
  const char* name;
  double today;  // midnight of the current day
  // Here "last" includes today: on Friday 5 January lastFriday is that same day, while on Thursday
  // 4 January it is 29 December. Weeks run from Monday to Sunday, so on a Sunday nextWeekZero is
  // the very next midnight.
  double nextWeekZero, lastFriday, lastSunday, lastMonday;
};

TEST_F(TimeHelperTest, WeekBoundaries) {
  const CalendarRow rows[] = {
      {"Monday", kMon_2024_01_01, kMon_2024_01_08, kFri_2023_12_29, kSun_2023_12_31, kMon_2024_01_01},
      {"Thursday", kThu_2024_01_04, kMon_2024_01_08, kFri_2023_12_29, kSun_2023_12_31, kMon_2024_01_01},
      {"Friday", kFri_2024_01_05, kMon_2024_01_08, kFri_2024_01_05, kSun_2023_12_31, kMon_2024_01_01},
      {"Saturday", kSat_2024_01_06, kMon_2024_01_08, kFri_2024_01_05, kSun_2023_12_31, kMon_2024_01_01},
      {"Sunday", kSun_2024_01_07, kMon_2024_01_08, kFri_2024_01_05, kSun_2024_01_07, kMon_2024_01_01},
      {"Sunday before", kSun_2023_12_31, kMon_2024_01_01, kFri_2023_12_29, kSun_2023_12_31, kMon_2023_12_25},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A time well inside the day shows that the results drop the time of day; starting from
    // midnight would hide a failure to do so.
    setUtc(row.today + 13 * 3600 + 0.25);  // early afternoon
    // Without a new frame, each later row would be computed from the time cached for the first
    // one.
    ++frame;
    EXPECT_EQ(TimeHelper::nextWeekZero(0), row.nextWeekZero);
    // The argument is a number of seconds added to the midnight found.
    EXPECT_EQ(TimeHelper::nextWeekZero(60), row.nextWeekZero + 60);
    EXPECT_EQ(TimeHelper::lastWeekFridayTime(), row.lastFriday);
    EXPECT_EQ(TimeHelper::nextWeekFridayTime(), row.lastFriday + TimeHelper::WEEK_SEC);
    // Weekdays are numbered from 1 for Monday to 7 for Sunday.
    EXPECT_EQ(TimeHelper::lastWeekCustomTime(7), row.lastSunday);
    EXPECT_EQ(TimeHelper::lastWeekCustomTime(1), row.lastMonday);
    EXPECT_EQ(TimeHelper::lastWeekCustomTime(5), row.lastFriday);
    EXPECT_EQ(TimeHelper::nextWeekCustomTime(1), row.lastMonday + TimeHelper::WEEK_SEC);
    EXPECT_EQ(TimeHelper::nextDay(0), row.today + kDay);
    EXPECT_EQ(TimeHelper::nextDay(3600), row.today + kDay + 3600);  // 01:00 of the next day
  }
}

TEST_F(TimeHelperTest, ExtraListOfCustomWeekdayIsNotRead) {
  setUtc(kThu_2024_01_04 + 100);
  const std::vector<int32_t> paras{99, -5};
  EXPECT_EQ(TimeHelper::lastWeekCustomTime(1, paras), TimeHelper::lastWeekCustomTime(1));
}

TEST_F(TimeHelperTest, MonthBoundaries) {
  // This is 01:23:20 on 15 December, so the next month also needs the next year.
  setUtc(kSun_2024_12_15 + 5000);
  EXPECT_EQ(TimeHelper::nextMonthZero(0), kWed_2025_01_01);  // December goes to January
  // The call above cached the December time for this frame, so the frame must move before January
  // is seen.
  ++frame;
  setUtc(kMon_2024_01_01 + 5000);
  // 2024-02-01 00:00:00 plus 30 seconds
  EXPECT_EQ(TimeHelper::nextMonthZero(30), 1706745600 + 30);
}

TEST_F(TimeHelperTest, CalendarFollowsTheServerTime) {
  setUtc(kFri_2024_01_05 + 100);
  TimeHelper::setServerTime(kThu_2024_01_04 + 100);  // the server is a day behind
  ++frame;
  // By the device clock it is Friday 5 January, which would be its own last Friday. The server's
  // Thursday gives 29 December instead.
  EXPECT_EQ(TimeHelper::lastWeekFridayTime(), kFri_2023_12_29);
}

TEST_F(TimeHelperTest, TimeStepTruncatesTowardZero) {
  struct Row { double ts; int32_t sec; int32_t step; };
  // The quotient -90 / 60 is -1.5 and gives -1, where rounding down would give -2. Quotients too
  // large for int32_t stop at its limits; casting such a double directly would be undefined
  // behaviour.
  const Row rows[] = {
      {3600, 60, 60}, {-90, 60, -1}, {59.9, 60, 0}, {7200, -3600, -2}, {1e300, 1, std::numeric_limits<int32_t>::max()},
      {-1e300, 1, std::numeric_limits<int32_t>::min()}, {std::numeric_limits<double>::infinity(), 60, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ts);
    EXPECT_EQ(TimeHelper::toTimeStep(row.ts, row.sec), row.step);
  }
  EXPECT_THROW(TimeHelper::toTimeStep(3600, 0), std::invalid_argument);
  // NaN compares false with both limits, so it cannot be clamped and is rejected instead.
  EXPECT_THROW(TimeHelper::toTimeStep(std::nan(""), 60), std::invalid_argument);
}

TEST_F(TimeHelperTest, DeltasAgainstServerNow) {
  const double oneHourAgo = TimeHelper::nowTimeStamp() - 3600;
  EXPECT_EQ(TimeHelper::DeltaTime(oneHourAgo), duration_cast<Ticks>(hours(1)));
  EXPECT_EQ(TimeHelper::PastDeltaTime(oneHourAgo), duration_cast<Ticks>(hours(1)));
  // FutureDeltaTime counts from now to the timestamp, so a past moment comes out negative; the
  // other two count the opposite way.
  EXPECT_EQ(TimeHelper::FutureDeltaTime(oneHourAgo), -duration_cast<Ticks>(hours(1)));
}

TEST_F(TimeHelperTest, DatesOfTimestamps) {
  const Date epoch = local_days(year(1970) / January / 1) + Ticks(0);
  // rounded to the millisecond, halves away from zero
  EXPECT_EQ(TimeHelper::timeStampToDate(0.0625, false), epoch + milliseconds(63));
  // 0.0625 seconds is 62.5 milliseconds and is exact in binary, so this is a true half: -62.5 goes
  // to -63, not -62.
  EXPECT_EQ(TimeHelper::timeStampToDate(-0.0625, false), epoch - milliseconds(63));
  EXPECT_EQ(TimeHelper::timeStampToUtcDate(kMon_2024_01_01), local_days(year(2024) / January / 1) + Ticks(0));
  // A tick is 100 nanoseconds, so 15 ticks make 1.5 microseconds. This direction does not round to
  // milliseconds, while ToLocalTimeStamp below turns 10.0004 into 10.0.
  EXPECT_EQ(TimeHelper::toTimeStamp(epoch + Ticks(15)), 1.5e-6);  // to the tick
  EXPECT_EQ(TimeHelper::ToLocalTimeStamp(10.0004, false), 10.0);

  // isLocal starts from the epoch seen in the device zone, with the zone's offset at the epoch.
  zoneChange = system_clock::time_point(seconds(1000000));
  zoneBefore = seconds(28800);
  zoneAfter = seconds(-3600);
  EXPECT_EQ(TimeHelper::timeStampToDate(60, true), epoch + hours(8) + seconds(60));
  // January 2024 lies long after zoneChange, where the offset is -3600, yet 28800 is added because
  // the offset at the epoch counts.
  EXPECT_EQ(TimeHelper::ToLocalTimeStamp(kMon_2024_01_01, true), kMon_2024_01_01 + 28800);
}

TEST_F(TimeHelperTest, TimestampsOutsideTheCalendarAreRejected) {
  for (double bad : {1e20, -1e20, 253402300800.0 /* 10000-01-01 */, std::nan(""),
                     std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TimeHelper::timeStampToDate(bad, false), std::invalid_argument);
  }
  EXPECT_NO_THROW(TimeHelper::timeStampToDate(253402300799.0, false));   // 9999-12-31 23:59:59
  EXPECT_NO_THROW(TimeHelper::timeStampToDate(-62135596800.0, false));   // 0001-01-01
  // One millisecond before the first accepted moment; a double of this size still resolves that
  // step.
  EXPECT_THROW(TimeHelper::timeStampToDate(-62135596800.001, false), std::invalid_argument);
  EXPECT_THROW(TimeHelper::nextDay(1e18), std::invalid_argument);
}

TEST_F(TimeHelperTest, ZoneDifferenceOfNowAndUncachedTimestamp) {
  zoneBefore = zoneAfter = seconds(19800);
  TimeHelper::setServerTime(1800000000);
  ++frame;
  const double cached = TimeHelper::nowTimeStamp();
  // The difference stays 0 even with a zone offset of five and a half hours and a server time set.
  EXPECT_EQ(TimeHelper::getUtcdiffNow(), 0.0);
  advance(7);  // same frame: the cached value stays, the zone timestamp does not
  EXPECT_EQ(TimeHelper::nowTimeStamp(), cached);
  // The zone timestamp is worked out afresh at each call but still includes the server difference,
  // hence 7 seconds more than the cached value.
  EXPECT_EQ(TimeHelper::currzoneTimeStamp(), cached + 7);
}

}  // namespace
