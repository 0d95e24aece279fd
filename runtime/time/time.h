// time.h -- dates and times. For now: the local-time stamp of dumps.
#pragma once

#include <cstdint>

using DATE = uint64_t;

// Writes the local time as "[%Y/%m/%d %H:%M:%S] " into out (32 bytes) and
// returns the length (22 for years 1000-9999); 0 and an empty text when the
// clock cannot be converted. Safe to call from any thread.
int sprinttime(char* out);
