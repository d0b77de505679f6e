/*
 * Forwards each transport call to the communication library's port object, filling in the extra
 * arguments its calls take and passing back their return codes as they are.
 */
#include "encoder/encodertransport.h"

namespace encoder {

int PrinterPortTransport::OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind) {
  return port_.OpenPrinterPort(printerName, handle, kind);
}

int PrinterPortTransport::WritePort(int64_t& handle, PortKind kind, const BYTE* data, int32_t length) {
  // The port's extra output arguments are received here and not kept; only its return code goes
  // back to the engine.
  BYTE* unused = nullptr;
  int32_t written = 0;
  return port_.WritePort(handle, kind, data, length, unused, written);
}

int PrinterPortTransport::ReadPort(int64_t& handle, PortKind kind, BYTE* buffer, int32_t size,
                                   const printerlink::ReplyRule& rule) {
  int32_t length = size;
  return port_.ReadPort(handle, kind, buffer, length, rule);
}

int PrinterPortTransport::ClosePrinterPort(int64_t& handle, PortKind kind) {
  return port_.ClosePrinterPort(handle, kind, 0);
}

}  // namespace encoder
