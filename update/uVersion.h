// Version numbers of the program.
#pragma once

#include <cstdint>

struct TVersionNumber {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  friend bool operator==(const TVersionNumber&, const TVersionNumber&) = default;
};
