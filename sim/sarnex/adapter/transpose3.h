#pragma once

// out = inᵀ for a 3x3 matrix in nine consecutive doubles: element 3i + j of out is element
// 3j + i of in.
void transpose3(const double in[9], double out[9]);
