/*
 * Checks both results of write_summary, the printed text and the pass verdict, for chosen
 * p-values. The helper captures the stream in memory, so a whole summary is compared as one
 * string.
 */
#include "tools/battery_report.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string summary_of(const std::vector<battery_report::Statistic>& statistics, bool& passed) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  passed = battery_report::write_summary("Crush", statistics, out);
  // Closing flushes the stream and settles text and size, so both are read only afterwards; the
  // buffer must then be freed here.
  std::fclose(out);
  std::string summary(text, size);
  std::free(text);
  return summary;
}

TEST(BatteryReport, ListsSuspectAndClearFailuresWithTheirPValues) {
  bool passed = true;
  // 0.001 lies on the lower bound and counts as within, which with 0.5 makes 2 of 5.
  const std::string summary = summary_of({{"Gap", 0.5},
                                          {"MaxOft", 0.0005},
                                          {"MatrixRank", 1e-12},
                                          {"WeightDistrib", 1.0 - 2e-4},
                                          {"Run of U01", 0.001}},
                                         passed);
  EXPECT_FALSE(passed);
  EXPECT_EQ(summary,
            "Crush: suspect MaxOft, p = 0.0005\n"
            "Crush: FAILED MatrixRank, p = 1e-12\n"
            "Crush: suspect WeightDistrib, p = 1 - 0.0002\n"
            "Crush: 2 of 5 statistics within [0.001, 0.999]\n");
}

TEST(BatteryReport, PassesWhenEveryStatisticLiesWithinTheBounds) {
  bool passed = false;
  // 0.999 is the upper bound itself, also counted as within.
  EXPECT_EQ(summary_of({{"Gap", 0.5}, {"Collision", 0.999}}, passed),
            "Crush: 2 of 2 statistics within [0.001, 0.999]\n");
  EXPECT_TRUE(passed);
}

}  // namespace
