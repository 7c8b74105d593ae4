#pragma once
// TimeHelper: the game's current time on the server's time scale and the day, week and month
// boundaries of the game calendar. The scripts call these static members by name; the host
// does not.
//
// Timestamps are doubles, seconds since 1970-01-01 00:00:00 with fractions. A Date is a
// calendar date and time of day in 100 ns ticks with no zone attached; the Date of a timestamp
// is 1970-01-01 plus its seconds rounded to the millisecond (halves away from zero), and the
// timestamp of a Date is its exact tick distance from 1970-01-01. Device now is the device's
// local wall-clock time: UTC seconds plus the device zone's offset at that instant.
//
// The current timestamp is cached per engine frame: every nowTimeStamp() call in one frame
// returns the same value, so a new server offset shows from the next frame on. The device
// clock, the frame-number source and the zone offset are injectable (the engine plugs in the
// frame number; tests use fixed clocks and zones). Without a frame source nothing is cached.
//
// Main thread only, no locks. Errors: std::invalid_argument for a step of 0 in toTimeStep, for
// a NaN there, and for timestamps or offsets whose date falls outside years 1 to 9999.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ratio>
#include <span>

class TimeHelper {
 public:
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  using Date = std::chrono::local_time<Ticks>;
  using Duration = Ticks;
  // UTC now.
  using DeviceClock = std::function<std::chrono::system_clock::time_point()>;
  // The engine's current frame number.
  using FrameSource = std::function<int32_t()>;
  // The device zone's offset from UTC at an instant (daylight saving included).
  using ZoneOffset = std::function<std::chrono::seconds(std::chrono::system_clock::time_point)>;

  static constexpr int32_t WEEK_SEC = 604800;
  static constexpr int32_t DAY_SEC = 86400;
  static constexpr int32_t HOUR_SEC = 3600;
  static constexpr int32_t MINUTE_SCE = 60;
  static constexpr int32_t Eight_HOUR_SEC = 28800;

  TimeHelper() = delete;

  // Server timestamp minus device-now timestamp [seconds].
  static double ServerDiffTime() { return mServerDiffTime; }
  static void setServerTime(double time);

  static double toTimeStamp(Date dt);
  static double nowTimeStamp();
  static Date getNowServerTime();
  // isLocal: start from 1970-01-01 00:00:00 UTC seen in the device zone (its offset then).
  static Date timeStampToDate(double ts, bool isLocal);
  static Date timeStampToUtcDate(double ts);
  static double ToLocalTimeStamp(double ts, bool isLocal);

  // getNowServerTime() minus the date of tsp: positive for a past tsp.
  static Duration DeltaTime(double tsp);
  static Duration PastDeltaTime(double tsp);
  // The date of tsp minus getNowServerTime().
  static Duration FutureDeltaTime(double tsp);

  // timestamp / sec truncated toward zero, saturated to the 32-bit range. [sec: not 0]
  static int32_t toTimeStep(double timestamp, int32_t sec);

  // Boundaries are 00:00:00 on the calendar of getNowServerTime(), plus sec seconds.
  static double nextDay(double sec);
  static double nextWeekZero(double sec);  // next Monday, 7 days on when today is a Monday
  static double nextMonthZero(double sec);
  static double lastWeekFridayTime();      // latest Friday, today included
  static double nextWeekFridayTime();
  // Latest boundary of weekday num (Monday 1 .. Sunday 7), today included. paras is not read.
  static double lastWeekCustomTime(int32_t num, std::span<const int32_t> paras = {});
  static double nextWeekCustomTime(int32_t num, std::span<const int32_t> paras = {});

  static double getUtcdiffNow();
  static double currzoneTimeStamp();

  // Injection points; an empty function restores the default (system clock, no frame source,
  // the C library's local zone).
  static void setDeviceClock(DeviceClock clock);
  static void setFrameSource(FrameSource frames);
  static void setZoneOffset(ZoneOffset zone);
  // Forgets the server offset and the cached frame (a new session, or a test).
  static void resetState();

 private:
  static double deviceNowTimeStamp();
  static Date today();
  static double boundary(Date day, double sec);

  static inline double mServerDiffTime = 0;
  static inline double sNowTime = 0;
  static inline std::optional<int32_t> sLastGetNowT;
};
