// time_test.cpp -- tests of the local-time stamp.
#include "time/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

namespace {

std::string StampOf(time_t t) {
    char text[32];
    strftime(text, sizeof text, "[%Y/%m/%d %H:%M:%S] ", localtime(&t));
    return text;
}

// The stamp is the local time of the call, in its fixed form, blank included.
TEST(Sprinttime, WritesTheLocalTimeOfTheCall) {
    for (const char* zone : {"UTC0", "EST5EDT", "XYZ-13"}) {
        setenv("TZ", zone, 1);
        tzset();
        char out[32];
        const time_t before = time(nullptr);
        const int length = sprinttime(out);
        const time_t after = time(nullptr);
        EXPECT_EQ(length, 22) << "TZ=" << zone << ": " << out;
        EXPECT_EQ(std::string(out).size(), size_t(length));
        EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] )")))
            << out;
        EXPECT_TRUE(out == StampOf(before) || out == StampOf(after))
            << "TZ=" << zone << ": got '" << out << "', wanted '" << StampOf(before) << "'";
    }
    unsetenv("TZ");
    tzset();
}

} // namespace
