// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The parts of a path, as messages and the output files need them. Pure functions.

// The last component of a path ("a/b/c.wav" -> "c.wav").
std::string BaseName(const std::string& path);

// The folder of a path ("a/b/c.wav" -> "a/b", "c.wav" -> ".", "/c" -> "/").
std::string DirName(const std::string& path);
