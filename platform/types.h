// Windows-shaped fixed-width types for records, wire formats and the
// stand-in interfaces. wchar_t and long never appear in a record.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using CHAR = char;
using UCHAR = uint8_t;
using WCHAR = char16_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD64 = uint64_t;
using HRESULT = int32_t;
using LPARAM = intptr_t;
using WPARAM = uintptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using HANDLE = void*;
using HMODULE = void*;

// The handle value that means "no handle" (0 is a valid value for some).
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t(-1));

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr DWORD INFINITE = 0xFFFFFFFFu;

struct RECT {
  LONG left, top, right, bottom;
};
static_assert(sizeof(RECT) == 16);

struct POINT {
  LONG x, y;
};
static_assert(sizeof(POINT) == 8);

struct SIZE {
  LONG cx, cy;
};
static_assert(sizeof(SIZE) == 8);

// The 32-bit rectangle, point and size of the spooler and the engine.
struct RECTL {
  LONG left, top, right, bottom;
};
struct POINTL {
  LONG x, y;
};
struct SIZEL {
  LONG cx, cy;
};
static_assert(sizeof(RECTL) == 16 && sizeof(POINTL) == 8 && sizeof(SIZEL) == 8);

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

constexpr DWORD MAKELONG(WORD low, WORD high) { return DWORD(low) | (DWORD(high) << 16); }
constexpr WORD LOWORD(DWORD v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return WORD(v >> 16); }

// Four-character constants as the Windows compiler builds them: first
// character in the high byte.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return (DWORD(uint8_t(a)) << 24) | (DWORD(uint8_t(b)) << 16) | (DWORD(uint8_t(c)) << 8) | DWORD(uint8_t(d));
}
