// time.h -- dates and times. For now: the local-time stamp of dumps.
#pragma once

#include <cstdint>

using DATE = uint64_t;

// Writes the local time as "[%Y/%m/%d %H:%M:%S] " into out (32 bytes); returns the length.
int sprinttime(char* out);
