/*
 * Example: 1.235 plus 0.005, times 100, gives 124; floored, that is 1.24.
 */
#include "number_round.h"

#include <cmath>

double roundTo2Decimals(double x) {
  const double nudge = x >= 0 ? 1e-7 : -1e-7;
  return std::floor((x + 5.0 / 1000.0) * 100.0 + nudge) / 100.0;
}
