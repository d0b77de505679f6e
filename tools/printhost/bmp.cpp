/*
 * Turns BMP data parsed by the platform's DIB reader into the pictures the rasteriser draws, and
 * keeps a process-wide cache of decoded files. FromDib keeps 1-bit bitmaps with a two-entry
 * palette and repacks every other depth into DWORD-padded 24-bit rows; ReadBmp and ReadBmpFile
 * parse and then convert. SharedBmpFile looks a path up by a stat stamp under a mutex, decodes
 * outside the lock, and stores the result only when the stamp is unchanged across the read,
 * dropping the whole cache when the new picture would pass the 64 MB budget.
 */
#include "tools/printhost/bmp.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <new>

#include "platform/dib.h"

namespace plat::unidrv {
namespace {

bool FromDib(const Dib& dib, Picture* out, std::string* error) {
  Picture p;
  p.width = dib.Width;
  p.height = dib.Height;
  try {
    if (dib.Bits == 1) {
      p.bits = 1;
      p.stride = dib.Stride;
      p.rows = dib.Rows;
      // A palette with fewer than two entries gets 0 for each missing colour.
      for (size_t i = 0; i < 2; ++i) p.palette[i] = i < dib.Palette.size() ? dib.Palette[i] : 0;
    } else {
      p.bits = 24;
      // Rows round up to whole DWORDs: a width of 5 needs 15 bytes and gets 16.
      p.stride = ((size_t(dib.Width) * 24 + 31) / 32) * 4;
      p.rows.assign(p.stride * size_t(dib.Height), 0);
      for (int32_t y = 0; y < dib.Height; ++y) {
        BYTE* row = p.rows.data() + p.stride * size_t(y);
        if (dib.Bits == 32) {
          // B, G, R of each B, G, R, A: what At gives, read in place.
          const uint8_t* from = dib.Rows.data() + dib.Stride * size_t(y);
          for (int32_t x = 0; x < dib.Width; ++x, from += 4)
            row[3 * x] = from[0], row[3 * x + 1] = from[1], row[3 * x + 2] = from[2];
          continue;
        }
        for (int32_t x = 0; x < dib.Width; ++x) {
          const uint32_t c = dib.At(x, y);
          row[3 * x] = BYTE(c), row[3 * x + 1] = BYTE(c >> 8), row[3 * x + 2] = BYTE(c >> 16);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // The assign and the 1-bit row copy can throw; the failure becomes a false return, so the
    // function never throws.
    if (error) *error = "not enough memory for the picture";
    return false;
  }
  *out = std::move(p);
  return true;
}

}  // namespace

bool ReadBmp(const BYTE* data, size_t size, Picture* out, std::string* error) {
  Dib dib;
  return plat::ParseBmpFile(data, size, dib, error) && FromDib(dib, out, error);
}

bool ReadBmpFile(const std::string& path, Picture* out, std::string* error) {
  Dib dib;
  return plat::ReadBmpFile(std::filesystem::path(path), dib, error) && FromDib(dib, out, error);
}

namespace {

// What tells one state of a file from another.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  // Both modification and status-change times are kept to the nanosecond, so a rewrite of the same
  // size within one second still differs.
  timespec modified{}, changed{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st{};
  // Anything but a regular file gets no stamp, so it is read every time and never cached.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

struct SharedPictures {
  // The budget counts only decoded row bytes, not the map or the Picture objects.
  static constexpr size_t kMaxBytes = size_t(64) << 20;
  struct Entry {
    FileStamp stamp;
    std::shared_ptr<const Picture> picture;
  };
  std::mutex lock;
  std::map<std::string, Entry> entries;
  size_t bytes = 0;
};

SharedPictures& Shared() {
  // Allocated and never destroyed, so calls made while statics are being torn down still find a
  // live mutex and map.
  static auto* shared = new SharedPictures;
  return *shared;
}

}  // namespace

std::shared_ptr<const Picture> SharedBmpFile(const std::string& path, std::string* error) {
  SharedPictures& shared = Shared();
  FileStamp stamp;
  const bool stamped = StampOf(path, &stamp);
  if (stamped) {
    std::lock_guard<std::mutex> guard(shared.lock);
    auto it = shared.entries.find(path);
    // A hit needs the whole stamp to match; any changed field makes the file be read again.
    if (it != shared.entries.end() && it->second.stamp == stamp) return it->second.picture;
  }
  // Decoding runs outside the lock, so two threads may decode the same file at once; the later
  // store replaces the earlier.
  auto picture = std::make_shared<Picture>();
  if (!ReadBmpFile(path, picture.get(), error)) return nullptr;
  // Kept only when the file was the same before the read as after it.
  FileStamp after;
  // Returned but not kept when the file had no stamp, changed during the read, or is by itself
  // over the 64 MB budget.
  if (!stamped || !StampOf(path, &after) || !(after == stamp) || picture->rows.size() > SharedPictures::kMaxBytes)
    return picture;
  std::lock_guard<std::mutex> guard(shared.lock);
  // Replacing a path's entry takes its old bytes off the total first, so the count matches the
  // entries held.
  if (auto it = shared.entries.find(path); it != shared.entries.end()) {
    shared.bytes -= it->second.picture->rows.size();
    shared.entries.erase(it);
  }
  // No entry is evicted alone: with 40 MB held and 30 MB arriving, everything is dropped and only
  // the new picture stays; callers' shared pointers stay valid.
  if (shared.bytes + picture->rows.size() > SharedPictures::kMaxBytes) {
    shared.entries.clear();
    shared.bytes = 0;
  }
  shared.entries[path] = {stamp, picture};
  shared.bytes += picture->rows.size();
  return picture;
}

}  // namespace plat::unidrv
