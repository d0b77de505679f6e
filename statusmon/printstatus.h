// The status record kept per printer and per job entry of a status dialog.
#pragma once
#include <cstddef>

#include "platform/types.h"

namespace statusmon {

// These are the neutral "no error" and "no warning" codes; the dialog logic compares against them
// rather than against zero.
constexpr DWORD kNoErrorCode = 0x45000000;
constexpr DWORD kNoWarningCode = 0x57000000;
constexpr DWORD kPrinterUnreachableCode = 0x450001;
constexpr DWORD kEncodingFailedCode = 0x450004;
constexpr DWORD kModuleStatusCode = 0x4D0001;
// This message code is set when a job entry is removed; RenderStatus then shows no main status
// text.
constexpr DWORD kNothingToShowCode = 0x4D000201;
// This warning opens a dialog even for a record not to be shown, and the dialog logic stores it as
// kJobWarningErrorCode when no error is set.
constexpr DWORD kOpenDialogWarningCode = 0x57000405;
constexpr DWORD kJobWarningErrorCode = 0x45000201;

struct _PRINT_STAUTS {
  WCHAR szPrinterName[128];
  WCHAR szJobStatus[260];
  WCHAR szDocument[260];
  WCHAR szOwner[64];
  WCHAR szSubmitted[64];
  WCHAR szPages[16];
  WCHAR szPortName[64];
  WCHAR szDeviceSN[16];
  INT dwDeviceID;
  DWORD dwJobStatus;
  DWORD dwJobID;
  DWORD dwErrCode;
  DWORD dwMsgCode;
  DWORD dwWrnCode;
  DWORD dwAuxCode;
  INT nListIndex;
  INT bNoError;
  INT bJobEnded;
  INT nKind;
  INT bShow;
  DWORD dwBoxCode;
  WCHAR szBoxText[1024];
};
// The byte layout is pinned: with two-byte WCHARs, 128 units of printer name put szJobStatus at
// 256, and szBoxText's 1024 units from 1796 end at 1796 + 2048 = 3844.
static_assert(sizeof(_PRINT_STAUTS) == 3844);
static_assert(offsetof(_PRINT_STAUTS, szJobStatus) == 256);
static_assert(offsetof(_PRINT_STAUTS, szDocument) == 776);
static_assert(offsetof(_PRINT_STAUTS, szOwner) == 1296);
static_assert(offsetof(_PRINT_STAUTS, szSubmitted) == 1424);
static_assert(offsetof(_PRINT_STAUTS, szPages) == 1552);
static_assert(offsetof(_PRINT_STAUTS, szPortName) == 1584);
static_assert(offsetof(_PRINT_STAUTS, szDeviceSN) == 1712);
static_assert(offsetof(_PRINT_STAUTS, dwDeviceID) == 1744);
static_assert(offsetof(_PRINT_STAUTS, dwErrCode) == 1756);
static_assert(offsetof(_PRINT_STAUTS, bShow) == 1788);
static_assert(offsetof(_PRINT_STAUTS, dwBoxCode) == 1792);
static_assert(offsetof(_PRINT_STAUTS, szBoxText) == 1796);

}  // namespace statusmon
