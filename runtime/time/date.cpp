// date.cpp -- the DATE: encoding and decoding, text forms, parsers and the
// outside time scales (hundredths, NT time, day counts).
#include "time/time.h"

#include <sys/time.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kDayCountEpoch = 25569; // 1970-01-01 as a day count

// Days before each month in a year without 29 February.
constexpr std::array<int32_t, 12> dayofs = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Month (high byte) and day (low byte) of each 0-based day of a year without
// and with 29 February, so decoding needs neither a search nor a branch.
constexpr std::array<std::array<uint16_t, 366>, 2> monthDayOf = [] {
    std::array<std::array<uint16_t, 366>, 2> table{};
    for (uint32_t leap = 0; leap < 2; ++leap)
        for (uint32_t d = 0; d < 365 + leap; ++d) {
            if (leap && d == 59) {
                table[leap][d] = 2 << 8 | 29;
                continue;
            }
            const uint32_t common = d - (leap && d > 59 ? 1 : 0);
            uint32_t m = 12;
            while (common < uint32_t(dayofs[m - 1])) --m;
            table[leap][d] = uint16_t(m << 8 | (common - uint32_t(dayofs[m - 1]) + 1));
        }
    return table;
}();

// "00".."99": the two digits of every number below 100.
constexpr std::array<char, 200> digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = char('0' + i / 10);
        pairs[2 * i + 1] = char('0' + i % 10);
    }
    return pairs;
}();

char* PutPair(char* out, uint32_t value) {
    std::memcpy(out, &digitPairs[2 * value], 2);
    return out + 2;
}

// Writes value in decimal without padding (no NUL); returns the end.
char* PutDecimal(char* out, uint32_t value) {
    if (value >= 1000 && value < 10000) return PutPair(PutPair(out, value / 100), value % 100);
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The number at the start of text as the runtime's atos reads it: an
// optional "-", then decimal digits up to the first non-digit (none: 0),
// wrapping at 64 bits.
int64_t ReadNumber(const char* text) {
    const bool negative = *text == '-';
    if (negative) ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + uint64_t(*text - '0');
    return int64_t(negative ? 0 - value : value);
}

// Cuts text at the first byte of separators (which becomes NUL) and returns
// the text after it, or nullptr when there is none.
char* CutAt(char* text, const char* separators) {
    char* at = std::strpbrk(text, separators);
    if (at == nullptr) return nullptr;
    *at = 0;
    return at + 1;
}

// Reads the number of text into *part when it lies in first..last; 0 or -1.
int ReadPart(const char* text, int64_t first, int64_t last, uint32_t* part) {
    const int64_t value = ReadNumber(text);
    if (value < first || value > last) return -1;
    *part = uint32_t(value);
    return 0;
}

} // namespace

// ---- Dates and their parts ----

DATE EncodeDATE(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                uint32_t second) {
    if (year < 100) year += year < 70 ? 2000 : 1900;
    uint32_t m = month - 1;
    if (m >= 12) { // carry surplus months into years rather than index past the table
        year += m / 12;
        m %= 12;
    }
    const uint32_t leapDays = year / 4 - 492 - (year % 4 == 0 && m < 2 ? 1 : 0);
    const uint32_t days = uint32_t(dayofs[m]) + day + 365 * year + leapDays - 719051;
    return DATE(days) * kSecondsPerDay + DATE(hour) * 3600 + DATE(minute) * 60 + second;
}

void DecodeDATE(DATE date, uint32_t* year, uint32_t* month, uint32_t* day, uint32_t* hour,
                uint32_t* minute, uint32_t* second) {
    const uint64_t wholeDays = date / kSecondsPerDay;
    const uint32_t s = uint32_t(date - wholeDays * kSecondsPerDay);
    const uint32_t days = uint32_t(wholeDays);
    const uint32_t minutes = s / 60;
    *hour = minutes / 60;
    *minute = minutes % 60;
    *second = s % 60;

    // Year y after 1970 starts on day 365 y + (y + 1) / 4 = (1461 y + 1) / 4,
    // so the year of a day follows by one division, exact for every day.
    const uint32_t y = uint32_t((uint64_t(days) * 4 + 2) / 1461);
    const uint32_t d = days - (365 * y + (y + 1) / 4);
    const uint16_t monthDay = monthDayOf[y % 4 == 2][d]; // a leap year when y % 4 == 2
    *year = 1970 + y;
    *month = monthDay >> 8;
    *day = monthDay & 0xFF;
}

void DateToString(DATE date, char* out) {
    uint32_t year, month, day, hour, minute, second;
    DecodeDATE(date, &year, &month, &day, &hour, &minute, &second);
    out = PutDecimal(out, year);
    *out++ = '/';
    out = PutPair(out, month);
    *out++ = '/';
    out = PutPair(out, day);
    *out = 0;
}

void TimeToString(DATE date, char* out) {
    const uint32_t s = uint32_t(date % kSecondsPerDay);
    PutPair(out, s / 3600);
    out[2] = ':';
    PutPair(out + 3, s % 3600 / 60);
    out[5] = ':';
    PutPair(out + 6, s % 60);
    out[8] = 0;
}

// ---- Parsers ----

int ParseDate(char* text, uint32_t* year, uint32_t* month, uint32_t* day) {
    char* monthText = CutAt(text, "/-");
    if (monthText == nullptr) return -1;
    if (ReadPart(text, 0, UINT32_MAX, year) != 0) return -1;
    char* dayText = CutAt(monthText, "/-");
    if (dayText == nullptr) return -1;
    if (ReadPart(monthText, 1, 12, month) != 0) return -1;
    if (*dayText == 0) return -1;
    return ReadPart(dayText, 1, 31, day);
}

int ParseTime(char* text, uint32_t* hour, uint32_t* minute, uint32_t* second) {
    char* minuteText = CutAt(text, ":");
    if (minuteText == nullptr) return -1;
    if (ReadPart(text, 0, 23, hour) != 0) return -1;
    char* secondText = CutAt(minuteText, ":");
    if (ReadPart(minuteText, 0, 59, minute) != 0) return -1;
    if (secondText == nullptr || *secondText == 0) {
        *second = 0;
        return 0;
    }
    CutAt(secondText, "."); // the fraction is ignored
    return ReadPart(secondText, 0, 59, second);
}

DATE ParseDateTime(char* text) {
    uint32_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (char* timeText = CutAt(text, " ")) {
        ParseDate(text, &year, &month, &day);
        ParseTime(timeText, &hour, &minute, &second);
    } else {
        const char* p = text;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == ':')
            ParseTime(text, &hour, &minute, &second);
        else if (*p == '-' || *p == '/')
            ParseDate(text, &year, &month, &day);
    }
    return EncodeDATE(year, month, day, hour, minute, second);
}

// ---- Outside time scales ----

uint32_t TimevalToTime(const timeval* tv) {
    return uint32_t(tv->tv_sec) * 100 + uint32_t(tv->tv_usec) / 10000;
}

timeval* TimeToTimeval(timeval* tv, uint32_t ticks) {
    tv->tv_sec = time_t(ticks / 100);
    tv->tv_usec = suseconds_t(ticks % 100 * 10000);
    return tv;
}

uint64_t TimeNT2Unix(uint64_t nt) {
    if (nt < kNTUnixEpoch) return 2147483647;
    return (nt - kNTUnixEpoch) / 10000000;
}

uint64_t Unix2TimeNT(uint64_t seconds, uint64_t* nt) {
    *nt = seconds * 10000000 + kNTUnixEpoch;
    return *nt;
}

DATE DateFromDayCount(double days) {
    const double seconds = (days - double(kDayCountEpoch)) * double(kSecondsPerDay);
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isnan(seconds)) return 0;
    if (seconds >= 2 * twoTo63) return UINT64_MAX;
    if (seconds >= twoTo63) return DATE(seconds);
    if (seconds < -twoTo63) return DATE(1) << 63;
    return DATE(int64_t(seconds));
}

double DateToDayCount(DATE date) {
    return double(date) / double(kSecondsPerDay) + double(kDayCountEpoch);
}
