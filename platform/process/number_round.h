#pragma once

// Two decimals as the percent texts show them: floor((x + 0.005) * 100 + e) / 100, where the
// nudge e = 1e-7 (x >= 0) or -1e-7 (x < 0) absorbs binary representation error.
double roundTo2Decimals(double x);
