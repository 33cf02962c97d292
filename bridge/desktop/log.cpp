// The log call off Android: one line on standard error, with the priority's letter and the tag.
#include <cstdarg>
#include <cstdio>

#include "bridge/platform.h"

extern "C" int __android_log_print(int priority, const char* tag, const char* format, ...) {
  static constexpr char kLetters[] = "??VDIWEF";
  const char letter = priority >= 0 && priority < static_cast<int>(sizeof kLetters) - 1 ? kLetters[priority] : '?';
  std::fprintf(stderr, "%c/%s: ", letter, tag ? tag : "");
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  return written;
}
