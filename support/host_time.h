// The host's local time, read through one seam so tests can pin it and stay repeatable.
#pragma once

#include <ctime>

namespace support {

// The host's current local time, broken down (tm_year since 1900, tm_mon 0-11, ...).
std::tm host_local_now();

// Tests install a fixed source; nullptr restores the real clock.
using host_time_source = std::tm (*)();
void set_host_time_source(host_time_source source);

}  // namespace support
