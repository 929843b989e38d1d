#include "companion/workbook_numbers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "companion/output_file.h"
#include "companion/sheet_numbers.h"

namespace vortan {

namespace {

constexpr std::size_t kPiece = 1 << 16;
// zlib's own default level, as libxlsxwriter compresses.
constexpr zip_uint32_t kLevel = 6;

/// All of size bytes at offset at; false with errno.
bool WriteAt(int fd, const char* data, std::size_t size, zip_uint64_t at) {
  return lseek(fd, static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at) &&
         companion::WriteAll(fd, data, size);
}

/// Up to size bytes from offset at: how many (0 at the end), or -1 with errno.
ssize_t ReadAt(int fd, void* data, std::size_t size, zip_uint64_t at) {
  for (;;) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(at));
    if (n >= 0 || errno != EINTR) return n;
  }
}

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
      const ssize_t n = ReadAt(f.from, data, length, f.readAt);
      if (n < 0) return Fail(f.error, ZIP_ER_READ, errno);
      f.readAt += static_cast<zip_uint64_t>(n);
      return n;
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
    case ZIP_SOURCE_WRITE:
      if (!WriteAt(f.to, static_cast<const char*>(data), length, f.writeAt))
        return Fail(f.error, ZIP_ER_WRITE, errno);
      f.writeAt += length;
      if (f.writeAt > f.written) f.written = f.writeAt;
      return static_cast<zip_int64_t>(length);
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

/// A worksheet's new data: stretches of the files it was written to, one after the other.
struct Stretch {
  int fd = -1;
  zip_uint64_t start = 0;
  zip_uint64_t length = 0;
};
struct Sheet {
  std::vector<Stretch> stretches;
  zip_uint64_t length = 0;  // of all
  zip_uint64_t at = 0;  // read so far
  time_t mtime = -1;
  zip_error_t error{};

  Sheet() { zip_error_init(&error); }
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;
  ~Sheet() { zip_error_fini(&error); }
};

zip_int64_t SheetCommand(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  Sheet& s = *static_cast<Sheet*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t skip = s.at;
      std::size_t k = 0;
      while (k < s.stretches.size() && skip >= s.stretches[k].length) skip -= s.stretches[k++].length;
      if (k == s.stretches.size()) return 0;
      const Stretch& from = s.stretches[k];
      const zip_uint64_t want = std::min(length, from.length - skip);
      const ssize_t n = ReadAt(from.fd, data, want, from.start + skip);
      if (n < 0) return Fail(s.error, ZIP_ER_READ, errno);
      if (n == 0) return Fail(s.error, ZIP_ER_EOF);
      s.at += static_cast<zip_uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // The size known beforehand lets libzip write plain headers (without it, it would make
      // room for 64-bit sizes, which not every reader of workbooks takes).
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s.length;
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

/// The worksheet at index read through a SheetNumberRewriter and written to fd at at;
/// length is what was written. With held, the text is kept in it instead (a small sheet).
bool Rewrite(zip_t* archive, zip_uint64_t index, int fd, zip_uint64_t at, zip_uint64_t& length,
             std::string& error, std::string* held = nullptr) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) {
    error = "cannot read the workbook: " + Message(zip_get_error(archive));
    return false;
  }
  SheetNumberRewriter rewriter;
  std::vector<char> piece(kPiece);
  std::string out;
  length = 0;
  for (bool ended = false; !ended;) {
    const zip_int64_t n = zip_fread(file, piece.data(), piece.size());
    if (n < 0) {
      error = "cannot read the workbook: " + Message(zip_file_get_error(file));
      zip_fclose(file);
      return false;
    }
    if (n == 0) {
      rewriter.Finish(out);
      ended = true;
    } else {
      rewriter.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)), out);
    }
    if (held != nullptr) {
      *held += out;
      out.clear();
      continue;
    }
    if (!WriteAt(fd, out.data(), out.size(), at + length)) {
      error = std::string("cannot write a scratch file: ") + std::strerror(errno);
      zip_fclose(file);
      return false;
    }
    length += out.size();
    out.clear();
  }
  zip_fclose(file);
  return true;
}

}  // namespace

/// The sheet's text with rows put in before the end of its data, as stretches: its start and
/// end written to fd at at, the rows read from their own file.
bool PutRowsIn(std::string xml, const SheetRows& rows, int fd, zip_uint64_t at, Sheet& sheet,
               std::string& error) {
  const std::size_t dimension = xml.find("<dimension ref=\"");
  if (dimension != std::string::npos) {
    const std::size_t start = dimension + 16, end = xml.find('"', start);
    if (end != std::string::npos) xml.replace(start, end - start, rows.dimension);
  }
  std::size_t cut = xml.find("</sheetData>");
  if (cut == std::string::npos) {
    // A sheet of no cell at all is written as <sheetData/>.
    const std::size_t empty = xml.find("<sheetData/>");
    if (empty == std::string::npos) {
      error = "cannot make the workbook anew: the sheet has no data";
      return false;
    }
    xml.replace(empty, 12, "<sheetData></sheetData>");
    cut = empty + 11;
  }
  struct stat info {};
  if (fstat(rows.fd, &info) != 0 || !WriteAt(fd, xml.data(), xml.size(), at)) {
    error = std::string("cannot write a scratch file: ") + std::strerror(errno);
    return false;
  }
  sheet.stretches = {{fd, at, cut},
                     {rows.fd, 0, static_cast<zip_uint64_t>(info.st_size)},
                     {fd, at + cut, xml.size() - cut}};
  sheet.length = xml.size() + static_cast<zip_uint64_t>(info.st_size);
  return true;
}

bool MakeWorkbookNumbersExact(int from, int to, int scratch, std::string& error,
                              const SheetRows* rows) {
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
  if (source != nullptr) open.archive = zip_open_from_source(source, 0, &why);
  if (open.archive == nullptr) {
    zip_source_free(source);
    error = "cannot read the workbook: " + Message(&why);
    zip_error_fini(&why);
    return false;
  }
  zip_error_fini(&why);

  zip_t* archive = open.archive;
  if (ftruncate(scratch, 0) != 0) {
    error = std::string("cannot write a scratch file: ") + std::strerror(errno);
    return false;
  }
  zip_uint64_t scratchSize = 0;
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
    Sheet& sheet = sheets.emplace_back();
    sheet.mtime = (st.valid & ZIP_STAT_MTIME) != 0 ? st.mtime : -1;
    zip_uint64_t written = 0;
    if (rows != nullptr && rows->part == name) {
      std::string held;
      if (!Rewrite(archive, index, scratch, scratchSize, written, error, &held) ||
          !PutRowsIn(std::move(held), *rows, scratch, scratchSize, sheet, error))
        return false;
      written = sheet.length - sheet.stretches[1].length;
    } else {
      if (!Rewrite(archive, index, scratch, scratchSize, written, error)) return false;
      sheet.stretches = {{scratch, scratchSize, written}};
      sheet.length = written;
    }
    scratchSize += written;
    zip_source_t* data = zip_source_function_create(SheetCommand, &sheet, nullptr);
    if (data == nullptr || zip_file_replace(archive, index, data, 0) != 0) {
      zip_source_free(data);
      error = "cannot make the workbook anew: " + Message(zip_get_error(archive));
      return false;
    }
    // libzip keeps an entry's own method when it is asked for it again, and compresses with
    // its default, the best (some four times as slow for a few per cent less); the default
    // method is deflate too, and takes the level.
    if (zip_set_file_compression(archive, index, ZIP_CM_DEFAULT, kLevel) != 0) {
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
