// The date a newsletter was entered, as the bulletins show it.
#pragma once

#include <ctime>

#include "core/run.h"

// "MM?DD?YY" with the separator between, for the given date.
BoundedText<10> date_stamp_for(int year, int month, int day, char separator);
// "MM?DD?YY" for the local date at the moment `now`: the clock read by build_date_stamp.
BoundedText<10> date_stamp_at(std::time_t now, char separator);
// Sets the run's date stamp from today's local date.
void build_date_stamp(RunSetup& setup, char separator);
