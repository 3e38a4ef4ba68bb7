/*
 * Prints a mode in binary: SingleFile with SingleGrid, 6, gives "00000110".
 */
#include "core/ExportMode.h"

std::ostream& operator<<(std::ostream& os, ExportMode mode) {
  char text[9] = {};
  for (int bit = 7; bit >= 0; --bit) text[7 - bit] = (mode.value() >> bit) & 1u ? '1' : '0';
  return os << text;
}
