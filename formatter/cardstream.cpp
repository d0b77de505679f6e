#include "formatter/cardstream.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "formatter/frames.h"
#include "formatter/pagework.h"
#include "formatter/planefiles.h"
#include "formatter/sink.h"
#include "formatter/testhooks.h"
#include "platform/debug.h"
#include "platform/largebuffer.h"

namespace fm {

namespace testhooks {
int& CompressFailAt() {
  thread_local int failAt = 0;
  return failAt;
}
}  // namespace testhooks

namespace {

constexpr size_t kBlock = 4096;
constexpr size_t kLzoWork = 131072;
static_assert(kLzoWork >= LZO1X_1_MEM_COMPRESS);

// Plane and compressor buffers: every byte sent is written first, so they
// need no clearing. They are kept in the job for its next plane and page,
// and large ones for the next job (plat::AllocateLarge). Tests can make each
// request fail.
BYTE* BufferOf(KeptBuffer& kept, size_t size) {
  if (testhooks::Hit(testhooks::ThreadFaults().AllocFailAt)) return nullptr;
  if (size == 0) size = 1;
  if (kept.Data && kept.Size >= size) return kept.Data;
  kept.Release();
  try {
    kept.Data = static_cast<BYTE*>(plat::AllocateLarge(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  kept.Size = size;
  return kept.Data;
}

bool LzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

// Compresses n bytes into out (room for worst case); the compressed length,
// or 0 when the compressor could not be used.
size_t Compress(JobRecord& job, const BYTE* in, size_t n, BYTE* out) {
  if (testhooks::Hit(testhooks::CompressFailAt()) || !LzoReady()) return 0;
  BYTE* work = BufferOf(job.PackWork, kLzoWork);
  if (!work) return 0;
  lzo_uint outLen = 0;
  const int rc = lzo1x_1_compress(in, lzo_uint(n), out, &outLen, work);
  return rc == LZO_E_OK ? size_t(outLen) : 0;
}

class PageWriter {
 public:
  PageWriter(JobRecord& job, INT lastPage) : job_(job), lastPage_(lastPage) {}

  void Run() {
    const DocBlock& doc = job_.Doc;
    const bool twoSided = doc.Sides >= 2;
    const bool even = job_.PageNumber % 2 == 0;
    const bool blank = job_.PageHasInk != 1;
    const bool goesOn = twoSided && !even && !lastPage_;  // a front whose back follows
    if (blank && twoSided && even) {
      CardEnd();
      return;
    }
    // A blank card is only fed through, unless it carries stripe text: then
    // it is encoded as a card without panels.
    if (blank && !goesOn && !HasTrackData(job_, 0)) {
      FeedCardCommand(job_, 0);
      CardEnd();
      return;
    }
    if (blank && goesOn) {
      // The front of a two-sided card that goes on: the card is fed anyway.
      FeedCardCommand(job_, HasTrackData(job_, 0) ? 0 : 1);
      MagneticDataCommand(job_, 0, 1);
      CardParamCommand(job_, doc.CardType, 0);
    } else if (!twoSided || !even) {
      const bool useBack = twoSided ? (doc.UseBack == 2 || doc.UseBack == 3) : (doc.UseBack == 1 || doc.UseBack == 3);
      if (useBack) {
        FeedCardCommand(job_, HasTrackData(job_, 0) ? 0 : 1);
        MagneticDataCommand(job_, 0, 1);
      } else {
        FeedCardCommand(job_, 0);
        MagneticDataCommand(job_, 0, 0);
      }
      CardParamCommand(job_, doc.CardType, 0);
    }
    Side(twoSided, even);
  }

 private:
  void CardEnd() {
    const DocBlock& doc = job_.Doc;
    if (doc.LaminatorCode != 0) {
      const SHORT settings[2] = {doc.LaminatorL, doc.LaminatorR};
      LaminatorCommand(job_, doc.LaminatorCode, settings);
    }
    EndOfCardCommand(job_);
  }

  // The page stops part-way: its copy must never be replayed. A per-card
  // copy holds only this card, so it goes and the next card starts afresh;
  // a whole-job copy is broken for good.
  void Stop(const char* what, BYTE panel) {
    if (job_.Doc.Collate == 0)
      DeleteSpoolCopy(job_);
    else
      MarkSpoolCopyBroken(job_);
    std::string line = std::string("FM: page ") + std::to_string(job_.PageNumber) + " stopped: " + what;
    if (panel != 0xFF) {
      char name[9] = {};
      PanelNameOf(panel, job_.Doc.Ribbon, name);
      line += std::string(" of panel ") + (name[0] ? name : std::to_string(panel).c_str());
    }
    line += " not accepted";
    OutputDebugStringA(line.c_str());
  }

  void Side(bool twoSided, bool even) {
    const DocBlock& doc = job_.Doc;
    const SideSettings& s = CurrentSettings(job_);
    const SHORT ribbon = doc.Ribbon;
    const bool watermark = s.UseWatermark != 0;
    if (s.TwiceTransfer == 1) {
      TransferCommand(job_, 1);
      ReturnCommand(job_, 1);
    }
    // Colour window.
    int64_t colourRows = job_.Lines, colourOffset = 0, lineOffset = 0;
    if (ribbon == 2) {
      // Rows F to L, both carrying colour; none when no row reached the
      // colour threshold (F and L -1).
      const int F = job_.FirstColourRow, end = F < 0 ? job_.LastColourRow : job_.LastColourRow + 1;
      colourRows = end - F;
      colourOffset = int64_t(job_.Width) * F;
      lineOffset = int64_t(job_.Lines) - end;
    }
    BYTE flags = (ribbon == 10 || ribbon == 24 || ribbon == 27 || !twoSided) ? 0 : doc.RibbonMode;
    const int64_t allRows = job_.PlaneRowsWritten;

    for (int p = 0; p < 3; ++p)
      if (job_.PlaneUsed[p] && !SendPlane(p, BYTE(p), colourOffset, colourRows, colourRows, lineOffset, flags, false))
        return;
    if ((ribbon == 6 || ribbon == 25) && watermark && job_.PlaneUsed[5] &&
        !SendPlane(5, 5, 0, allRows, job_.Lines, 0, flags, false))
      return;
    if (job_.PlaneUsed[3]) {
      const BYTE panel = (ribbon == 1 && doc.RibbonMode == 1 && even) ? 4 : 3;
      if (!SendPlane(3, panel, 0, allRows, job_.Lines, 0, flags, false)) return;
    }
    if ((ribbon == 5 || ribbon == 7 || ribbon == 24 || ribbon == 26 || ribbon == 28) && watermark) {
      flags &= 0xFD;
      if (job_.PlaneUsed[5] && !SendPlane(5, 5, 0, allRows, job_.Lines, 0, flags, true)) return;
    }
    if (ribbon == 28 && watermark) {
      flags &= 0xFD;
      if (job_.PlaneUsed[6] && !SendPlane(6, 6, 0, allRows, job_.Lines, 0, flags, true)) return;
    }
    if (!TransferCommand(job_, 0)) return Stop("the transfer command", 0xFF);
    if (s.TwiceTransfer == 2) {
      ReturnCommand(job_, 1);
      TransferCommand(job_, 1);
    }
    if (lastPage_ || !twoSided || even)
      CardEnd();
    else
      ReturnCommand(job_, 0);
  }

  // Reads n bytes of a plane from offset into buf, zero where the file
  // holds less. The gaps of blank rows are zeroed, not read.
  void ReadPlane(int plane, int64_t offset, BYTE* buf, size_t n) {
    plat::FileHandle& file = job_.PlaneFiles[plane];
    int64_t got = 0;
    if (file.IsOpen() && offset >= 0) got = std::max<int64_t>(file.ReadSparseAt(uint64_t(offset), buf, n), 0);
    if (size_t(got) < n) std::memset(buf + got, 0, n - size_t(got));
  }

  // Sends plane p as panel k: the header says `headerRows` rows at
  // lineOffset; the data is `dataRows` rows from byte offset. False when
  // the page stopped.
  bool SendPlane(int p, BYTE k, int64_t offset, int64_t dataRows, int64_t headerRows, int64_t lineOffset, BYTE flags,
                 bool afterBlack) {
    const size_t rowLength = job_.RowLength;
    const size_t n = dataRows > 0 ? size_t(dataRows) * rowLength : 0;
    const INT window[4] = {0, INT(lineOffset), INT(job_.Width), INT(lineOffset + headerRows)};
    const SHORT ribbon = job_.Doc.Ribbon;
    BYTE* plane = n ? BufferOf(job_.PlaneBuffer, n) : nullptr;
    if (n && !plane) return SendRawFromFile(p, k, offset, n, window, flags);
    if (n) ReadPlane(p, offset, plane, n);

    bool ok;
    size_t packed = 0;
    BYTE* out = nullptr;
    if (job_.Doc.CompressData != 0 && n) {
      const size_t room = afterBlack ? n + n / 16 + 67 : 2 * n + 67;
      out = BufferOf(job_.PackBuffer, room);
      if (out) packed = Compress(job_, plane, n, out);
    }
    if (packed && packed < n) {
      ok = PanelHeader(job_, k, 0, window, DWORD(packed), ribbon, flags, 1) && SendBytes(job_, out, DWORD(packed));
    } else {
      ok = PanelHeader(job_, k, 0, window, DWORD(n), ribbon, flags, 0) && (n == 0 || SendBytes(job_, plane, DWORD(n)));
    }
    if (!ok) Stop("the data", k);
    return ok;
  }

  // Without memory for the plane: the same raw frame, sent in blocks.
  bool SendRawFromFile(int p, BYTE k, int64_t offset, size_t n, const INT window[4], BYTE flags) {
    bool ok = PanelHeader(job_, k, 0, window, DWORD(n), job_.Doc.Ribbon, flags, 0);
    BYTE block[kBlock];
    plat::FileHandle& file = job_.PlaneFiles[p];
    bool readable = file.IsOpen() && offset >= 0 && file.Seek(offset);
    for (size_t done = 0; ok && done < n; done += kBlock) {
      const size_t len = std::min(kBlock, n - done);
      std::memset(block, 0, len);
      if (readable) {
        const int64_t got = file.Read(block, len);
        if (got < int64_t(len)) readable = false;
      }
      ok = SendBytes(job_, block, DWORD(len));
    }
    if (!ok) Stop("the data", k);
    return ok;
  }

  JobRecord& job_;
  INT lastPage_;
};

}  // namespace

int HasTrackData(const JobRecord& job, int side) {
  if (side < 0 || side >= kSides) return 0;
  for (int t = 0; t < kTracks; ++t) {
    const MagneticTrackItem* items = job.Page.TrackItems[TrackIndex(t, side)];
    const DWORD count = job.Page.TrackItemCount[TrackIndex(t, side)];
    if (!items) continue;
    for (DWORD i = 0; i < count; ++i)
      if (std::min<DWORD>(items[i].Length, kTrackCapacity) != 0) return 1;
  }
  return 0;
}

void EndPageWork(JobRecord& job, INT lastPage) {
  job.SinkMode = kSinkCopy;
  PageWriter(job, lastPage).Run();
}

int ColourPlanesBlank(JobRecord& job) {
  BYTE block[kBlock];
  for (int p = 0; p < 3; ++p) {
    plat::FileHandle& file = job.PlaneFiles[p];
    if (!file.IsOpen() || !file.Seek(0)) continue;
    bool blank = true;
    for (;;) {
      const int64_t got = file.Read(block, sizeof block);
      if (got <= 0) break;
      if (std::any_of(block, block + got, [](BYTE b) { return b != 0; })) {
        blank = false;
        break;
      }
    }
    file.SeekToEnd();
    if (!blank) return 0;
  }
  return 1;
}

int ColourPlanesBlank() {
  JobRecord* job = LookupJob();
  return job ? ColourPlanesBlank(*job) : 0;
}

}  // namespace fm
