/*
 * Breaks a clock reading into local calendar fields and joins them as text, month first, each part
 * two digits wide.
 */
#include "settings/date_stamp.h"

#include <ctime>
#include <string>

namespace {

std::string two_digits(int value) {
  std::string text = std::to_string(value);
  if (text.size() == 1) text.insert(0, "0");
  return text;
}

}  // namespace

BoundedText<10> date_stamp_for(int year, int month, int day, char separator) {
  std::string year_text = std::to_string(year);
  // Dropping two characters leaves two only for a four-digit year: 2024 becomes 24.
  year_text.erase(0, 2);
  return BoundedText<10>(two_digits(month) + separator + two_digits(day) + separator + year_text);
}

BoundedText<10> date_stamp_at(std::time_t now, char separator) {
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
  return date_stamp_for(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, separator);
}

void build_date_stamp(RunSetup& setup, char separator) { setup.date_stamp = date_stamp_at(std::time(nullptr), separator); }
