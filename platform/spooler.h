// The print spooler: printers, ports and their monitors' answers, jobs,
// printer data and forms. The state is files under plat::SpoolFolder(), so
// every process of the stand-in machine sees the same printers and jobs;
// printer handles are valid in every module of the process.
//
// Functions keep the Windows names, signatures and results. Level-based
// queries pack the record and its strings into the caller's buffer; a
// buffer that is too small gives ERROR_INSUFFICIENT_BUFFER (the printer
// data functions: ERROR_MORE_DATA) with the size needed.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devmode.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/types.h"

// ---- Records -------------------------------------------------------------

struct PRINTER_DEFAULTSW {
  WCHAR* pDatatype;
  DEVMODEW* pDevMode;
  DWORD DesiredAccess;
};

struct PRINTER_INFO_1W {
  DWORD Flags;
  WCHAR* pDescription;
  WCHAR* pName;
  WCHAR* pComment;
};

struct PRINTER_INFO_2W {
  WCHAR* pServerName;
  WCHAR* pPrinterName;
  WCHAR* pShareName;
  WCHAR* pPortName;
  WCHAR* pDriverName;
  WCHAR* pComment;
  WCHAR* pLocation;
  DEVMODEW* pDevMode;
  WCHAR* pSepFile;
  WCHAR* pPrintProcessor;
  WCHAR* pDatatype;
  WCHAR* pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

struct PRINTER_INFO_4W {
  WCHAR* pPrinterName;
  WCHAR* pServerName;
  DWORD Attributes;
};

struct DOC_INFO_1W {
  WCHAR* pDocName;
  WCHAR* pOutputFile;
  WCHAR* pDatatype;
};

struct JOB_INFO_1W {
  DWORD JobId;
  WCHAR* pPrinterName;
  WCHAR* pMachineName;
  WCHAR* pUserName;
  WCHAR* pDocument;
  WCHAR* pDatatype;
  WCHAR* pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;  // UTC
};

struct JOB_INFO_2W {
  DWORD JobId;
  WCHAR* pPrinterName;
  WCHAR* pMachineName;
  WCHAR* pUserName;
  WCHAR* pDocument;
  WCHAR* pNotifyName;
  WCHAR* pDatatype;
  WCHAR* pPrintProcessor;
  WCHAR* pParameters;
  WCHAR* pDriverName;
  DEVMODEW* pDevMode;
  WCHAR* pStatus;
  void* pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;  // UTC
  DWORD Time;
  DWORD PagesPrinted;
};

struct PORT_INFO_1W {
  WCHAR* pName;
};

struct PORT_INFO_2W {
  WCHAR* pPortName;
  WCHAR* pMonitorName;
  WCHAR* pDescription;
  DWORD fPortType;
  DWORD Reserved;
};

struct MONITOR_INFO_2W {
  WCHAR* pName;
  WCHAR* pEnvironment;
  WCHAR* pDLLName;
};

struct FORM_INFO_1W {
  DWORD Flags;
  WCHAR* pName;
  SIZEL Size;           // thousandths of a millimetre
  RECTL ImageableArea;  // thousandths of a millimetre
};

struct PRINTER_ENUM_VALUESW {
  WCHAR* pValueName;
  DWORD cbValueName;  // bytes, with the terminator
  DWORD dwType;
  BYTE* pData;
  DWORD cbData;
};

struct DRIVER_INFO_1W {
  WCHAR* pName;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct DRIVER_INFO_6W {
  DWORD cVersion;
  WCHAR* pName;
  WCHAR* pEnvironment;
  WCHAR* pDriverPath;
  WCHAR* pDataFile;
  WCHAR* pConfigFile;
  WCHAR* pHelpFile;
  WCHAR* pDependentFiles;
  WCHAR* pMonitorName;
  WCHAR* pDefaultDataType;
  WCHAR* pszzPreviousNames;
  FILETIME ftDriverDate;
  uint64_t dwlDriverVersion;  // four 16-bit parts, the highest first
  WCHAR* pszMfgName;
  WCHAR* pszOEMUrl;
  WCHAR* pszHardwareID;
  WCHAR* pszProvider;
};

// ---- Constants -----------------------------------------------------------

// Access rights.
constexpr DWORD SERVER_ACCESS_ADMINISTER = 0x00000001;
constexpr DWORD SERVER_ACCESS_ENUMERATE = 0x00000002;
constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
constexpr DWORD PRINTER_ACCESS_MANAGE_LIMITED = 0x00000040;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr DWORD PRINTER_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;
constexpr DWORD SERVER_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE;
// GENERIC_READ and GENERIC_WRITE come from files.h.
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;

// PRINTER_INFO Attributes.
constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;  // a connection to another computer's printer
constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_DEVQ = 0x00000080;
constexpr DWORD PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS = 0x00000100;
constexpr DWORD PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST = 0x00000200;
constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;
constexpr DWORD PRINTER_ATTRIBUTE_RAW_ONLY = 0x00001000;

// PRINTER_INFO Status.
constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_PENDING_DELETION = 0x00000004;
constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x00000008;
constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x00000010;
constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
constexpr DWORD PRINTER_STATUS_BUSY = 0x00000200;
constexpr DWORD PRINTER_STATUS_PRINTING = 0x00000400;

// JOB_INFO Status.
constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
constexpr DWORD JOB_STATUS_OFFLINE = 0x00000020;
constexpr DWORD JOB_STATUS_PAPEROUT = 0x00000040;
constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x00000200;
constexpr DWORD JOB_STATUS_USER_INTERVENTION = 0x00000400;
constexpr DWORD JOB_STATUS_RESTART = 0x00000800;
constexpr DWORD JOB_STATUS_COMPLETE = 0x00001000;

// SetJobW commands.
constexpr DWORD JOB_CONTROL_PAUSE = 1;
constexpr DWORD JOB_CONTROL_RESUME = 2;
constexpr DWORD JOB_CONTROL_CANCEL = 3;
constexpr DWORD JOB_CONTROL_RESTART = 4;
constexpr DWORD JOB_CONTROL_DELETE = 5;

// PORT_INFO_2 fPortType.
constexpr DWORD PORT_TYPE_WRITE = 0x0001;
constexpr DWORD PORT_TYPE_READ = 0x0002;
constexpr DWORD PORT_TYPE_REDIRECTED = 0x0004;
constexpr DWORD PORT_TYPE_NET_ATTACHED = 0x0008;

// FORM_INFO_1 Flags.
constexpr DWORD FORM_USER = 0x00000000;
constexpr DWORD FORM_BUILTIN = 0x00000001;
constexpr DWORD FORM_PRINTER = 0x00000002;

// EnumPrintersW flags.
constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;

// Printer data value types are the registry's (registry.h).

// ---- Printers and handles ------------------------------------------------

// pPrinterName: a printer queue; ",XcvPort <port>" or ",XcvMonitor <monitor>"
// for the port monitor's data channel; null for the local print server.
// Access defaults to PRINTER_ACCESS_USE. Errors: ERROR_INVALID_PRINTER_NAME,
// ERROR_ACCESS_DENIED (administering a printer whose user may not manage
// it), ERROR_FILE_CORRUPT (damaged state; plat::SpoolerProblem tells more).
BOOL OpenPrinterW(const WCHAR* pPrinterName, HANDLE* phPrinter, PRINTER_DEFAULTSW* pDefault);
BOOL ClosePrinter(HANDLE hPrinter);
// Levels 1, 2 and 4.
BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded);
// Levels 1 and 6 of the printer's driver (pEnvironment must be null).
BOOL GetPrinterDriverW(HANDLE hPrinter, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf,
                       DWORD* pcbNeeded);
// Local printers at levels 1, 2 and 4; pName must be null or empty.
BOOL EnumPrintersW(DWORD Flags, const WCHAR* pName, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf,
                   DWORD* pcbNeeded, DWORD* pcReturned);

// ---- Jobs ----------------------------------------------------------------

// Level 1. Returns the job id, 0 on failure. The data type must be "RAW"
// (or null: the handle's or the printer's default).
DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pDocInfo);
BOOL StartPagePrinter(HANDLE hPrinter);
BOOL EndPagePrinter(HANDLE hPrinter);
// The bytes reach the job's data file before it returns. A job deleted
// while it is written fails with ERROR_PRINT_CANCELLED.
BOOL WritePrinter(HANDLE hPrinter, const void* pBuf, DWORD cbBuf, DWORD* pcWritten);
BOOL EndDocPrinter(HANDLE hPrinter);
BOOL AbortPrinter(HANDLE hPrinter);

// Levels 1 and 2, in submission order from position FirstJob.
BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, BYTE* pJob, DWORD cbBuf,
               DWORD* pcbNeeded, DWORD* pcReturned);
BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded);
// Level 0 with a command (pause, resume, cancel, restart, delete). Deleting a
// job that is still being written marks it JOB_STATUS_DELETING; it goes when
// its writer ends the document (or has died).
BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD Command);

// ---- Printer data --------------------------------------------------------
// A key tree per printer: key paths separated by '\', names compared
// without case, a trailing '\' names the key itself. Results are error
// numbers: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED (changes
// need PRINTER_ACCESS_ADMINISTER).

DWORD GetPrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, const WCHAR* pValueName, DWORD* pType,
                        BYTE* pData, DWORD nSize, DWORD* pcbNeeded);
DWORD SetPrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, const WCHAR* pValueName, DWORD Type,
                        const BYTE* pData, DWORD cbData);
DWORD DeletePrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, const WCHAR* pValueName);
// Deletes the key with its values and subkeys.
DWORD DeletePrinterKeyW(HANDLE hPrinter, const WCHAR* pKeyName);
// The values of one key (not of its subkeys).
DWORD EnumPrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, BYTE* pEnumValues, DWORD cbEnumValues,
                         DWORD* pcbEnumValues, DWORD* pnEnumValues);
// The names of the key's subkeys as a double-NUL-terminated list; cbSubkey
// in bytes.
DWORD EnumPrinterKeyW(HANDLE hPrinter, const WCHAR* pKeyName, WCHAR* pSubkey, DWORD cbSubkey, DWORD* pcbSubkey);
// The key "PrinterDriverData".
DWORD GetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD* pType, BYTE* pData, DWORD nSize,
                      DWORD* pcbNeeded);
DWORD SetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD Type, const BYTE* pData, DWORD cbData);

// ---- Forms ---------------------------------------------------------------
// One list for the machine: the built-in forms (Letter = 1 ... A5 = 11, as
// the DMPAPER numbers) followed by user forms in the order added. Names are
// compared without case. Errors: ERROR_FILE_EXISTS (AddFormW of a present
// name), ERROR_INVALID_FORM_NAME (a missing form), ERROR_ACCESS_DENIED (Add,
// Set or Delete through a handle without the right to administer the printer
// or the server), ERROR_INVALID_PARAMETER (changing a built-in form, a bad
// record).

BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm);
BOOL DeleteFormW(HANDLE hPrinter, const WCHAR* pFormName);
BOOL GetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded);
BOOL SetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm);
BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned);

// ---- Ports and port monitors ---------------------------------------------

// Levels 1 and 2; pName must be null or empty (the local machine).
BOOL EnumPortsW(const WCHAR* pName, DWORD Level, BYTE* pPort, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned);
// On a ",XcvPort" handle: "GetConfig" answers the bytes the port's monitor
// keeps for it. The call succeeds when the command reached the monitor;
// *pdwStatus is its answer (ERROR_SUCCESS, ERROR_INSUFFICIENT_BUFFER with
// *pcbOutputNeeded, ERROR_INVALID_PARAMETER for an unknown command or a port
// without configuration).
BOOL XcvDataW(HANDLE hXcv, const WCHAR* pszDataName, BYTE* pInputData, DWORD cbInputData, BYTE* pOutputData,
              DWORD cbOutputData, DWORD* pcbOutputNeeded, DWORD* pdwStatus);
inline BOOL XcvData(HANDLE hXcv, const WCHAR* pszDataName, BYTE* pInputData, DWORD cbInputData, BYTE* pOutputData,
                    DWORD cbOutputData, DWORD* pcbOutputNeeded, DWORD* pdwStatus) {
  return XcvDataW(hXcv, pszDataName, pInputData, cbInputData, pOutputData, cbOutputData, pcbOutputNeeded, pdwStatus);
}
// Level 2. ERROR_PRINT_MONITOR_ALREADY_INSTALLED when the name is present.
BOOL AddMonitorW(const WCHAR* pName, DWORD Level, BYTE* pMonitors);
// Level 1: the printer driver folder (<root>/system/spool/drivers/<env>).
BOOL GetPrinterDriverDirectoryW(const WCHAR* pName, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverDirectory,
                                DWORD cbBuf, DWORD* pcbNeeded);

// ---- Setting the stand-in machine up (tools and tests) -------------------

namespace plat {

// The port monitors of the printer, as their answers carry them.
inline constexpr std::u16string_view kTcpMonitorName = u"QUARVELIN V350 TCP/IP Port Monitor";
inline constexpr std::u16string_view kTcpPortDescription = u"QUARVELIN V350 TCP/IP Port";
inline constexpr std::u16string_view kHidMonitorName = u"V350 HID Port Monitor";
inline constexpr std::u16string_view kHidPortDescription = u"V350 HID Port";
inline constexpr std::u16string_view kUsbMonitorName = u"USB Monitor";
inline constexpr std::u16string_view kUsbPortDescription = u"Virtual printer port for USB";

// "GetConfig" answers: TCP/IP 1560 bytes, the host address (UTF-16, NUL
// terminated) at byte 520; HID 528 bytes, vendor and product IDs (32-bit
// little-endian) at bytes 520 and 524. Both start with the port name
// (UTF-16, 64 units) and a 32-bit version 1 at byte 128; the TCP/IP answer
// has the raw port number (9100) at byte 136. Everything else is zero.
constexpr size_t kTcpPortConfigSize = 1560;
constexpr size_t kTcpHostAddressOffset = 520;
constexpr size_t kTcpHostAddressMax = 31;  // characters
constexpr size_t kHidPortConfigSize = 528;
constexpr size_t kHidVendorIdOffset = 520;
constexpr size_t kHidProductIdOffset = 524;
std::vector<BYTE> MakeTcpPortConfig(std::u16string_view portName, std::u16string_view hostAddress,
                                    DWORD rawPort = 9100);
std::vector<BYTE> MakeHidPortConfig(std::u16string_view portName, DWORD vendorId, DWORD productId);

struct SpoolPort {
  std::u16string name;
  std::u16string monitor;
  std::u16string description;
  DWORD type = PORT_TYPE_WRITE | PORT_TYPE_READ;
  std::vector<BYTE> config;  // the "GetConfig" answer; empty: none
};

// 2.120.0.0 in the four 16-bit parts of a driver version.
inline constexpr uint64_t kDefaultDriverVersion = uint64_t(2) << 48 | uint64_t(120) << 32;

struct SpoolPrinter {
  std::u16string name;
  std::u16string port;
  std::u16string driver;
  DWORD attributes = PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL;
  DWORD status = 0;
  std::u16string comment;
  std::u16string location;
  std::u16string shareName;
  bool userMayManage = true;  // false: opening it to administer is refused
  std::vector<BYTE> devMode;  // default DEVMODEW with its private part; may be empty
  uint64_t driverVersion = kDefaultDriverVersion;  // GetPrinterDriverW level 6
  // DeviceCapabilitiesW DC_ENUMRESOLUTIONS: {horizontal, vertical} dpi pairs.
  std::vector<std::pair<LONG, LONG>> resolutions{{600, 600}};
};
// "600x600 1200x1200": at most 16 pairs of 1 to 9600 dpi; false for another text.
bool ParseResolutions(std::string_view text, std::vector<std::pair<LONG, LONG>>& out);

// The usual USB, TCP/IP and HID ports.
SpoolPort UsbPort(std::u16string_view name);
SpoolPort TcpPort(std::u16string_view name, std::u16string_view hostAddress);
SpoolPort HidPort(std::u16string_view name, DWORD vendorId, DWORD productId);

// These return false with the last error set (ERROR_INVALID_PARAMETER for a
// bad name, ERROR_ALREADY_EXISTS, ERROR_UNKNOWN_PORT for a printer on a port
// that is not there, ERROR_INVALID_PRINTER_NAME / ERROR_FILE_NOT_FOUND for a
// missing one, ERROR_FILE_CORRUPT).
bool AddSpoolPort(const SpoolPort& port);
bool RemoveSpoolPort(std::u16string_view name);  // refused while a printer uses it
bool AddSpoolPrinter(const SpoolPrinter& printer);
bool RemoveSpoolPrinter(std::u16string_view name);  // with its jobs and printer data
bool UpdateSpoolPrinter(const SpoolPrinter& printer);  // replaces all but jobs and data
bool ReadSpoolPrinter(std::u16string_view name, SpoolPrinter& out);
bool ListSpoolPrinters(std::vector<SpoolPrinter>& out);
bool ListSpoolPorts(std::vector<SpoolPort>& out);
// The port monitors AddMonitorW installed.
struct SpoolMonitor {
  std::u16string name;
  std::u16string environment;
  std::u16string dll;
};
bool ListSpoolMonitors(std::vector<SpoolMonitor>& out);
// Test hook, process-wide: while non-zero, AddMonitorW fails with this error.
void SetAddMonitorFault(DWORD error);

// Sets a job's status bits (a printer's progress as a despooler would).
bool SetSpoolJobStatus(std::u16string_view printer, DWORD jobId, DWORD status);
// Sets a job's owner and pages printed (either may be null: kept).
bool SetSpoolJobDetails(std::u16string_view printer, DWORD jobId, const std::u16string* user, const DWORD* printed);
// The job's raw bytes as written so far.
bool ReadSpoolJobData(std::u16string_view printer, DWORD jobId, std::vector<BYTE>& out);
// The same bytes handed to take in pieces of at most 64 KB, in order; false
// when the job cannot be read or take returned false.
bool ReadSpoolJobData(std::u16string_view printer, DWORD jobId, const std::function<bool(const BYTE*, size_t)>& take);
std::filesystem::path SpoolJobDataPath(std::u16string_view printer, DWORD jobId);

// What was wrong with the state in this thread's last spooler call that
// failed on it: a damaged file (ERROR_FILE_CORRUPT) or a file or folder the
// system refused (a read-only or full disk), as the path and the reason;
// else empty.
std::string SpoolerProblem();

// Test hooks for WritePrinter, process-wide: the failAtCall-th call from now
// fails (0: never); each call writes at most maxBytesPerCall bytes (0: all).
void SetWritePrinterFaults(DWORD failAtCall, DWORD maxBytesPerCall);
// Benchmark hook, process-wide: while on, WritePrinter only counts the bytes
// it accepts (nothing reaches the job's data). Returns the count so far.
void SetWritePrinterCountOnly(bool on);
ULONGLONG WritePrinterCountedBytes();

}  // namespace plat
