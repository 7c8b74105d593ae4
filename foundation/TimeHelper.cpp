/*
 * Computes time stamps and calendar boundaries in seconds since 1970 on the device's wall clock,
 * corrected by a server difference. The clock and zone hooks feed deviceNowTimeStamp, nowTimeStamp
 * adds the difference, and today() floors the resulting date to midnight. The boundary methods
 * step from that midnight and convert back to seconds. The hooks, the difference and the per-frame
 * cache are shared state, used here without a lock.
 */
#include "foundation/TimeHelper.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono;
using Ticks = TimeHelper::Ticks;
using Date = TimeHelper::Date;

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMilli = 10000;

// The calendar's range: 0001-01-01 00:00:00 up to the last tick of 9999-12-31.
const Date kFirstDate = local_days(year(1) / January / 1) + Ticks(0);
const Date kLastDate = local_days(year(10000) / January / 1) - Ticks(1);

// A function-local static is built on first use, so a hook can be set during another file's static
// initialization. An empty hook selects the system clock.
TimeHelper::DeviceClock& deviceClock() {
  static TimeHelper::DeviceClock clock;
  return clock;
}
TimeHelper::FrameSource& frameSource() {
  static TimeHelper::FrameSource frames;
  return frames;
}
TimeHelper::ZoneOffset& zoneOffset() {
  static TimeHelper::ZoneOffset zone;
  return zone;
}

system_clock::time_point utcNow() {
  return deviceClock() ? deviceClock()() : system_clock::now();
}

// Seconds east of UTC at the given instant, so daylight saving follows that instant rather than
// the present. A failed conversion counts as UTC.
seconds offsetAt(system_clock::time_point instant) {
  if (zoneOffset()) return zoneOffset()(instant);
  const std::time_t t = system_clock::to_time_t(instant);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return seconds(0);
  return seconds(local.tm_gmtoff);
}

// seconds rounded to the millisecond, halves away from zero, checked against the calendar.
Date addSeconds(Date base, double secs) {
  // 0.0625 s is 62.5 ms and becomes 63; -0.0625 s becomes -63.
  const double millis = std::round(secs * 1000.0);
  // Years 1..9999 span under 3.2e14 ms; anything beyond (or NaN) cannot be a date.
  constexpr double kSpan = 3.2e14;
  // The negated test also catches NaN, and it must precede the cast, which is undefined for values
  // int64 cannot hold.
  if (!(millis > -kSpan && millis < kSpan)) {
    throw std::invalid_argument("time offset of " + std::to_string(secs) + " seconds is outside the calendar");
  }
  const Date out = base + Ticks(static_cast<int64_t>(millis) * kTicksPerMilli);
  if (out < kFirstDate || out > kLastDate) {
    throw std::invalid_argument("time offset of " + std::to_string(secs) + " seconds is outside the calendar");
  }
  return out;
}

const Date kEpoch = local_days(year(1970) / January / 1) + Ticks(0);

Date dateOf(double ts) { return addSeconds(kEpoch, ts); }

// Calendar day of week, Sunday 0 .. Saturday 6.
int dayOfWeek(Date day) { return static_cast<int>(weekday(floor<days>(day)).c_encoding()); }

// 32-bit two's-complement product, as the calendar arithmetic has always wrapped.
int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

// Stores only the difference, so server time advances with the device clock: 1000 set at device
// time 990 stores 10, and device time 995 then reads as 1005.
void TimeHelper::setServerTime(double time) { mServerDiffTime = time - deviceNowTimeStamp(); }

double TimeHelper::toTimeStamp(Date dt) {
  return static_cast<double>((dt - kEpoch).count()) / static_cast<double>(kTicksPerSecond);
}

double TimeHelper::deviceNowTimeStamp() {
  const auto now = utcNow();
  const Ticks sinceEpoch = floor<Ticks>(now.time_since_epoch()) + duration_cast<Ticks>(offsetAt(now));
  return static_cast<double>(sinceEpoch.count()) / static_cast<double>(kTicksPerSecond);
}

// With a frame source, the first call in a frame reads the clock and later calls with the same
// frame number return that value, so one frame sees one time.
double TimeHelper::nowTimeStamp() {
  const FrameSource& frames = frameSource();
  if (!frames) return deviceNowTimeStamp() + mServerDiffTime;
  const int32_t frame = frames();
  if (sLastGetNowT && *sLastGetNowT == frame) return sNowTime;
  sNowTime = deviceNowTimeStamp() + mServerDiffTime;
  sLastGetNowT = frame;
  return sNowTime;
}

TimeHelper::Date TimeHelper::getNowServerTime() { return dateOf(nowTimeStamp()); }

TimeHelper::Date TimeHelper::timeStampToDate(double ts, bool isLocal) {
  if (!isLocal) return dateOf(ts);
  // Uses the offset in force at the 1970 epoch, not the current one.
  const Date localEpoch = kEpoch + duration_cast<Ticks>(offsetAt(system_clock::time_point()));
  return addSeconds(localEpoch, ts);
}

TimeHelper::Date TimeHelper::timeStampToUtcDate(double ts) { return dateOf(ts); }

double TimeHelper::ToLocalTimeStamp(double ts, bool isLocal) {
  return toTimeStamp(timeStampToDate(ts, isLocal));
}

// Positive when tsp lies in the past: now 1000 and tsp 940 give 60 s.
TimeHelper::Duration TimeHelper::DeltaTime(double tsp) { return getNowServerTime() - dateOf(tsp); }
TimeHelper::Duration TimeHelper::PastDeltaTime(double tsp) { return DeltaTime(tsp); }
TimeHelper::Duration TimeHelper::FutureDeltaTime(double tsp) { return dateOf(tsp) - getNowServerTime(); }

int32_t TimeHelper::toTimeStep(double timestamp, int32_t sec) {
  if (sec == 0) throw std::invalid_argument("toTimeStep: the step must not be 0");
  const double steps = timestamp / static_cast<double>(sec);
  if (std::isnan(steps)) throw std::invalid_argument("toTimeStep: the timestamp is not a number");
  if (steps >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  // The limit is one below the smallest int32 because -2147483648.5 still truncates into range.
  if (steps <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(steps);  // in range: truncates toward zero
}

TimeHelper::Date TimeHelper::today() { return floor<days>(getNowServerTime()); }

// sec counts from midnight of day: 18000 gives 05:00, and a negative value falls on the day
// before.
double TimeHelper::boundary(Date day, double sec) { return toTimeStamp(addSeconds(day, sec)); }

double TimeHelper::nextDay(double sec) { return boundary(today() + days(1), sec); }

// Counts from the next Monday: 1 day ahead on Sunday, 5 on Wednesday, and a full 7 on Monday
// itself.
double TimeHelper::nextWeekZero(double sec) {
  const Date day = today();
  const int d = dayOfWeek(day);
  return boundary(day + days(d == 0 ? 1 : 8 - d), sec);
}

double TimeHelper::nextMonthZero(double sec) {
  const year_month_day ymd(floor<days>(today()));
  // Adding to a year_month rolls December into January of the next year and never meets a missing
  // day such as February 31.
  const year_month next = year_month(ymd.year(), ymd.month()) + months(1);
  return boundary(local_days(next / 1) + Ticks(0), sec);
}

double TimeHelper::lastWeekFridayTime() {
  const Date day = today();
  const int d = dayOfWeek(day);
  // Days back to the latest Friday, today included: Friday 0, Saturday 1, Sunday 2, Monday 3,
  // Thursday 6.
  const int back = d == 0 ? 2 : (d >= 5 ? d - 5 : d + 2);
  return boundary(day - days(back), 0);
}

double TimeHelper::nextWeekFridayTime() { return lastWeekFridayTime() + WEEK_SEC; }

// num counts Monday 1 to Sunday 7 and selects the latest such day, today included. On Wednesday
// (3), num 1 goes back 2 days; num 5 gives -2, plus 7 is 5 days, the previous Friday.
double TimeHelper::lastWeekCustomTime(int32_t num, std::span<const int32_t> /*paras*/) {
  const Date day = today();
  const int32_t d = dayOfWeek(day);
  const int32_t w = d == 0 ? 7 : d;
  // w - num and the 7 extra days, wrapped like the 32-bit product that follows.
  int32_t back = static_cast<int32_t>(static_cast<uint32_t>(w) - static_cast<uint32_t>(num));
  if (w < num) back = static_cast<int32_t>(static_cast<uint32_t>(back) + 7u);
  return boundary(day, static_cast<double>(wrapMul(back, -DAY_SEC)));
}

double TimeHelper::nextWeekCustomTime(int32_t num, std::span<const int32_t> /*paras*/) {
  return lastWeekCustomTime(num, {}) + WEEK_SEC;
}

double TimeHelper::getUtcdiffNow() {
  const double now = nowTimeStamp();
  return toTimeStamp(timeStampToDate(now, false)) - toTimeStamp(timeStampToUtcDate(now));
}

double TimeHelper::currzoneTimeStamp() { return deviceNowTimeStamp() + mServerDiffTime + getUtcdiffNow(); }

void TimeHelper::setDeviceClock(DeviceClock clock) { deviceClock() = std::move(clock); }
void TimeHelper::setFrameSource(FrameSource frames) {
  frameSource() = std::move(frames);
  // Frame numbers of the new source could match the cached one, so the cache must be dropped.
  sLastGetNowT.reset();
}
void TimeHelper::setZoneOffset(ZoneOffset zone) { zoneOffset() = std::move(zone); }

// Clears the server difference and the cached time; the installed hooks stay in place.
void TimeHelper::resetState() {
  mServerDiffTime = 0;
  sNowTime = 0;
  sLastGetNowT.reset();
}
