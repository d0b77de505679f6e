// The descriptor type of the platform layer: a file handle whose zero state
// means "not open". The handle owns the descriptor (a file or a folder) and
// closes it on destruction. Sizes and positions are 64-bit.
//
// Failures of the file, folder, thread and signal helpers (this file,
// foldertree.h, tempfiles.h, threads.h, signals.h) are values, all reported
// one way: the helper returns an empty result (a closed handle, std::nullopt,
// false) and, when the caller passes a std::error_code*, stores the cause
// there (a std::errc value). They throw nothing and leave errno alone for the
// caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace plat {

// Whether the last component of a path may be a link.
enum class Links { kFollow, kRefuse };

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : slot_(other.slot_) { other.slot_ = 0; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Takes over an open descriptor (nothing for a negative one).
  static FileHandle Adopt(int fd);
  // A new file, read and write, mode 0600, never through a link; fails when
  // the name exists.
  static FileHandle CreateNew(const std::filesystem::path& path, std::error_code* why = nullptr);
  // An existing regular file, without following a link at the last
  // component. With append, every write goes to the end.
  static FileHandle OpenExisting(const std::filesystem::path& path, bool write, bool append = false);
  // An existing regular file for reading. A folder, FIFO or device is
  // refused without blocking (errc::invalid_argument).
  static FileHandle OpenForRead(const std::filesystem::path& path, Links links, std::error_code* why = nullptr);
  // The regular file `name` (one component) in an open folder, for appending;
  // created with `mode` when missing, never through a link.
  static FileHandle OpenForAppendIn(const FileHandle& folder, const std::string& name, unsigned mode,
                                    std::error_code* why = nullptr);

  bool IsOpen() const { return slot_ != 0; }
  explicit operator bool() const { return IsOpen(); }
  int Descriptor() const { return slot_ - 1; }

  // Writes every byte; false on any failure (some bytes may be out).
  bool WriteAll(const void* data, size_t size, std::error_code* why = nullptr);
  // Reads up to size bytes, repeating until end of file; the count read,
  // or -1 on an error.
  int64_t Read(void* data, size_t size);
  // The same, but a hole of a sparse file is not read: its bytes are
  // zeroed in place (the system keeps no pages for it). Where the file
  // system cannot tell its holes, a plain Read.
  int64_t ReadSparse(void* data, size_t size);
  // The same from offset, with positioned reads: the position after it is
  // left undefined.
  int64_t ReadSparseAt(uint64_t offset, void* data, size_t size);
  // Reads exactly size bytes at offset, leaving the position alone; false
  // when the file holds fewer (errc::io_error) or a read fails.
  bool ReadAt(uint64_t offset, void* data, size_t size, std::error_code* why = nullptr) const;
  // The rest of the file; nullopt when it holds more than maxBytes
  // (errc::file_too_large) or a read fails.
  std::optional<std::string> ReadToEnd(size_t maxBytes, std::error_code* why = nullptr);
  bool Seek(int64_t offset);        // from the start
  bool SeekBy(int64_t delta);       // from the current position
  bool SeekToEnd();
  int64_t Position() const;         // -1 on failure
  int64_t Size() const;             // -1 on failure
  int Permissions() const;          // the mode's 07777 bits, -1 on failure
  // Closes; false when the handle was not open or close failed.
  bool Close();

 private:
  int slot_ = 0;  // descriptor + 1
};

// Deletes a file (not a folder), never following a link: a link is removed
// itself. False when nothing was deleted.
bool DeleteFileAt(const std::filesystem::path& path);
// Deletes `name` (one component, not a folder) in an open folder; a link is
// removed itself.
bool DeleteFileIn(const FileHandle& folder, const std::string& name, std::error_code* why = nullptr);

// The bytes of a regular file of at most maxBytes: the one bounded read.
// Folders, FIFOs and devices are refused without blocking; with
// Links::kRefuse a link at the last component is refused too.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path, size_t maxBytes, Links links,
                                         std::error_code* why = nullptr);

// Stores the cause for the caller (when asked) and returns false.
bool Failed(std::error_code* why, std::errc cause);
bool Failed(std::error_code* why, int errnoValue);

// The calling thread's last file problem, the file-layer part of its last
// error: what a call that reports only success or failure failed on, as
// "<what> <path>: <the system's reason>". The code that met the failure sets
// it; it stays until set again or cleared, so a caller clears it before the
// call whose failure it wants explained. Empty when none.
void SetFileProblem(std::string_view what, const std::filesystem::path& path, const std::error_code& why);
void SetFileProblem(std::string_view what, const std::filesystem::path& path, std::string_view why);
std::string FileProblem();
void ClearFileProblem();

// Test hook, process-wide: while `folder` is not empty, WriteAll to a file
// beneath it whose name starts with `namePrefix` fails with the errno value
// `error`, as on a full disk; with `fromSize`, only once the file holds that
// many bytes, as on a disk that fills part-way.
void SetWriteFaultBeneath(const std::filesystem::path& folder, int error, std::string_view namePrefix = {},
                          uint64_t fromSize = 0);
// The errno value that hook gives a write to descriptor fd, else 0: for
// writers that keep a bare descriptor (the spooler's files).
int InjectedWriteFault(int fd);

}  // namespace plat
