// The halftoning engine's further facilities: the screens behind the
// methods, screen providers, picture and tone helpers, and the halftoners
// that HalftonePlane does not dispatch to.
#pragma once
#include <array>
#include <cstdint>

#include "halftone/halftone.h"

// Method 5 at any screen angle (whole degrees). Always TRUE.
BOOL RotatedScreenHalftone(HalftoneContext* context, const uint8_t* src, uint32_t srcWidth, uint32_t rows,
                           int32_t angle, uint8_t* dst, uint32_t dstWidth);

// Constant screens.
extern const std::array<std::array<uint8_t, 100>, 100> OrderedDitherMask;
extern const std::array<std::array<int32_t, 35>, 35> Screen35;
extern const std::array<std::array<int32_t, 47>, 47> Screen47;
extern const std::array<std::array<int32_t, 20>, 20> RotatedScreen;

// ---------------------------------------------------------------------------
// Screen providers. Common form: (context, channel, reserved, matrix,
// capacity, width, height, ...). A null *matrix receives a new malloc block
// that the caller frees; otherwise *matrix is the caller's buffer of
// `capacity` bytes. Result 1 on success, 0 on failure (a null out-address,
// a buffer below the size, or a failed allocation: pointer and buffer left
// as they were). Entries: row y of width bytes at y * width.

// Three 40 x 40 clustered-dot screens, highest level 255.
int32_t BuiltinScreens40(HalftoneContext* context, int32_t channel, int32_t reserved, uint8_t** matrix,
                         int32_t capacity, int32_t* width, int32_t* height, int32_t* maxLevel);
// Three 60 x 60 clustered-dot screens, highest level 255.
int32_t BuiltinScreens60(HalftoneContext* context, int32_t channel, int32_t reserved, uint8_t** matrix,
                         int32_t capacity, int32_t* width, int32_t* height, int32_t* maxLevel);
// One dot cell of levels 0..19 per channel (255 outside the cell) with the
// steps that tile it: copies with their level-0 entry on firstCentre +
// i * cellStep + j * rowStep cover every position once. cellAnchor and
// firstCentre receive x then y.
int32_t BuiltinDotCells(HalftoneContext* context, int32_t channel, int32_t reserved, uint8_t** matrix,
                        int32_t capacity, int32_t* width, int32_t* height, int32_t* maxLevel, int32_t* cellStepX,
                        int32_t* cellStepY, int32_t* rowStepX, int32_t* rowStepY, int32_t* cellAnchor,
                        int32_t* firstCentre);
// Matrix bankIndex of the channel's bank; the banks are zero-filled.
int32_t BankedScreens40(HalftoneContext* context, int32_t channel, int32_t reserved, uint8_t** matrix,
                        int32_t capacity, int32_t* width, int32_t* height, uint8_t bankIndex);
// Three banks of 256 matrices of 40 x 40 bytes; nothing writes them.
extern const uint8_t (&ScreenBanks40)[3][256][1600];

// 16 x 16 screens of the library's "DAT" resources: channel 0 -> 1072,
// 1 -> 1074, 2 -> 1073. Width and height are written before the lookup,
// the highest level (255) after it.
int32_t LoadResourceScreen(HalftoneContext* context, int32_t channel, int32_t reserved, uint8_t** matrix,
                           int32_t capacity, int32_t* width, int32_t* height, int32_t* maxLevel);

// Line screens of types 0..3, delivered turned by 90 degrees. Another type
// gives 1 with nothing copied and width and height left as they were.
int32_t GenerateLineScreens13(HalftoneContext* context, int32_t type, int32_t reserved, uint8_t** matrix,
                              int32_t capacity, int32_t* width, int32_t* height);
int32_t GenerateLineScreens26(HalftoneContext* context, int32_t type, int32_t reserved, uint8_t** matrix,
                              int32_t capacity, int32_t* width, int32_t* height);

// Bayer index matrices in storage of row stride 64. BayerMatrix fills the
// 2^level square (level 1..6); ExpandBayer doubles a level 1..5 matrix.
// Other levels leave the storage as it was.
int32_t (*BayerMatrix(HalftoneContext* context, int32_t (*storage)[64], int32_t level))[64];
void ExpandBayer(HalftoneContext* context, int32_t (*storage)[64], int32_t level);
// v shifted left count - 1 times (v for count <= 1).
int32_t PowerOfTwoShift(HalftoneContext* context, int32_t value, int32_t count);
// Works out a screen cell's area from frequency and angle and clears a block
// of that size; nothing else uses it. Answers 1.
int32_t ScreenCellSkeleton(HalftoneContext* context, int32_t frequency, double angle, void* unused,
                           int32_t unused2, uint32_t rows, uint32_t columns);

// ---------------------------------------------------------------------------
// Picture helpers. Pictures are rows of width * bytes-per-pixel bytes.

// Turns a picture of 8 or 24 bits per pixel: code 1 by 90 degrees
// counter-clockwise, 2 by 180, 3 by 90 clockwise, any other code copies.
// A null *dst receives a new malloc block; a non-null one must hold the
// result. FALSE, with nothing written, for a null out-address, another bit
// depth, an empty picture or a failed allocation.
BOOL RotateImage(HalftoneContext* context, const uint8_t* src, int32_t width, int32_t height, uint8_t** dst,
                 uint32_t* resultWidth, uint32_t* resultHeight, int32_t bitsPerPixel, int32_t rotation);
// Bilinear resize of a plane. Always 1.
int32_t ResizeBilinear(HalftoneContext* context, const uint8_t* src, int32_t srcRows, int32_t srcColumns,
                       uint8_t* dst, uint32_t dstRows, uint32_t dstColumns);
// In-place ksize x ksize filter of three planes on inverted samples.
int32_t ConvolvePlanes3(HalftoneContext* context, uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t width,
                        int32_t height, const int32_t* kernel, int32_t ksize, int32_t divisor, int32_t offset);
// Separable Gaussian blur (radius 2) of the picture the context's header
// describes into *dst, a picture of the same size. 0 when it cannot
// allocate (nothing written), else 1.
int32_t GaussianBlur(HalftoneContext* context, const uint8_t* src, int32_t unused, uint8_t** dst,
                     int32_t unused2, uint32_t rowLength);
// n x 256 floats, entry [i * 256 + v] = taps[i] * v; malloc'd, the caller
// frees it. nullptr when it cannot allocate.
float* BuildKernelProducts(HalftoneContext* context, const float* taps, int32_t n);
// Copies column x of the context's picture, pixel after pixel.
int32_t GatherColumn(HalftoneContext* context, const uint8_t* picture, uint8_t* column, uint32_t x);

// Tone table from brightness and contrast into the context.
void BuildToneTable(HalftoneContext* context, int32_t brightness, int32_t contrast);
// Maps a pixel's three samples through the tone table unless they are all
// 0 or all 255. Returns 1.
int32_t ApplyToneTable(HalftoneContext* context, uint8_t* a, uint8_t* b, uint8_t* c);
int32_t CorrectOuterChannels(HalftoneContext* context, uint8_t* a, uint8_t* b, uint8_t* c);
int32_t CorrectPlanes3(HalftoneContext* context, uint8_t* a, uint8_t* b, uint8_t* c, int32_t width, int32_t height);

// ---------------------------------------------------------------------------
// Three-channel and variant halftoners.

// Screens each channel of a 24-bit picture with its resource screen and
// hands out the result turned by 180 degrees. 0 (destination untouched)
// when a screen or working picture cannot be had.
int32_t HalftoneRgbScreens(HalftoneContext* context, int32_t unused, const uint8_t* src, uint8_t* dst,
                           uint32_t rows, uint32_t width, int32_t unused2);
// The same rule in a frame turned by 90 degrees.
int32_t HalftoneRgbRotated(HalftoneContext* context, int32_t unused, const uint8_t* src, uint8_t* dst,
                           uint32_t rows, uint32_t width);
// Threshold halftoner of one plane whose screen slot is empty: leaves the
// destination as it was and answers 1.
int32_t ThresholdScreenSkeleton(HalftoneContext* context, int32_t unused, const uint8_t* src, uint8_t* dst,
                                uint32_t rows, uint32_t width);
// Tiles the channel's dot cell over the plane, carrying the rounding
// remainder from entry to entry. Channels outside 0..2 do nothing.
int32_t SupercellHalftone(HalftoneContext* context, int32_t channel, const uint8_t* src, uint8_t* dst,
                          uint32_t rows, uint32_t width);
// Its cell slot is empty: leaves the destination as it was. `start` holds x
// in its low and y in its high 32 bits.
int32_t SupercellHalftoneAt(HalftoneContext* context, void* unused, int32_t unused2, int32_t cellW, int32_t cellH,
                            int32_t unused3, uint64_t start, int32_t cellStepX, int32_t cellStepY,
                            int32_t rowStepX, int32_t rowStepY, const uint8_t* src, uint8_t* dst, uint32_t rows,
                            uint32_t width);
// 255.0 when t > L, else t * (255.0 / L); for L <= 0, 255.0 when t > L
// else 0.0.
double LevelValue(HalftoneContext* context, int32_t t, int32_t L);
// Pushes three planes away from a sheared 6 x 6 screen. Null inputs are
// skipped. Always 0.
int32_t ShearedScreenPush(HalftoneContext* context, const uint8_t* inA, const uint8_t* inB, const uint8_t* inC,
                          uint8_t* outA, uint8_t* outB, uint8_t* outC, int32_t width, int32_t height);
// The push of one sample v against the level T with margin divisor d.
int32_t PushAgainstLevel(double v, double T, double d);

// Three routines that do nothing but answer a constant.
int32_t NoOpZeroWithPointer(HalftoneContext* context, int32_t, int32_t, void*);
BOOL NoOpTrue(HalftoneContext* context, int32_t, int32_t, int32_t);
int32_t NoOpZero(HalftoneContext* context, int32_t, int32_t);
