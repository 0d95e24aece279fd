// version.h -- the release and build shown in the banner and in crash dumps.
#pragma once

inline constexpr char RELEASE[] = "5.1.1.0";
inline constexpr char BUILD[] = "054.82";
