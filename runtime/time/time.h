// time.h -- dates and times: the DATE type, its parts and text forms, its
// parsers, the current time and time zone, and the outside time scales.
//
// A DATE is a plain unsigned 64-bit count of seconds since 1970-01-01
// 00:00:00 of the calendar it was made from (local or UTC; the value does not
// say which). Every year divisible by 4 is a leap year, so the calendar agrees
// with the civil one from 1970 to 2099. Nothing here allocates; the
// converters touch no shared state and may run on any thread.
#pragma once

#include <atomic>
#include <cstdint>

using DATE = uint64_t;

// ---- Dates and their parts ----

// The DATE of the parts. A year below 100 is a two-digit year (below 70:
// 2000 + year, else 1900 + year). Parts beyond their ranges add their
// seconds or days (the 32nd of January is the 1st of February, month 13 is
// January of the next year); the day count wraps at 32 bits.
DATE EncodeDATE(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                uint32_t second);
// Stores the parts of date; days beyond 32 bits are cut to 32 bits.
void DecodeDATE(DATE date, uint32_t* year, uint32_t* month, uint32_t* day, uint32_t* hour,
                uint32_t* minute, uint32_t* second);
// Writes the date as "2009/06/29" (the year unpadded) with its NUL: 11 bytes
// for years up to 9999, at most 16 bytes for any DATE.
void DateToString(DATE date, char* out);
// Writes the time of day as "08:05:07" with its NUL (9 bytes).
void TimeToString(DATE date, char* out);

// ---- Parsers ----
//
// The parsers split the writable text in place: each separator they consume
// becomes NUL. Numbers are decimal, end at the first non-digit, and an empty
// number is 0. Parts stored before a failure stay stored.

// "year/month/day", either separator "/" or "-"; month 1-12, day 1-31 (not
// checked against the month). 0, or -1 when the text is not such a date.
int ParseDate(char* text, uint32_t* year, uint32_t* month, uint32_t* day);
// "hour:minute" or "hour:minute:second", a fraction after "." ignored; hour
// 0-23, minute and second 0-59; second 0 when none is given. 0, or -1.
int ParseTime(char* text, uint32_t* hour, uint32_t* minute, uint32_t* second);
// "date time", a date alone or a time alone; the parts no parser stored are
// 1970-01-01 00:00:00. A two-digit year maps as in EncodeDATE. Never fails.
DATE ParseDateTime(char* text);

// ---- Outside time scales ----

struct timeval;

// Hundredths of a second: seconds x 100 + microseconds / 10000, wrapping at 32 bits.
uint32_t TimevalToTime(const timeval* tv);
// Fills tv from a count of hundredths of a second and returns it.
timeval* TimeToTimeval(timeval* tv, uint32_t ticks);

inline constexpr uint64_t kNTUnixEpoch = 116444736000000000; // 1970-01-01 in NT time
// Seconds since 1970 of an NT time (100 ns units since 1601-01-01 UTC), cut
// toward zero; 2147483647 for a time before 1970.
uint64_t TimeNT2Unix(uint64_t nt);
// Stores the NT time of seconds since 1970 (modulo 2^64) in *nt and returns it.
uint64_t Unix2TimeNT(uint64_t seconds, uint64_t* nt);
// The DATE of a day count (days since 1899-12-30, the fraction being the time
// of day), cut toward zero; negative results wrap as two's complement. NaN
// gives 0; a result beyond the 64-bit range is clamped to its nearer end
// (2^64 - 1 above, 2^63, the most negative 64-bit value, below).
DATE DateFromDayCount(double days);
// The day count of a DATE: date / 86400 + 25569.
double DateToDayCount(DATE date);

// ---- Current time and time zone ----

// Seconds to add to a local DATE to obtain the UTC DATE at the moment of the
// last setuptimezone (seconds west of Greenwich, daylight-saving time
// included); 0 until setuptimezone first runs.
extern std::atomic<int32_t> TimeZoneDiff;

// Sets TimeZoneDiff to the true difference between UTC and local time now.
void setuptimezone();
// Stores the current local time in *date; 0, or -1 when the clock cannot be
// converted to local time.
int GetCurrDATE(DATE* date);
// GetCurrDATE's result; on success *date is the current UTC time (the local
// time plus TimeZoneDiff, so the local time until setuptimezone has run).
int GetCurrDATE_UTC(DATE* date);

// Writes the local time as "[%Y/%m/%d %H:%M:%S] " into out (32 bytes) and
// returns the length (22 for years 1000-9999); 0 and an empty text when the
// clock cannot be converted. Safe to call from any thread.
int sprinttime(char* out);

// ---- Timers and the clock thread ----

// Milliseconds since 1970-01-01 UTC from the wall clock.
uint64_t GetTimer();
// GetTimer cut to 32 bits (wraps every 49.7 days): for differences only.
uint32_t GetTickCount();

// Hundredths of a second counted by the clock thread while it runs; never
// goes back, wraps after about 497 days, keeps its value across a stop.
extern std::atomic<uint32_t> TimeCounter;
// 1 while the clock thread is meant to run.
extern std::atomic<int32_t> runtimer;

// Refreshes TimeZoneDiff and makes sure the clock thread runs: 0 (also when
// it already ran), -1 when it could not be created. A thread that is still
// finishing after a stop is waited for first, so exactly one clock thread
// ever adds to TimeCounter. Start and stop may be called from any thread.
int StartClockThread();
// Asks the clock thread to stop and returns at once; it ends within one
// cycle (about 5 ms). The thread is detached: nothing is left to reclaim.
void StopClockThread();
// The clock thread's body: every 5 ms adds the wall-clock time elapsed to
// TimeCounter, counting a step back as 5 ms and at most 500 ms per cycle,
// and refreshes TimeZoneDiff once a minute. Returns 0 once runtimer is clear.
int clockmain();

// ---- Test hook ----
//
// Not part of the contract: tests replace the wall clock (gettimeofday)
// behind GetTimer, GetTickCount, GetCurrDATE, setuptimezone and sprinttime,
// and so the ticks the clock thread counts. nullptr restores the real clock.
using WallClock = void (*)(timeval* now);
void SetWallClock(WallClock clock);
