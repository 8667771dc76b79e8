// The archive under an asset package: a zip file read without trusting it.
//
// Opening checks every entry name and the declared sizes before anything is read: absolute
// names, names with a ".." part, backslashes or drive prefixes are refused, and the number of
// entries, the size of one entry and the total uncompressed size are capped. Reading an entry
// stops at its declared size and fails on a size or checksum mismatch, so a corrupt or truncated
// archive is an error, never a crash. Nothing is ever written to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {

/// Caps applied when an archive is opened.
struct PackageLimits {
  size_t maxEntries = 10000;
  uint64_t maxEntryBytes = uint64_t{256} << 20;
  uint64_t maxTotalBytes = uint64_t{1} << 30;
};

/// An archive that cannot be opened or read. The message says why.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// True when `name` is a safe relative entry name ("a/b.png"): not empty, no leading '/', no
/// backslash, no drive prefix, no "." or ".." part, no empty part.
bool isSafeEntryName(const std::string& name);

/// A read-only zip archive. Thread-safe: reads are serialised.
class PackageArchive {
 public:
  /// Opens the archive at `path`; throws PackageError.
  static std::unique_ptr<PackageArchive> OpenFile(const std::string& path, const PackageLimits& limits = {});
  /// Opens an archive held in memory (the bytes are copied); throws PackageError.
  static std::unique_ptr<PackageArchive> OpenMemory(std::span<const std::byte> bytes, const PackageLimits& limits = {});
  ~PackageArchive();
  PackageArchive(const PackageArchive&) = delete;
  PackageArchive& operator=(const PackageArchive&) = delete;

  /// Entry names (files only, no directories), sorted.
  std::vector<std::string> entries() const;
  bool contains(const std::string& name) const;
  /// Declared uncompressed size; throws PackageError when there is no such entry.
  uint64_t size(const std::string& name) const;
  /// The entry's bytes; throws PackageError when it is missing or does not read back intact.
  std::vector<std::byte> read(const std::string& name) const;

  struct Zip;  // libzip's handle, kept out of this header

 private:
  PackageArchive(std::unique_ptr<Zip> zip, std::vector<std::byte> owned, const PackageLimits& limits);
  void index();

  std::unique_ptr<Zip> zip_;
  std::vector<std::byte> owned_;  // the bytes of an in-memory archive; libzip reads them in place
  PackageLimits limits_;
  struct Entry {
    uint64_t index;
    uint64_t size;
  };
  std::map<std::string, Entry> entries_;
  mutable std::mutex mutex_;
};

/// Writes a zip archive (for the pack tool). Entries are added from memory.
class PackageWriter {
 public:
  /// Adds an entry; `compress` false stores it as is (for already compressed images).
  void add(std::string name, std::vector<std::byte> bytes, bool compress = true);
  /// Writes the archive to `path`; throws PackageError.
  void write(const std::string& path) const;

 private:
  struct Item {
    std::string name;
    std::vector<std::byte> bytes;
    bool compress;
  };
  std::vector<Item> items_;
};

}  // namespace vantrel
