// Binding of the game clock (foundation/TimeHelper), which cannot include the binder.
#pragma once

class TimeHelper;

namespace script {
template <class T> class Class;

// Dates cross as script dates (milliseconds since 1970-01-01, no zone applied) and durations
// as a number of milliseconds, fractions kept.
void BindTimeHelper(Class<TimeHelper>& c);
} // namespace script
