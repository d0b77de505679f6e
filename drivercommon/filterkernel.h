// Gaussian taps and the line convolutions shared by the sharpen filter and
// the halftoning engine's blur.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Normalised Gaussian taps for a blur radius; the tap count is odd and at
// least 1 (radius 2 gives 5 taps, radius 5 gives 11).
std::vector<float> MakeGaussianKernel(float radius);

// Product table of n x 256 floats: entry [j * 256 + v] = taps[j] * v.
std::vector<float> MakeKernelProducts(const std::vector<float>& taps);

// Convolves one line of `length` positions whose positions lie `stride`
// bytes apart; every byte of a position (channel 0..stride-1) is filtered
// on its own. Rows: stride = bytes per pixel, length = width. Columns of a
// whole picture in one call: stride = row length, length = height.
// Near the ends (and everywhere on a line shorter than the kernel) only the
// taps that fall on the line count, renormalised by their sum.
// `table` is MakeKernelProducts(taps); src and dst hold length * stride
// bytes and must not overlap.
void ConvolveLine(const float* table, const float* taps, int32_t n, const uint8_t* src, uint8_t* dst,
                  int32_t length, int32_t stride);

// One row of a picture's column pass: dst[k], k < length, sums taps[j] *
// rows[j][k] over the n rows in tap order, rounded as ConvolveLine rounds,
// so a picture's rows give the bytes ConvolveLine gives down its columns.
// With `renormalise` (rows at a picture's edge, where only some taps fall
// on it) the sum is divided by the taps' sum first. The rows hold length
// bytes each and must not overlap dst.
void ConvolveRows(const float* taps, int32_t n, const uint8_t* const* rows, uint8_t* dst, size_t length,
                  bool renormalise);
