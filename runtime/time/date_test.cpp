// date_test.cpp -- tests of the DATE converters, text forms, parsers and the
// outside time scales.
#include "time/time.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

namespace {

// The members stand in the argument order of EncodeDATE, and the tables below fill them by
// position, so reordering them would silently change every row. The defaulted comparison covers
// all six members, so one check compares a whole date.
struct Parts {
    uint32_t year, month, day, hour, minute, second;
    bool operator==(const Parts&) const = default;
};

// It has to live in the same namespace as Parts: gtest finds it by argument-dependent lookup and
// would otherwise print a failed value as raw bytes. Numbers are not padded, so a failure reads
// 2009-6-29 12:34:56.
std::ostream& operator<<(std::ostream& os, const Parts& p) {
    return os << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute << ":"
              << p.second;
}

Parts Decode(DATE date) {
    // Left uninitialized because DecodeDATE stores all six parts whatever the date.
    Parts p;
    DecodeDATE(date, &p.year, &p.month, &p.day, &p.hour, &p.minute, &p.second);
    return p;
}

// Nothing is checked or normalized here, so rows also reach the encoder's own rules: year 9
// becomes 2009, and surplus months carry into years.
DATE Encode(const Parts& p) {
    return EncodeDATE(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// The format must expand to fewer than 64 characters, since strftime leaves the buffer unspecified
// when the text does not fit. The result is a std::string so that comparing it with a char array
// compares the characters, not addresses.
std::string Strftime(const char* format, const tm& t) {
    char text[64];
    strftime(text, sizeof text, format, &t);
    return text;
}

// Every day from 1970 to 2099, at several times of day, encodes, decodes and
// prints as the C library's timegm, gmtime_r and strftime say.
TEST(Date, AgreesWithTheCLibraryFrom1970To2099) {
    // Exclusive, so the last day checked is 2099-12-31. The range cannot simply be extended:
    // EncodeDATE counts 2100 as a leap year and the C library does not, so from 1 March 2100 they
    // differ by a day.
    const time_t end = 4102444800; // 2100-01-01
    for (time_t day = 0; day < end; day += 86400) {
        // Both ends of the day, the last second before the first hour carry (3599 is 00:59:59),
        // and 45296, which is 12:34:56 and gives three different parts.
        for (time_t second : {0, 1, 3599, 45296, 86399}) {
            const time_t t = day + second;
            tm civil;
            ASSERT_NE(gmtime_r(&t, &civil), nullptr);
            // tm counts years from 1900 and months from 0, so June 2009 arrives as 109 and 5.
            const Parts want{uint32_t(civil.tm_year + 1900), uint32_t(civil.tm_mon + 1),
                             uint32_t(civil.tm_mday), uint32_t(civil.tm_hour),
                             uint32_t(civil.tm_min), uint32_t(civil.tm_sec)};
            ASSERT_EQ(Encode(want), DATE(timegm(&civil))) << want;
            ASSERT_EQ(Decode(DATE(t)), want) << "DATE " << t;
            // The converters take no buffer size. A time is 8 characters and a NUL; a date of
            // these years is 10 and a NUL.
            char date[16], clock[9];
            DateToString(DATE(t), date);
            TimeToString(DATE(t), clock);
            ASSERT_EQ(date, Strftime("%Y/%m/%d", civil)) << "DATE " << t;
            ASSERT_EQ(clock, Strftime("%H:%M:%S", civil)) << "DATE " << t;
        }
    }
}

TEST(Date, EncodeEdgeCases) {
    struct Row {
        // Holds the source line of the row, so that a failure inside the shared loop points at the
        // table entry.
        int line;
        Parts parts;
        DATE want;
    } const rows[] = {
        {__LINE__, {1970, 1, 1, 0, 0, 0}, 0},
        {__LINE__, {2009, 6, 29, 12, 34, 56}, 1246278896},
        {__LINE__, {9, 6, 29, 12, 34, 56}, 1246278896},  // two-digit year below 70
        {__LINE__, {70, 1, 1, 0, 0, 0}, 0},              // two-digit year from 70
        {__LINE__, {99, 12, 31, 0, 0, 0}, 946598400},    // 1999
        {__LINE__, {100, 1, 1, 0, 0, 0}, Encode({100, 1, 1, 0, 0, 0})}, // taken as it is
        {__LINE__, {2008, 2, 29, 0, 0, 0}, 1204243200},
        {__LINE__, {2069, 12, 31, 23, 59, 59}, 3155759999},
        // Parts beyond their ranges add their seconds and days.
        {__LINE__, {1970, 1, 1, 25, 61, 61}, 25 * 3600 + 61 * 60 + 61},
        {__LINE__, {2009, 1, 32, 0, 0, 0}, Encode({2009, 2, 1, 0, 0, 0})},
        {__LINE__, {2009, 13, 1, 0, 0, 0}, Encode({2010, 1, 1, 0, 0, 0})},
        {__LINE__, {2009, 26, 1, 0, 0, 0}, Encode({2011, 2, 1, 0, 0, 0})},
        // Every fourth year is a leap year, 2100 too.
        {__LINE__, {2100, 2, 29, 0, 0, 0}, Encode({2100, 3, 1, 0, 0, 0}) - 86400},
    };
    // Month 26 of 2009 shows the carry: 25 months after January are two years and one month, hence
    // February 2011. Day 32 of January needs no carry, because days are simply added to the days
    // before the month.
    for (const Row& r : rows) EXPECT_EQ(Encode(r.parts), r.want) << "line " << r.line;
    // Year 100 is the first one outside the two-digit mapping. If it were still mapped, 100 + 1900
    // would make it 2000 and the two dates would be equal.
    EXPECT_NE(Encode({100, 1, 1, 0, 0, 0}), Encode({2000, 1, 1, 0, 0, 0}));
}

// Decoding inverts encoding for every year a DATE can reach, past 2099 and
// past the years where a one-step correction of days / 365 goes wrong.
TEST(Date, DecodeInvertsEncodeForEveryYear) {
    // A day count of 32 bits ends on 4 August 11760949, so the year before it, 11760948, is the
    // last whole one.
    const uint32_t lastYear = 1970 + uint32_t(uint64_t(UINT32_MAX) * 4 / 1461) - 1;
    // Past 12000 the years are sampled. The step 9973 leaves 1 when divided by 4, so successive
    // samples still move through all four positions of the leap cycle.
    for (uint64_t year = 1970; year <= lastYear; year += year < 12000 ? 1 : 9973) {
        for (uint32_t month = 1; month <= 12; ++month) {
            // The same rule as the encoder's: every fourth year has 29 February, centuries
            // included. The Gregorian rule here would leave out that day in 2100.
            const uint32_t last = month == 2 ? (year % 4 == 0 ? 29 : 28)
                                             : (month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31);
            for (uint32_t day : {1u, 28u, last}) {
                const Parts p{uint32_t(year), month, day, 23, 59, 58};
                ASSERT_EQ(Decode(Encode(p)), p);
            }
        }
    }
    // A fixed value, because a mistake shared by both converters would cancel out in the round
    // trip above.
    EXPECT_EQ(Decode(1204243200), (Parts{2008, 2, 29, 0, 0, 0}));
    // The modulus is 2^32 days in seconds. Taking whole multiples of it away keeps the time of day
    // and the low 32 bits of the day count, which is all that DecodeDATE uses.
    EXPECT_EQ(Decode(UINT64_MAX), Decode(UINT64_MAX % (uint64_t(UINT32_MAX) * 86400 + 86400)))
        << "days beyond 32 bits are cut";
}

// The years 9999 and 10000 lie on either side of the limit where PutDecimal changes from two digit
// pairs to its digit loop. The last row is the largest day count that fits 32 bits.
TEST(Date, TextForms) {
    struct Row {
        int line;
        DATE date;
        const char* date_text;
        const char* time_text;
    } const rows[] = {
        {__LINE__, 1246278896, "2009/06/29", "12:34:56"},
        {__LINE__, 29107, "1970/01/01", "08:05:07"},
        {__LINE__, Encode({9999, 12, 31, 23, 59, 59}), "9999/12/31", "23:59:59"},
        {__LINE__, Encode({10000, 1, 1, 0, 0, 0}), "10000/01/01", "00:00:00"},
        {__LINE__, Encode({3500, 3, 1, 0, 0, 0}), "3500/03/01", "00:00:00"},
        {__LINE__, uint64_t(UINT32_MAX) * 86400 + 86399, "11760949/08/04", "23:59:59"},
    };
    for (const Row& r : rows) {
        // The longest date, 11760949/08/04, takes 14 characters and a NUL, so 15 of the 16 bytes.
        char date[16], clock[9];
        DateToString(r.date, date);
        TimeToString(r.date, clock);
        EXPECT_STREQ(date, r.date_text) << "line " << r.line;
        EXPECT_STREQ(clock, r.time_text) << "line " << r.line;
    }
}

// ---- Parsers ----

constexpr uint32_t kUnset = 0xEEEEEEEE; // a place the parser did not store

// A part is stored as soon as it passes, so a failing row still expects the parts before it. The
// split column shows how far the cutting went: the second separator is cut before the month is
// checked, so 2009/13/01 is fully split, whereas a year out of range returns earlier and leaves
// the second slash in place.
TEST(Date, ParseDate) {
    struct Row {
        int line;
        const char* text;
        int result;
        uint32_t year, month, day;
        const char* split; // the text after parsing, NULs shown as "|"
    } const rows[] = {
        {__LINE__, "2009/06/29", 0, 2009, 6, 29, "2009|06|29"},
        {__LINE__, "2009-06-29", 0, 2009, 6, 29, "2009|06|29"},
        {__LINE__, "2009/06-29", 0, 2009, 6, 29, "2009|06|29"}, // the separators may differ
        {__LINE__, "09/6/31x", 0, 9, 6, 31, "09|6|31x"},       // no two-digit mapping, no month check
        {__LINE__, "/1/1", 0, 0, 1, 1, "|1|1"},                 // an empty year is 0
        {__LINE__, "2009/13/01", -1, 2009, kUnset, kUnset, "2009|13|01"},
        {__LINE__, "2009/0/01", -1, 2009, kUnset, kUnset, "2009|0|01"},
        {__LINE__, "2009//01", -1, 2009, kUnset, kUnset, "2009||01"},
        {__LINE__, "2009/06", -1, 2009, kUnset, kUnset, "2009|06"},
        {__LINE__, "2009/06/", -1, 2009, 6, kUnset, "2009|06|"},
        {__LINE__, "2009/06/32", -1, 2009, 6, kUnset, "2009|06|32"},
        {__LINE__, "2009/06/-1", -1, 2009, 6, kUnset, "2009|06|-1"},
        {__LINE__, "2009/06/x", -1, 2009, 6, kUnset, "2009|06|x"}, // an empty day is 0
        {__LINE__, "4294967296/1/1", -1, kUnset, kUnset, kUnset, "4294967296|1/1"},
        {__LINE__, "2009", -1, kUnset, kUnset, kUnset, "2009"},
        {__LINE__, "", -1, kUnset, kUnset, kUnset, ""},
    };
    for (const Row& r : rows) {
        // The parser writes NULs into its input, so it needs a copy it may change; r.text points
        // to a string literal.
        std::string text = r.text;
        uint32_t year = kUnset, month = kUnset, day = kUnset;
        EXPECT_EQ(ParseDate(text.data(), &year, &month, &day), r.result) << "line " << r.line;
        EXPECT_EQ(year, r.year) << "line " << r.line;
        EXPECT_EQ(month, r.month) << "line " << r.line;
        EXPECT_EQ(day, r.day) << "line " << r.line;
        // The string keeps its length when NULs are written into it, so this loop reaches the text
        // behind the cuts.
        for (char& c : text) c = c == 0 ? '|' : c;
        EXPECT_EQ(text, r.split) << "line " << r.line;
    }
}

// A missing or empty second is stored as 0, while a rejected one leaves its place untouched. In
// 8:05:.5 the cut at the point leaves an empty second, which also reads as 0.
TEST(Date, ParseTime) {
    struct Row {
        int line;
        const char* text;
        int result;
        uint32_t hour, minute, second;
    } const rows[] = {
        {__LINE__, "8:05", 0, 8, 5, 0},
        {__LINE__, "08:05:07", 0, 8, 5, 7},
        {__LINE__, "08:05:07.25", 0, 8, 5, 7},  // the fraction is ignored
        {__LINE__, "23:59:59", 0, 23, 59, 59},
        {__LINE__, "08:05:", 0, 8, 5, 0},       // nothing after the minute
        {__LINE__, ":", 0, 0, 0, 0},            // empty numbers are 0
        {__LINE__, "8:05:.5", 0, 8, 5, 0},
        {__LINE__, "24:00", -1, kUnset, kUnset, kUnset},
        {__LINE__, "-1:00", -1, kUnset, kUnset, kUnset},
        {__LINE__, "12", -1, kUnset, kUnset, kUnset},
        {__LINE__, "", -1, kUnset, kUnset, kUnset},
        {__LINE__, "12:60", -1, 12, kUnset, kUnset},
        {__LINE__, "12:30:60", -1, 12, 30, kUnset},
        {__LINE__, "12:30:99.5", -1, 12, 30, kUnset},
    };
    for (const Row& r : rows) {
        std::string text = r.text;
        uint32_t hour = kUnset, minute = kUnset, second = kUnset;
        EXPECT_EQ(ParseTime(text.data(), &hour, &minute, &second), r.result) << "line " << r.line;
        EXPECT_EQ(hour, r.hour) << "line " << r.line;
        EXPECT_EQ(minute, r.minute) << "line " << r.line;
        EXPECT_EQ(second, r.second) << "line " << r.line;
    }
}

// ParseDateTime reports no errors, so a bad text shows only through the defaults 1970-01-01
// 00:00:00. In 2009/13/01 25:00 the year is stored, the month fails before the day is read, and
// the hour fails too, which leaves 2009-01-01 at midnight.
TEST(Date, ParseDateTime) {
    struct Row {
        int line;
        const char* text;
        DATE want;
    } const rows[] = {
        {__LINE__, "2009-06-29 8:05", 1246262700},
        {__LINE__, "2009/06/29 12:34:56.9", 1246278896},
        {__LINE__, "8:05:07.25", 29107},
        {__LINE__, "09/06/29", Encode({2009, 6, 29, 0, 0, 0})}, // two-digit year mapped
        {__LINE__, "2009-06-29", Encode({2009, 6, 29, 0, 0, 0})},
        {__LINE__, "", 0},
        {__LINE__, "junk", 0},
        {__LINE__, "2009", 0},
        {__LINE__, "2009x06", 0},
        {__LINE__, " ", 0},
        // Parts stored before a failure are used, the rest keep their defaults.
        {__LINE__, "2009/13/01 25:00", Encode({2009, 1, 1, 0, 0, 0})},
        {__LINE__, "2009/06/29 12:61", Encode({2009, 6, 29, 12, 0, 0})},
        {__LINE__, "junk 12:30", 45000},
        {__LINE__, "/5/5 1:1", Encode({2000, 5, 5, 1, 1, 0})}, // empty year 0, then 2000
    };
    for (const Row& r : rows) {
        std::string text = r.text;
        // The message prints r.text because text has been cut by the time it is shown.
        EXPECT_EQ(ParseDateTime(text.data()), r.want) << "line " << r.line << ": '" << r.text << "'";
    }
}

// ---- Outside time scales ----

TEST(Date, Hundredths) {
    // The third row is the largest count: 42949672 seconds give 4294967200, and 959999
    // microseconds add 95. One second value later, 4294967300 less 2^32 leaves 4.
    struct Row {
        int line;
        time_t seconds;
        suseconds_t micros;
        uint32_t ticks;
    } const rows[] = {
        {__LINE__, 0, 0, 0},
        {__LINE__, 1, 234567, 123},
        {__LINE__, 42949672, 959999, 4294967295u},
        {__LINE__, 42949673, 0, 4}, // wraps at 32 bits
    };
    for (const Row& r : rows) {
        const timeval tv{r.seconds, r.micros};
        EXPECT_EQ(TimevalToTime(&tv), r.ticks) << "line " << r.line;
    }
    timeval tv;
    EXPECT_EQ(TimeToTimeval(&tv, 12345), &tv);
    EXPECT_EQ(tv.tv_sec, 123);
    EXPECT_EQ(tv.tv_usec, 450000);
    // The way back gives 950000 microseconds, not 959999: anything below a hundredth is lost.
    TimeToTimeval(&tv, UINT32_MAX);
    EXPECT_EQ(tv.tv_sec, 42949672);
    EXPECT_EQ(tv.tv_usec, 950000);
}

TEST(Date, NTTime) {
    struct Row {
        int line;
        uint64_t nt;
        uint64_t seconds;
    } const rows[] = {
        {__LINE__, 0, 2147483647},
        {__LINE__, kNTUnixEpoch - 1, 2147483647},
        {__LINE__, kNTUnixEpoch, 0},
        {__LINE__, kNTUnixEpoch + 9999999, 0}, // cut toward zero
        {__LINE__, kNTUnixEpoch + 12462788960000000, 1246278896},
        {__LINE__, UINT64_MAX, (UINT64_MAX - kNTUnixEpoch) / 10000000},
    };
    // Times before the Unix epoch give 2147483647 instead of wrapping in the unsigned subtraction.
    for (const Row& r : rows) EXPECT_EQ(TimeNT2Unix(r.nt), r.seconds) << "line " << r.line;
    uint64_t nt = 0;
    EXPECT_EQ(Unix2TimeNT(0, &nt), 116444736000000000u);
    EXPECT_EQ(nt, 0x019DB1DED53E8000u);
    EXPECT_EQ(Unix2TimeNT(1246278896, &nt), kNTUnixEpoch + 12462788960000000);
    // UINT64_MAX is -1 modulo 2^64, so the result is one second, or 10000000 units, before the
    // Unix epoch.
    EXPECT_EQ(Unix2TimeNT(UINT64_MAX, &nt), kNTUnixEpoch - 10000000); // modulo 2^64
}

TEST(Date, DayCount) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        int line;
        double days;
        DATE want;
    } const rows[] = {
        {__LINE__, 25569.5, 43200},
        {__LINE__, 25569.0, 0},
        {__LINE__, 25569.99999999, 86399}, // cut toward zero
        {__LINE__, 25568.0, DATE(-86400)},      // before 1970: two's complement
        {__LINE__, 39993.0 + 45296.0 / 86400, 1246278896},
        // From 2^63 seconds upwards the value converts as unsigned.
        {__LINE__, 25569.0 + 9223372036854775808.0 / 86400, DATE(1) << 63},
        {__LINE__, 25569.0 + 140737488355328.0, uint64_t(675) << 54}, // 2^47 days
        // Outside 64 bits: clamped to the nearer end; NaN gives 0.
        {__LINE__, 25569.0 + 2e19 / 86400, UINT64_MAX},
        {__LINE__, inf, UINT64_MAX},
        {__LINE__, -1e300, DATE(1) << 63},
        {__LINE__, -inf, DATE(1) << 63},
        {__LINE__, std::nan(""), 0},
    };
    // In the row of 2^47 days, 86400 is 675 x 2^7, so the seconds are 675 x 2^54. That lies
    // between 2^63 and 2^64, where a signed conversion would overflow.
    for (const Row& r : rows) EXPECT_EQ(DateFromDayCount(r.days), r.want) << "line " << r.line;
    EXPECT_EQ(DateToDayCount(86400), 25570.0);
    EXPECT_EQ(DateToDayCount(43200), 25569.5);
    // Both sides round UINT64_MAX to the double 2^64 before dividing, so exact equality holds.
    EXPECT_EQ(DateToDayCount(UINT64_MAX), 18446744073709551615.0 / 86400 + 25569);
}

} // namespace
