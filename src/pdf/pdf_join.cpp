/*
 * Joins PDF documents, each held whole in Blocks, into one output. Read finds a part's objects
 * through its cross-reference table, shifts their numbers past those in use and writes them with
 * PutObject, which notes where each begins. Finish, called after the last part, writes the joined
 * page tree as object 1, the catalog as object 2 and one table over everything. Parts must be read
 * in page order, since kids, page count and offsets gather from call to call. Joinable runs the
 * same reading without output.
 */
#include "pdf/pdf_join.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <utility>

#include "cli/failure.h"

namespace vortan::pdf {

namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool IsDelimiter(char c) {
  return IsWhite(c) || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' ||
         c == '/' || c == '{' || c == '}' || c == '%';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The unsigned number at text[at...], moving at past it; false when there is none.
bool Number(std::string_view text, std::size_t& at, std::uint64_t& n) {
  if (at >= text.size() || !IsDigit(text[at])) return false;
  n = 0;
  while (at < text.size() && IsDigit(text[at]))
    n = n * 10 + static_cast<std::uint64_t>(text[at++] - '0');
  return true;
}

/// A reference "k 0 R" at text[at...]: its k, and at moved past it.
bool Reference(std::string_view text, std::size_t& at, std::uint64_t& k) {
  // Reads on a copy of at, so after a failure the caller can take the same digits as a plain
  // number; k may have been set by then.
  std::size_t i = at;
  std::uint64_t generation = 0;
  if (!Number(text, i, k) || i >= text.size() || !IsWhite(text[i])) return false;
  while (i < text.size() && IsWhite(text[i])) ++i;
  if (!Number(text, i, generation) || generation != 0 || i >= text.size() || !IsWhite(text[i]))
    return false;
  while (i < text.size() && IsWhite(text[i])) ++i;
  // The R must end its token: "3 0 R/Next" holds a reference, "3 0 RG" does not.
  if (i >= text.size() || text[i] != 'R' || (i + 1 < text.size() && !IsDelimiter(text[i + 1])))
    return false;
  at = i + 1;
  return true;
}

/// The k of the first "key k 0 R" in text, or 0.
std::uint64_t ReferenceAfter(std::string_view text, std::string_view key) {
  // A hit with no reference behind it is passed over: for "/Root", the search goes on after
  // "/RootX 5 0 R".
  for (std::size_t at = text.find(key); at != std::string_view::npos;
       at = text.find(key, at + 1)) {
    std::size_t i = at + key.size();
    while (i < text.size() && IsWhite(text[i])) ++i;
    std::uint64_t k = 0;
    if (Reference(text, i, k)) return k;
  }
  // 0 can stand for none because object 0 is the head of the table's free list.
  return 0;
}

struct Object {
  std::uint64_t number;
  std::size_t begin, end;  // from "N 0 obj" to the next object
};

[[noreturn]] void NotADocument(const std::string& name, const char* why) {
  throw cli::Failure(std::string("cannot join the PDF's parts (") + why + ")", name);
}

}  // namespace

void PdfJoin::Put(std::string_view bytes) {
  write_(bytes);
  // The output's length so far is the offset of whatever comes next, so output has to go through
  // Put for the table to be right.
  written_ += bytes.size();
}

// Copies an object with its references renumbered: k becomes base + k, and the part's page tree
// becomes object 1. With base 10 and tree 3, "/Parent 3 0 R /Contents 5 0 R" comes out as "/Parent
// 1 0 R /Contents 15 0 R". Finish passes 0 for both, which leaves its numbers as they are. body
// starts right after "obj" and brings its own endobj.
void PdfJoin::PutObject(std::uint64_t number, std::string_view body, std::uint64_t base,
                        std::uint64_t tree) {
  offsets_[number - 1] = written_;
  std::string out = std::to_string(number) + " 0 obj";
  out.reserve(std::min<std::size_t>(body.size(), 4096) + 16);
  std::size_t at = 0;
  while (at < body.size()) {
    const char c = body[at];
    if (c == '(') {  // a string, copied as it is
      std::size_t i = at + 1;
      // Parentheses nest, and a backslash takes the next character with it: "(a(b)c\))" is one
      // string.
      for (int depth = 1; i < body.size() && depth > 0; ++i) {
        if (body[i] == '\\') ++i;
        else if (body[i] == '(') ++depth;
        else if (body[i] == ')') --depth;
      }
      out.append(body.substr(at, i - at));
      at = i;
    } else if (c == '%') {  // a comment, to the end of its line
      const std::size_t end = body.find('\n', at);
      const std::size_t stop = end == std::string_view::npos ? body.size() : end;
      out.append(body.substr(at, stop - at));
      at = stop;
    } else if (c == 's' && body.compare(at, 6, "stream") == 0 && at > 0 &&
               IsDelimiter(body[at - 1]) && at + 6 < body.size() &&
               (body[at + 6] == '\n' || body[at + 6] == '\r')) {
      // The stream's data and the rest of the object as they are.
      Put(out);
      // Digits in binary data could pass for a reference, and a changed number could put the data
      // out of step with its stated length.
      Put(body.substr(at));
      return;
    } else if (IsDigit(c) && at > 0 && IsDelimiter(body[at - 1])) {
      // Digits count only after a delimiter: in "/F1 6 0 R" the 1 is copied as part of the name
      // and the 6 is renumbered.
      std::size_t i = at;
      std::uint64_t k = 0;
      if (Reference(body, i, k)) {
        out += std::to_string(k == tree ? 1 : base + k);
        out += " 0 R";
      } else {
        while (i < body.size() && !IsDelimiter(body[i])) ++i;
        // Only the first number is copied, so the next gets its own try: in "[0 5 0 R]" the 0
        // fails, as 5 is no generation 0, and then "5 0 R" matches.
        out.append(body.substr(at, i - at));
      }
      at = i;
    } else {
      out += c;
      ++at;
    }
  }
  Put(out);
}

void Blocks::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t at = static_cast<std::size_t>(size_ % kBlock);
    // A remainder of 0 means no block yet or a last block just filled; either way a new one is
    // due.
    if (at == 0) blocks_.push_back(std::make_unique<char[]>(kBlock));
    const std::size_t n = std::min(bytes.size(), kBlock - at);
    std::copy_n(bytes.data(), n, blocks_.back().get() + at);
    size_ += n;
    bytes.remove_prefix(n);
  }
}

std::string Blocks::Slice(std::uint64_t begin, std::uint64_t end) const {
  std::string out;
  end = std::min(end, size_);
  if (begin >= end) return out;
  out.reserve(static_cast<std::size_t>(end - begin));
  while (begin < end) {
    const std::size_t at = static_cast<std::size_t>(begin % kBlock);
    // Stops at the block's end: with blocks of 8 bytes, 6 to 11 is copied as 2 bytes and then 3.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kBlock - at));
    out.append(blocks_[static_cast<std::size_t>(begin / kBlock)].get() + at, n);
    begin += n;
  }
  return out;
}

void Blocks::Clear() {
  blocks_.clear();
  size_ = 0;
}

bool PdfJoin::Joinable(const Blocks& document) {
  // The probe needs no output, since Read with write false returns before its first Put. Only a
  // cli::Failure means "no"; std::bad_alloc goes on to the caller.
  PdfJoin probe(nullptr);
  try {
    probe.Read(document, {}, false);
  } catch (const cli::Failure&) {
    return false;
  }
  return true;
}

void PdfJoin::Read(const Blocks& document, const std::string& name, bool write) {
  // The cross-reference table: "startxref", its offset, "%%EOF" at the end.
  const std::uint64_t size = document.size();
  const std::string end = document.Slice(size > 1024 ? size - 1024 : 0, size);
  // The last startxref counts, as an earlier one may belong to an older table or to data.
  const std::size_t start = end.rfind("startxref");
  if (start == std::string::npos) NotADocument(name, "no startxref");
  std::size_t at = start + 9;
  while (at < end.size() && IsWhite(end[at])) ++at;
  std::uint64_t xref = 0;
  if (!Number(end, at, xref) || xref >= size) NotADocument(name, "no cross-reference table");
  // The table and the trailer, read from the table's own offset.
  const std::string tail = document.Slice(xref, size);
  if (tail.compare(0, 4, "xref") != 0) NotADocument(name, "no cross-reference table");
  at = 4;
  std::uint64_t first = 0, count = 0;
  while (at < tail.size() && IsWhite(tail[at])) ++at;
  if (!Number(tail, at, first) || first != 0) NotADocument(name, "not one section");
  while (at < tail.size() && IsWhite(tail[at])) ++at;
  // The count includes entry 0, so 2 is the least that leaves room for an object.
  if (!Number(tail, at, count) || count < 2) NotADocument(name, "no objects");
  std::vector<Object> objects;
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint64_t offset = 0, generation = 0;
    while (at < tail.size() && IsWhite(tail[at])) ++at;
    if (!Number(tail, at, offset)) NotADocument(name, "a bad cross-reference entry");
    while (at < tail.size() && IsWhite(tail[at])) ++at;
    if (!Number(tail, at, generation)) NotADocument(name, "a bad cross-reference entry");
    while (at < tail.size() && IsWhite(tail[at])) ++at;
    if (at >= tail.size()) NotADocument(name, "a bad cross-reference entry");
    const char kind = tail[at++];
    // Free entries are skipped, but k counts them too, so the object numbers stay right.
    if (kind == 'n' && k > 0) {
      // The table's offset serves as the end of the last object, so no object may begin at or
      // after it.
      if (offset >= xref) NotADocument(name, "an object past the table");
      objects.push_back({k, static_cast<std::size_t>(offset), 0});
    }
  }
  const std::string_view trailer = std::string_view(tail).substr(at);
  // Without a /Root this is 0, a number no entry in objects has, and bodyOf then refuses the
  // document.
  const std::uint64_t root = ReferenceAfter(trailer, "/Root");
  const std::uint64_t info = ReferenceAfter(trailer, "/Info");
  if (objects.empty()) NotADocument(name, "no objects");
  // The table goes by number, not by place. Objects at 300, 15 and 120 with the table at 500
  // become 15 to 120, 120 to 300 and 300 to 500.
  std::sort(objects.begin(), objects.end(),
            [](const Object& a, const Object& b) { return a.begin < b.begin; });
  for (std::size_t i = 0; i < objects.size(); ++i)
    objects[i].end =
        i + 1 < objects.size() ? objects[i + 1].begin : static_cast<std::size_t>(xref);
  // An object's text after its "N 0 obj".
  auto body = [&](const Object& o) {
    std::string text = document.Slice(o.begin, o.end);
    const std::size_t obj = text.find("obj");
    if (obj == std::string::npos) NotADocument(name, "a bad object");
    return text.substr(obj + 3);
  };
  auto bodyOf = [&](std::uint64_t k) {
    for (const Object& o : objects)
      if (o.number == k) return body(o);
    NotADocument(name, "an object missing");
  };
  const std::uint64_t tree = ReferenceAfter(bodyOf(root), "/Pages");
  if (tree == 0) NotADocument(name, "no page tree");
  const std::string treeBody = bodyOf(tree);

  // The page tree's kids, in their order, and their count.
  const std::size_t kids = treeBody.find("/Kids");
  // A search from npos gives npos again, so one test after all three finds is enough.
  const std::size_t open = treeBody.find('[', kids), close = treeBody.find(']', open);
  if (kids == std::string::npos || open == std::string::npos || close == std::string::npos)
    NotADocument(name, "no pages");
  std::vector<std::uint64_t> pagesOf;
  for (std::size_t i = open + 1; i < close;) {
    std::uint64_t k = 0;
    if (IsDigit(treeBody[i]) && Reference(treeBody, i, k))
      pagesOf.push_back(k);
    else
      ++i;
  }
  // A kid may be a tree node with several pages below it, so the pages are taken from /Count and
  // not from the number of kids.
  std::size_t c = treeBody.find("/Count");
  std::uint64_t pages = 0;
  if (c == std::string::npos) NotADocument(name, "no page count");
  c += 6;
  while (c < treeBody.size() && IsWhite(treeBody[c])) ++c;
  if (!Number(treeBody, c, pages)) NotADocument(name, "no page count");
  if (!write) return;

  if (!header_) {
    // What precedes the first object, such as the %PDF line, is taken from the first part alone.
    Put(document.Slice(0, objects.front().begin));
    header_ = true;
  }
  // Finish writes objects 1 and 2, so offsets_ must hold two entries before the first part comes.
  const std::uint64_t base = offsets_.size();  // the part's object k is base + k
  // Entry 0 is no object, hence count - 1: with base 2 and count 5, objects 1 to 4 become 3 to 6
  // and the next part's base is 6. Entries for objects left out stay 0.
  offsets_.resize(offsets_.size() + count - 1, 0);
  // The first part with an /Info sets this; a later part's base + info then differs, and its
  // metadata is dropped below.
  if (info_ == 0 && info != 0) info_ = base + info;
  for (std::uint64_t k : pagesOf) kids_.push_back(base + k);
  pages_ += pages;
  for (const Object& o : objects) {
    // The part's own catalog and page tree give way to the joined ones; only the first
    // part's metadata is kept.
    if (o.number == root || o.number == tree || (o.number == info && info_ != base + info))
      continue;
    // Passing tree turns each top kid's /Parent into a reference to object 1.
    PutObject(base + o.number, body(o), base, tree);
  }
}

void PdfJoin::Finish() {
  std::string tree = "<< /Type /Pages\n   /Kids [";
  for (std::uint64_t k : kids_) tree += " " + std::to_string(k) + " 0 R";
  tree += " ]\n   /Count " + std::to_string(pages_) + "\n>>\nendobj\n";
  // Numbered first but written last, when the kids and the page count are known; the table lets
  // objects stand in any order.
  PutObject(1, "\n" + tree, 0, 0);
  PutObject(2, "\n<< /Type /Catalog\n   /Pages 1 0 R\n>>\nendobj\n", 0, 0);
  const std::uint64_t xref = written_;
  const std::size_t size = offsets_.size() + 1;
  std::string table = "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::uint64_t offset : offsets_) {
    // An entry must be exactly 20 bytes, as readers compute its place: offset 1234 gives
    // "0000001234 00000 n", a blank and LF. Offset 0 marks a number without an object, listed as
    // free.
    std::snprintf(entry, sizeof entry, "%010llu %s \n", static_cast<unsigned long long>(offset),
                  offset == 0 ? "65535 f" : "00000 n");
    table += entry;
  }
  table += "trailer\n<< /Size " + std::to_string(size) + "\n   /Root 2 0 R\n";
  if (info_ != 0) table += "   /Info " + std::to_string(info_) + " 0 R\n";
  table += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  Put(table);
}

}  // namespace vortan::pdf
