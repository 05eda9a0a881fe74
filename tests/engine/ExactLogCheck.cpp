// SPDX-License-Identifier: MIT
// Checks hg::ExactLogOfLevel against (float)hg::ExactLog for every float above 1 (the
// levels an attack may take, 1 073 741 823 of them), on four threads; run by hand after a
// change to either (ExactMathTest checks every 4099th). With --table it prints the rows
// of hg::detail::kLogTable as they follow from ExactLog instead.
//
//   hg_exact_log_check            exit status 0 when every result is the same float
//   hg_exact_log_check --table
#include <atomic>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ExactMath.h"

namespace {

void PrintTable() {
  for (int i = 0; i < 128; ++i) {
    const float invc = static_cast<float>(1.0 / (1.0 + (i + 0.5) / 128.0));
    std::printf("    {%af, %a},\n", static_cast<double>(invc), -hg::ExactLog(invc));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--table") == 0) {
    PrintTable();
    return 0;
  }
  const uint32_t first = std::bit_cast<uint32_t>(1.0f) + 1u;
  const uint32_t last = std::bit_cast<uint32_t>(FLT_MAX);
  constexpr uint32_t kThreads = 4;
  std::atomic<uint64_t> checked{0};
  std::atomic<uint64_t> different{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint64_t count = 0;
      uint64_t wrong = 0;
      for (uint64_t u = first + t; u <= last; u += kThreads) {
        const float x = std::bit_cast<float>(static_cast<uint32_t>(u));
        const float want = static_cast<float>(hg::ExactLog(x));
        const float got = hg::ExactLogOfLevel(x);
        if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(want)) {
          if (wrong < 10) {
            std::printf("%a: %a, ExactLog gives %a\n", static_cast<double>(x),
                        static_cast<double>(got), static_cast<double>(want));
          }
          ++wrong;
        }
        ++count;
      }
      checked += count;
      different += wrong;
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::printf("%llu floats above 1 checked, %llu different\n",
              static_cast<unsigned long long>(checked.load()),
              static_cast<unsigned long long>(different.load()));
  return different.load() == 0 ? 0 : 1;
}
