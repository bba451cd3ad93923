/*
 * Table tests for roundTo2Decimals and for two text-cutting helpers, textBetween and
 * textBeforeLast; each case lists an input and the result expected from it.
 */
#include <gtest/gtest.h>

#include "number_round.h"
#include "text_cut.h"

// Halves round away from zero: 0.005 gives 0.01, -1.235 gives -1.24, and 99.995 carries over to
// 100.
TEST(RoundTo2Decimals, FollowsThePercentRounding) {
  const struct { double in, want; } cases[] = {
      {12.345, 12.35}, {12.344, 12.34}, {0.005, 0.01},  {99.995, 100.0}, {33.333333, 33.33},
      {-1.234, -1.23}, {-1.235, -1.24}, {0.0, 0.0},     {100.0, 100.0},  {50.0, 50.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundTo2Decimals(c.in), c.want) << c.in;
}

TEST(TextBetween, CutsBetweenFirstOpeningAndNextClosing) {
  const struct { QString text, open, close, want; } cases[] = {
      {"a=[1];b=[2]", "[", "]", "1"},
      {"a=[1;b=2", "[", "]", ""},  // closing text missing
      {"a=1]", "[", "]", ""},      // opening text missing
      {"Set-Cookie: id=5; path=/", "set-cookie:", ";", " id=5"},
      {"<B>x</b>", "<b>", "</B>", "x"},
      {"]a[b]", "[", "]", "b"},  // the closing text is searched after the opening one
      {QString::fromUtf8("ÄxÖ"), QString::fromUtf8("ä"), QString::fromUtf8("ö"), ""},  // only ASCII folds
      {"[]", "[", "]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(textBetween(c.text, c.open, c.close), c.want) << c.text.toStdString();
}

// Unlike textBetween, the separator's letter case must match. A missing or empty separator gives
// empty text.
TEST(TextBeforeLast, CutsBeforeTheLastSeparator) {
  const struct { QString text, sep, want; } cases[] = {
      {"/games/bin/game.exe", "/", "/games/bin"},
      {"game.exe", "/", ""},
      {"a.EXE.exe", ".EXE", "a.EXE"},
      {"aXbxc", "x", "aXb"},
      {"aaa", "aa", "a"},  // overlapping occurrences: the last one counts
      {"/game", "/", ""},
      {"abc", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(textBeforeLast(c.text, c.sep), c.want) << c.text.toStdString();
}
