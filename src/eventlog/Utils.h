#pragma once
#include <string>

// A number in the general form: up to 15 significant digits, point as the
// decimal separator whatever the locale, exponent form for tiny or huge
// values; NAN, INF and -INF for the values that are not finite.
std::string FloatToGeneral(double x);

// Running processes whose executable is `path`, or has the same file name
// (letter case ignored); 0 when the process list cannot be read.
int CountProcesses(const std::string& path);

// The decimal separator of the user's locale, for numbers shown to or typed
// by the operator.
char LocaleDecimalSeparator();

// A typed number with the locale's decimal separator; false when the text is
// not a number (an empty text included).
bool TextToFloat(const std::string& text, double& value);

// A number in the general form (up to 15 significant digits) with the
// locale's decimal separator, as journal texts and the operator show it.
std::string FloatToText(double x);

// A number with at most `maxDecimals` decimals, trailing zeros dropped, the
// locale's separator and no grouping: the display patterns "####0.##" and
// "########0.###".
std::string FormatDecimals(double x, int maxDecimals);
