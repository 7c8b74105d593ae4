/*
 * Exposes the static game clock to scripts and converts its time types at the border. Functions
 * that deal in plain numbers are bound by pointer, while those with a date or duration go through
 * a lambda that calls ToScript, FromScript or Milliseconds. A new entry that takes or returns such
 * a type needs the same wrapping to keep dates and durations consistent.
 */
#include "core/script/bindings/TimeHelperBinding.h"

#include "core/script/Bind.h"
#include "foundation/TimeHelper.h"

#include <chrono>
#include <vector>

namespace script {
namespace {

using Clock = std::chrono::system_clock;

// The calendar value itself, read as if it were UTC: a script date carries no zone either.
Clock::time_point ToScript(TimeHelper::Date d) {
    // Only the label of the time point changes, not its count: a Date of 1970-01-02 00:00 is 86400
    // seconds from the epoch and becomes the script date that reads 1970-01-02 00:00 in UTC. The
    // explicit cast is needed because the two tick lengths may differ.
    return std::chrono::time_point_cast<Clock::duration>(std::chrono::sys_time<TimeHelper::Ticks>(d.time_since_epoch()));
}
TimeHelper::Date FromScript(Clock::time_point t) {
    // Inverse of ToScript. duration_cast truncates toward zero, so any part of the script date
    // finer than one tick is dropped.
    return TimeHelper::Date(std::chrono::duration_cast<TimeHelper::Ticks>(t.time_since_epoch()));
}
// The double representation keeps fractions: 1500 microseconds give 1.5, and 90 seconds give
// 90000.
double Milliseconds(TimeHelper::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

void BindTimeHelper(Class<TimeHelper>& c) {
    c.Constant("WEEK_SEC", TimeHelper::WEEK_SEC)
        .Constant("DAY_SEC", TimeHelper::DAY_SEC)
        .Constant("HOUR_SEC", TimeHelper::HOUR_SEC)
        .Constant("MINUTE_SCE", TimeHelper::MINUTE_SCE)
        .Constant("Eight_HOUR_SEC", TimeHelper::Eight_HOUR_SEC)
        .Property("ServerDiffTime", &TimeHelper::ServerDiffTime)
        .Method("setServerTime", &TimeHelper::setServerTime)
        .Method("toTimeStamp", [](Clock::time_point dt) { return TimeHelper::toTimeStamp(FromScript(dt)); })
        .Method("nowTimeStamp", &TimeHelper::nowTimeStamp)
        .Method("getNowServerTime", [] { return ToScript(TimeHelper::getNowServerTime()); })
        .Method("timeStampToDate", [](double ts, bool isLocal) { return ToScript(TimeHelper::timeStampToDate(ts, isLocal)); })
        .Method("timeStampToUtcDate", [](double ts) { return ToScript(TimeHelper::timeStampToUtcDate(ts)); })
        .Method("ToLocalTimeStamp", &TimeHelper::ToLocalTimeStamp)
        .Method("DeltaTime", [](double tsp) { return Milliseconds(TimeHelper::DeltaTime(tsp)); })
        .Method("PastDeltaTime", [](double tsp) { return Milliseconds(TimeHelper::PastDeltaTime(tsp)); })
        .Method("FutureDeltaTime", [](double tsp) { return Milliseconds(TimeHelper::FutureDeltaTime(tsp)); })
        .Method("toTimeStep", &TimeHelper::toTimeStep)
        .Method("nextDay", &TimeHelper::nextDay)
        .Method("nextWeekZero", &TimeHelper::nextWeekZero)
        .Method("nextMonthZero", &TimeHelper::nextMonthZero)
        .Method("lastWeekFridayTime", &TimeHelper::lastWeekFridayTime)
        .Method("nextWeekFridayTime", &TimeHelper::nextWeekFridayTime)
        .Method("lastWeekCustomTime",
                [](int32_t num, const std::vector<int32_t>& paras) { return TimeHelper::lastWeekCustomTime(num, paras); })
        .Method("nextWeekCustomTime",
                [](int32_t num, const std::vector<int32_t>& paras) { return TimeHelper::nextWeekCustomTime(num, paras); })
        .Method("getUtcdiffNow", &TimeHelper::getUtcdiffNow)
        .Method("currzoneTimeStamp", &TimeHelper::currzoneTimeStamp);
}

} // namespace script
