// time.cpp -- dates and times: the local-time stamp of logs and dumps.
#include "time/time.h"

#include <ctime>

// Formats the current local time into out (32 bytes) as "[%Y/%m/%d %H:%M:%S] ";
// returns the length written, 0 (and an empty text) when the clock could not
// be converted.
int sprinttime(char* out) {
    const time_t now = time(nullptr);
    struct tm local;
    size_t length = 0;
    if (localtime_r(&now, &local) != nullptr)
        length = strftime(out, 32, "[%Y/%m/%d %H:%M:%S] ", &local);
    if (length == 0) out[0] = 0;
    return int(length);
}
