/*
 * Reporter's formatting calls return at once when their callback is empty, and Log also when
 * debugLevel is below the call's level, before any formatting is done.
 */
#include "core/common/report.h"

#include <cstdarg>

#include "core/common/text.h"

void Reporter::Log(int level, const char* format, ...) const {
  if (!log || debugLevel < level) return;
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  log(line);
}

void Reporter::Status(const char* format, ...) const {
  if (!status) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  status(text);
}
