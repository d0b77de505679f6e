// A file handle whose zero state means "not open". The handle owns the
// descriptor and closes it on destruction. Sizes and positions are 64-bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace plat {

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : slot_(other.slot_) { other.slot_ = 0; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // A new file, read and write, mode 0600, never through a link; fails when
  // the name exists.
  static FileHandle CreateNew(const std::filesystem::path& path);
  // An existing regular file, without following a link at the last
  // component. With append, every write goes to the end.
  static FileHandle OpenExisting(const std::filesystem::path& path, bool write, bool append = false);

  bool IsOpen() const { return slot_ != 0; }
  explicit operator bool() const { return IsOpen(); }
  int Descriptor() const { return slot_ - 1; }

  // Writes every byte; false on any failure (some bytes may be out).
  bool WriteAll(const void* data, size_t size);
  // Reads up to size bytes, repeating until end of file; the count read,
  // or -1 on an error.
  int64_t Read(void* data, size_t size);
  bool Seek(int64_t offset);        // from the start
  bool SeekBy(int64_t delta);       // from the current position
  bool SeekToEnd();
  int64_t Position() const;         // -1 on failure
  int64_t Size() const;             // -1 on failure
  // Closes; false when the handle was not open or close failed.
  bool Close();

 private:
  int slot_ = 0;  // descriptor + 1
};

// Deletes a file (not a folder), never following a link: a link is removed
// itself. False when nothing was deleted.
bool DeleteFileAt(const std::filesystem::path& path);

}  // namespace plat
