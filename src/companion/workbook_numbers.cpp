#include "companion/workbook_numbers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "companion/sheet_numbers.h"

namespace vortan {

namespace {

constexpr std::size_t kPiece = 1 << 16;

/// The archive libzip opens: read from one file and, when it is closed, written whole to
/// another (libzip writes by position and goes back to finish each part's header).
struct ArchiveFiles {
  int from = -1;
  int to = -1;
  zip_uint64_t readAt = 0;
  zip_uint64_t writeAt = 0;
  zip_uint64_t written = 0;  // the size of what is written so far
  zip_error_t error{};

  ArchiveFiles() { zip_error_init(&error); }
  ~ArchiveFiles() { zip_error_fini(&error); }
  ArchiveFiles(const ArchiveFiles&) = delete;
  ArchiveFiles& operator=(const ArchiveFiles&) = delete;
};

zip_int64_t Fail(zip_error_t& error, int zipError, int systemError = 0) {
  zip_error_set(&error, zipError, systemError);
  return -1;
}

zip_int64_t ArchiveCommand(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  ArchiveFiles& f = *static_cast<ArchiveFiles*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      f.readAt = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      for (;;) {
        const ssize_t n = pread(f.from, data, length, static_cast<off_t>(f.readAt));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(f.error, ZIP_ER_READ, errno);
        f.readAt += static_cast<zip_uint64_t>(n);
        return n;
      }
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &f.error);
      if (st == nullptr) return -1;
      struct stat info {};
      if (fstat(f.from, &info) != 0) return Fail(f.error, ZIP_ER_READ, errno);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(info.st_size);
      st->mtime = info.st_mtime;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f.error, data, length);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      struct stat info {};
      if (fstat(f.from, &info) != 0) return Fail(f.error, ZIP_ER_SEEK, errno);
      const zip_int64_t at = zip_source_seek_compute_offset(
          f.readAt, static_cast<zip_uint64_t>(info.st_size), data, length, &f.error);
      if (at < 0) return -1;
      f.readAt = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(f.readAt);
    case ZIP_SOURCE_BEGIN_WRITE:
      if (ftruncate(f.to, 0) != 0) return Fail(f.error, ZIP_ER_WRITE, errno);
      f.writeAt = f.written = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const char* bytes = static_cast<const char*>(data);
      for (zip_uint64_t done = 0; done < length;) {
        const ssize_t n = pwrite(f.to, bytes + done, length - done,
                                 static_cast<off_t>(f.writeAt + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(f.error, ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
        done += static_cast<zip_uint64_t>(n);
      }
      f.writeAt += length;
      if (f.writeAt > f.written) f.written = f.writeAt;
      return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t at =
          zip_source_seek_compute_offset(f.writeAt, f.written, data, length, &f.error);
      if (at < 0) return -1;
      f.writeAt = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(f.writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      return Fail(f.error, ZIP_ER_OPNOTSUPP);
  }
}

/// A worksheet's new data: its old data read from the archive as it was opened, through a
/// SheetNumberRewriter.
struct Sheet {
  zip_t* archive = nullptr;
  zip_uint64_t index = 0;
  time_t mtime = -1;
  zip_uint64_t size = 0;      // of the new data, counted beforehand
  zip_uint64_t produced = 0;  // of it so far
  zip_file_t* file = nullptr;
  SheetNumberRewriter rewriter;
  std::vector<char> piece;
  std::string out;
  std::size_t outAt = 0;
  bool ended = false;
  zip_error_t error{};

  Sheet() { zip_error_init(&error); }
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;
  ~Sheet() {
    if (file != nullptr) zip_fclose(file);
    zip_error_fini(&error);
  }
};

zip_int64_t SheetCommand(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  Sheet& s = *static_cast<Sheet*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.file = zip_fopen_index(s.archive, s.index, ZIP_FL_UNCHANGED);
      if (s.file == nullptr) {
        zip_error_t* why = zip_get_error(s.archive);
        return Fail(s.error, zip_error_code_zip(why), zip_error_code_system(why));
      }
      s.piece.resize(kPiece);
      s.out.clear();
      s.outAt = 0;
      s.produced = 0;
      s.ended = false;
      return 0;
    case ZIP_SOURCE_READ: {
      while (s.outAt == s.out.size() && !s.ended) {
        s.out.clear();
        s.outAt = 0;
        const zip_int64_t n = zip_fread(s.file, s.piece.data(), s.piece.size());
        if (n < 0) {
          zip_error_t* why = zip_file_get_error(s.file);
          return Fail(s.error, zip_error_code_zip(why), zip_error_code_system(why));
        }
        if (n == 0) {
          s.rewriter.Finish(s.out);
          s.ended = true;
        } else {
          s.rewriter.Feed(std::string_view(s.piece.data(), static_cast<std::size_t>(n)), s.out);
        }
        s.produced += s.out.size();
        if (s.produced > s.size || (s.ended && s.produced != s.size))
          return Fail(s.error, ZIP_ER_INCONS);
      }
      const std::size_t n = std::min<std::size_t>(length, s.out.size() - s.outAt);
      std::copy_n(s.out.data() + s.outAt, n, static_cast<char*>(data));
      s.outAt += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      if (s.file != nullptr) zip_fclose(s.file);
      s.file = nullptr;
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
      if (st == nullptr) return -1;
      // The size known beforehand lets libzip write plain headers (with no size it would
      // make room for 64-bit sizes, which not every reader of workbooks takes).
      zip_stat_init(st);
      st->size = s.size;
      st->valid = ZIP_STAT_SIZE;
      if (s.mtime != -1) {  // the part keeps its time
        st->mtime = s.mtime;
        st->valid |= ZIP_STAT_MTIME;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      return Fail(s.error, ZIP_ER_OPNOTSUPP);
  }
}

bool IsWorksheet(std::string_view name) {
  constexpr std::string_view folder = "xl/worksheets/", suffix = ".xml";
  return name.size() > folder.size() + suffix.size() && name.substr(0, folder.size()) == folder &&
         name.find('/', folder.size()) == std::string_view::npos &&
         name.substr(name.size() - suffix.size()) == suffix;
}

std::string Message(zip_error_t* error) { return zip_error_strerror(error); }

/// The size of a worksheet's data once its numbers are exact: it is read through once.
bool NewSize(zip_t* archive, zip_uint64_t index, zip_uint64_t& size, std::string& error) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) {
    error = Message(zip_get_error(archive));
    return false;
  }
  SheetNumberRewriter rewriter;
  std::vector<char> piece(kPiece);
  std::string out;
  size = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file, piece.data(), piece.size());
    if (n < 0) {
      error = Message(zip_file_get_error(file));
      zip_fclose(file);
      return false;
    }
    if (n == 0) break;
    rewriter.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)), out);
    size += out.size();
    out.clear();
  }
  rewriter.Finish(out);
  size += out.size();
  zip_fclose(file);
  return true;
}

}  // namespace

bool MakeWorkbookNumbersExact(int from, int to, std::string& error) {
  ArchiveFiles files;
  files.from = from;
  files.to = to;
  // Declared before the archive, so that they outlive it: its sources point at them.
  std::deque<Sheet> sheets;
  struct Closer {
    zip_t* archive = nullptr;
    ~Closer() {
      if (archive != nullptr) zip_discard(archive);
    }
  } open;

  zip_error_t why;
  zip_error_init(&why);
  zip_source_t* source = zip_source_function_create(ArchiveCommand, &files, &why);
  if (source == nullptr) {
    error = Message(&why);
    zip_error_fini(&why);
    return false;
  }
  open.archive = zip_open_from_source(source, 0, &why);
  if (open.archive == nullptr) {
    zip_source_free(source);
    error = "cannot read the workbook: " + Message(&why);
    zip_error_fini(&why);
    return false;
  }
  zip_error_fini(&why);

  zip_t* archive = open.archive;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (name == nullptr || !IsWorksheet(name)) continue;
    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) != 0) {
      error = "cannot read the workbook: " + Message(zip_get_error(archive));
      return false;
    }
    zip_uint64_t size = 0;
    std::string reading;
    if (!NewSize(archive, index, size, reading)) {
      error = "cannot read the workbook: " + reading;
      return false;
    }
    Sheet& sheet = sheets.emplace_back();
    sheet.size = size;
    sheet.archive = archive;
    sheet.index = index;
    sheet.mtime = (st.valid & ZIP_STAT_MTIME) != 0 ? st.mtime : -1;
    zip_source_t* data = zip_source_function_create(SheetCommand, &sheet, nullptr);
    if (data == nullptr || zip_file_replace(archive, index, data, 0) != 0) {
      zip_source_free(data);
      error = "cannot make the workbook anew: " + Message(zip_get_error(archive));
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    error = "cannot write the workbook: " + Message(zip_get_error(archive));
    return false;  // the Closer discards it
  }
  open.archive = nullptr;
  return true;
}

}  // namespace vortan
