// The port calls of the stripe encoder engine, behind a seam: the printer
// communication library's port in the program, scripted replies in tests.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "printerlink/printerport.h"

namespace encoder {

using printerlink::PortKind;

class EncoderTransport {
 public:
  virtual ~EncoderTransport() = default;
  // 1 opened with handle and kind set; 0 failed.
  virtual int OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind) = 0;
  // Bytes written, or a negative transport code.
  virtual int WritePort(int64_t& handle, PortKind kind, const BYTE* data, int32_t length) = 0;
  // Reads one reply, whole as the rule says, into buffer (at most size
  // bytes kept, the rest zeroed); bytes received (may exceed size), or a
  // negative transport code.
  virtual int ReadPort(int64_t& handle, PortKind kind, BYTE* buffer, int32_t size,
                       const printerlink::ReplyRule& rule) = 0;
  virtual int ClosePrinterPort(int64_t& handle, PortKind kind) = 0;
};

// The encoding build of the communication library: a network port is a raw
// TCP connection.
class PrinterPortTransport : public EncoderTransport {
 public:
  int OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind) override;
  int WritePort(int64_t& handle, PortKind kind, const BYTE* data, int32_t length) override;
  int ReadPort(int64_t& handle, PortKind kind, BYTE* buffer, int32_t size, const printerlink::ReplyRule& rule) override;
  int ClosePrinterPort(int64_t& handle, PortKind kind) override;

 private:
  printerlink::CPrinterPort port_;
};

}  // namespace encoder
