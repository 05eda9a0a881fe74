#pragma once

// Natural logarithm and exponential in double precision, written out in plain IEEE
// arithmetic so that the release curve is the same bit for bit on every compiler,
// C library and target, and so that the audio path calls into no library.
// Both are accurate to about one unit in the last place of a double.
namespace hg {

double ExactExp(double x);
double ExactLog(double x);

}  // namespace hg
