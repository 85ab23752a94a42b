// The platform's part of reading a .zip (zip_unpack_posix.cpp / zip_unpack_win32.cpp): how libarchive
// opens the archive and hands over the entries' names, and the new file an entry's bytes go into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "mods/zip_directory.h"

struct archive;
struct archive_entry;

namespace zip_platform {

// Held while the archive is read: on Linux libarchive turns names flagged as UTF-8 into the thread's
// locale, so this thread gets a UTF-8 one; on Windows names arrive wide and nothing is needed.
class NameDecoding {
 public:
  NameDecoding();
  ~NameDecoding();
  NameDecoding(const NameDecoding&) = delete;
  NameDecoding& operator=(const NameDecoding&) = delete;

 private:
  void* locale_ = nullptr;
  void* old_ = nullptr;
};

// Sets what this platform's libarchive needs before the archive is opened.
void prepare_reader(archive* reader);
// The entry's name as libarchive gives it here (UTF-8, or the archive's own bytes when it is not
// flagged as UTF-8 on Linux); empty when it has none.
std::string entry_name(archive_entry* entry);
// CP437 (the zip format's own code page) to UTF-8; "" when it cannot be converted.
std::string cp437_to_utf8(std::string_view text);

// The archive, open for reading. Only a regular file opens, and opening never waits: a FIFO (which
// would wait for a writer), a device or a socket is refused.
class ArchiveFile final : public ZipBytes {
 public:
  ArchiveFile() = default;
  ~ArchiveFile() override;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  // False with `error` set ("cannot open NAME (why)", "NAME is not a file") when it cannot be opened.
  bool open(const std::filesystem::path& path, std::string& error);
  std::uint64_t size() const override { return size_; }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) const override;

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
};

// Why writing an entry failed, where the user can act on it.
enum class WriteFault { other, no_space, name_too_long };

// A new regular file for one entry's bytes; a link already standing at the name is refused.
class EntryFile {
 public:
  EntryFile() = default;
  ~EntryFile();
  EntryFile(const EntryFile&) = delete;
  EntryFile& operator=(const EntryFile&) = delete;
  // False with `error` set ("cannot write NAME (why)") when it cannot be created.
  bool create(const std::filesystem::path& path, std::string& error);
  bool write_at(const char* bytes, std::size_t size, std::int64_t offset, std::string& error);
  // False when the last writes may not have reached the file.
  bool close(std::string& error);
  // Why the last create, write or close failed.
  WriteFault fault() const { return fault_; }

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
  WriteFault fault_ = WriteFault::other;
};

}  // namespace zip_platform
