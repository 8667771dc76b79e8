/*
 * Reads and writes zip packages through libzip. OpenFile and OpenMemory each make a libzip source,
 * turn it into a handle with openArchive, and run index() on the new archive, which checks names
 * and declared sizes and fills entries_. After that the lookups use the map alone, and read() goes
 * to libzip under the mutex. PackageWriter collects items in memory and hands them over in one
 * write(), under the same name rule. Failures reported by libzip are thrown as PackageError.
 */
#include "engine/assets/package_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantrel {

struct PackageArchive::Zip {
  zip_t* z = nullptr;
  ~Zip() {
    if (z) zip_discard(z);  // read-only: never writes anything back
  }
};

namespace {

std::string zipErrorText(zip_error_t* e) { return zip_error_strerror(e); }

std::string zipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  // Copied before zip_error_fini, which may free the text.
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

}  // namespace

bool isSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
  // Any colon in second place is refused, so "a:b" fails as well as a drive prefix.
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..."
  size_t start = 0;
  // The `<=` lets the loop see the empty part after a trailing slash: for "a/" the first part is
  // "a", start becomes 2, equal to the size, and the empty second part is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string_view part(name.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

PackageArchive::PackageArchive(std::unique_ptr<Zip> zip, std::vector<std::byte> owned, const PackageLimits& limits)
    : zip_(std::move(zip)), owned_(std::move(owned)), limits_(limits) {}

// Members are destroyed in reverse order, which would free owned_ while libzip's handle still
// points into it, so the handle is closed first.
PackageArchive::~PackageArchive() { zip_.reset(); }

static std::unique_ptr<PackageArchive::Zip> openSource(zip_source_t* src, zip_error_t* err) {
  auto zip = std::make_unique<PackageArchive::Zip>();
  zip->z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, err);
  if (!zip->z) {
    // libzip takes over the source only when the open succeeds; after a failure it is still ours
    // to free.
    zip_source_free(src);
    // libzip says "File already exists" for an archive listing one name twice.
    if (zip_error_code_zip(err) == ZIP_ER_EXISTS)
      throw PackageError("not a readable package: it holds two entries of the same name");
    throw PackageError("not a readable package: " + zipErrorText(err));
  }
  return zip;
}

// openSource, releasing `err` whatever happens.
static std::unique_ptr<PackageArchive::Zip> openArchive(zip_source_t* src, zip_error_t* err) {
  std::unique_ptr<PackageArchive::Zip> zip;
  try {
    zip = openSource(src, err);
  } catch (...) {
    // The message was built from `err` inside openSource, so it can be released only now.
    zip_error_fini(err);
    throw;
  }
  zip_error_fini(err);
  return zip;
}

std::unique_ptr<PackageArchive> PackageArchive::OpenFile(const std::string& path, const PackageLimits& limits) {
  // libzip reports a missing file only as an unreadable archive; say what happened instead.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
  else throw PackageError(std::string("cannot open: ") + std::strerror(errno));
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_file_create(path.c_str(), 0, 0, &err);
  if (!src) {
    std::string m = zipErrorText(&err);
    zip_error_fini(&err);
    throw PackageError("cannot open: " + m);
  }
  // openArchive releases `err` on success and on failure, so it must not be released again here.
  std::unique_ptr<Zip> zip = openArchive(src, &err);
  std::unique_ptr<PackageArchive> a(new PackageArchive(std::move(zip), {}, limits));
  a->index();
  return a;
}

std::unique_ptr<PackageArchive> PackageArchive::OpenMemory(std::span<const std::byte> bytes,
                                                           const PackageLimits& limits) {
  // Copied before the source is made, because the source keeps a pointer to these bytes; the 0
  // passed below leaves their ownership with the vector.
  std::vector<std::byte> owned(bytes.begin(), bytes.end());
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(owned.data(), owned.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    throw PackageError("cannot read package from memory");
  }
  std::unique_ptr<Zip> zip = openArchive(src, &err);
  // Moving the vector keeps its buffer, which libzip reads in place.
  std::unique_ptr<PackageArchive> a(new PackageArchive(std::move(zip), std::move(owned), limits));
  a->index();
  return a;
}

// Runs once, before the archive is handed out. Nothing changes entries_ afterwards, so entries(),
// contains() and size() need no lock.
void PackageArchive::index() {
  zip_int64_t n = zip_get_num_entries(zip_->z, 0);
  if (n < 0) throw PackageError("cannot list the entries");
  // The negative case is gone by now, so the cast keeps the value. Directories count towards this
  // cap, though not towards the byte totals.
  if (static_cast<uint64_t>(n) > limits_.maxEntries)
    throw PackageError("too many entries (" + std::to_string(n) + ", at most " + std::to_string(limits_.maxEntries) +
                       ")");
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_->z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
      throw PackageError("entry " + std::to_string(i) + " cannot be read");
    std::string name = st.name;
    bool dir = !name.empty() && name.back() == '/';
    // A directory's closing slash is dropped for the check, as its empty last part would be
    // refused: "img/" is checked as "img", while "/" becomes empty and fails.
    std::string checked = dir ? name.substr(0, name.size() - 1) : name;
    if (!isSafeEntryName(checked)) throw PackageError("entry \"" + name + "\" has an unsafe name");
    if (dir) continue;
    if (st.size > limits_.maxEntryBytes)
      throw PackageError("entry \"" + name + "\" is too large (" + std::to_string(st.size) + " bytes, at most " +
                         std::to_string(limits_.maxEntryBytes) + ")");
    total += st.size;
    // With the default limits four entries of 256 MiB make exactly 1 GiB and pass; one more byte
    // fails.
    if (total > limits_.maxTotalBytes)
      throw PackageError("the entries are too large together (more than " + std::to_string(limits_.maxTotalBytes) +
                         " bytes)");
    if (!entries_.emplace(name, Entry{static_cast<uint64_t>(i), st.size}).second)
      throw PackageError("entry \"" + name + "\" appears twice");
  }
}

std::vector<std::string> PackageArchive::entries() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, e] : entries_) out.push_back(name);
  return out;
}

bool PackageArchive::contains(const std::string& name) const { return entries_.count(name) != 0; }

uint64_t PackageArchive::size(const std::string& name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) throw PackageError("no file \"" + name + "\" in the package");
  return it->second.size;
}

// Reads exactly the declared size, then tries one byte more. Errors inside the loop are kept in
// `failure` rather than thrown at once, so that the file handle is closed on those paths too.
std::vector<std::byte> PackageArchive::read(const std::string& name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) throw PackageError("no file \"" + name + "\" in the package");
  // All reads share one libzip handle, so the lock is held until the function returns.
  std::lock_guard lock(mutex_);
  zip_file_t* f = zip_fopen_index(zip_->z, it->second.index, 0);
  if (!f) throw PackageError(name + ": cannot be read: " + zipErrorText(zip_get_error(zip_->z)));
  // index() has already held this size to maxEntryBytes, which bounds the allocation.
  std::vector<std::byte> out(it->second.size);
  uint64_t got = 0;
  std::string failure;
  // zip_fread may return less than asked for, so it is called until the buffer is full. An empty
  // entry skips the loop and goes straight to the check at the end.
  while (got < out.size()) {
    zip_int64_t r = zip_fread(f, out.data() + got, out.size() - got);
    if (r < 0) {
      failure = zipErrorText(zip_file_get_error(f));
      break;
    }
    if (r == 0) {
      failure = "ends early";
      break;
    }
    got += static_cast<uint64_t>(r);
  }
  if (failure.empty()) {
    // One more read reaches the end, where the checksum is verified; any extra data is a lie
    // about the size.
    std::byte extra;
    zip_int64_t r = zip_fread(f, &extra, 1);
    if (r < 0) failure = zipErrorText(zip_file_get_error(f));
    else if (r > 0) failure = "is longer than it says";
  }
  int closed = zip_fclose(f);
  // An earlier failure says more than the close error, so it is kept.
  if (failure.empty() && closed != 0) failure = zipErrorText(closed);
  if (!failure.empty()) throw PackageError(name + ": " + failure);
  return out;
}

void PackageWriter::add(std::string name, std::vector<std::byte> bytes, bool compress) {
  items_.push_back({std::move(name), std::move(bytes), compress});
}

// libzip is given pointers into items_, not copies, and reads them in zip_close, so the items must
// stay unchanged until then.
void PackageWriter::write(const std::string& path) const {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) throw PackageError("cannot create " + path + ": " + zipErrorText(code));
  auto fail = [&](const std::string& what) {
    // The error text belongs to `z`, so the message is built before the handle is discarded.
    std::string m = what + ": " + zipErrorText(zip_get_error(z));
    zip_discard(z);
    throw PackageError(m);
  };
  for (const auto& item : items_) {
    // The rule is the one index() applies to files, so a directory name such as "img/" is refused
    // here.
    if (!isSafeEntryName(item.name)) {
      zip_discard(z);
      throw PackageError("entry \"" + item.name + "\" has an unsafe name");
    }
    zip_source_t* src = zip_source_buffer(z, item.bytes.data(), item.bytes.size(), 0);
    if (!src) fail("cannot add " + item.name);
    zip_int64_t idx = zip_file_add(z, item.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // zip_file_add owns the source only once it succeeds.
      zip_source_free(src);
      fail("cannot add " + item.name);
    }
    // A fixed time keeps packages byte-identical across builds of the same source.
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(idx), 315532800, 0);
    if (!item.compress) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  // The archive is written here. When this fails the handle stays open, so `fail` can still read
  // its error and discard it.
  if (zip_close(z) != 0) fail("cannot write " + path);
}

}  // namespace vantrel
