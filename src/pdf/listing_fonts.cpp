#include "pdf/listing_fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "cli/failure.h"

namespace vortan::pdf {

namespace {

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    FT_Error error = FT_Init_FreeType(&lib);
    if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
    if (error != 0) throw cli::Failure("cannot start FreeType");
    return lib;
  }();
  return library;
}

// True when count more files can still be opened: fontconfig and FreeType need them, and
// when they cannot, the fonts are not missing.
bool DescriptorsToSpare(int count = 4) {
  int spare[4];
  int made = 0;
  count = std::min(count, 4);
  for (; made < count; ++made) {
    spare[made] = fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (spare[made] < 0) {
      spare[made] = open("/", O_RDONLY | O_CLOEXEC);
      if (spare[made] < 0) break;
    }
  }
  int error = errno;
  for (int i = 0; i < made; ++i) close(spare[i]);
  errno = error;
  return made == count || (errno != EMFILE && errno != ENFILE);
}

// The file of family in the given weight, when fontconfig's best match is that family.
bool FindFace(const char* family, bool bold, std::string& file, int& index) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) throw std::bad_alloc();
  if (!FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family)) ||
      !FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR) ||
      !FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN) ||
      !FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcPatternDestroy(pattern);
    throw std::bad_alloc();
  }
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr && result == FcResultOutOfMemory) throw std::bad_alloc();
  bool found = false;
  FcChar8* matchedFamily = nullptr;
  FcChar8* path = nullptr;
  int weight = 0;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
      FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
      std::string(reinterpret_cast<const char*>(matchedFamily)) == family &&
      (weight >= FC_WEIGHT_BOLD) == bold) {
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    found = true;
  }
  if (match != nullptr) FcPatternDestroy(match);
  return found;
}

const cairo_user_data_key_t kFaceKey{};

void ReleaseFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

bool LoadFace(const char* family, bool bold, void*& ftFace, cairo_font_face_t*& cairoFace) {
  std::string file;
  int index = 0;
  if (!FindFace(family, bold, file, index)) return false;
  FT_Face face = nullptr;
  errno = 0;
  if (FT_Error error = FT_New_Face(Library(), file.c_str(), index, &face); error != 0) {
    if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
    // A face fontconfig names that cannot be opened for want of descriptors is not missing.
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
      throw cli::SystemFailure("cannot open the font", file);
    return false;
  }
  cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_status_t status = cairo_font_face_status(cairoFace);
  if (status == CAIRO_STATUS_SUCCESS)
    status = cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, ReleaseFace);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairoFace);
    cairoFace = nullptr;
    FT_Done_Face(face);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    throw cli::Failure(std::string("cannot use the font (") +
                             cairo_status_to_string(status) + ")", file);
  }
  ftFace = face;
  return true;
}

}  // namespace

unsigned long ListingFonts::Face::IndexOf(char32_t c) {
  if (ftFace == nullptr) return 0;
  if (c < latin.size()) {
    // Looked up once, kept as index + 1 so that 0 means "not yet".
    if (latin[c] == 0)
      latin[c] = static_cast<long>(FT_Get_Char_Index(static_cast<FT_Face>(ftFace), c)) + 1;
    return static_cast<unsigned long>(latin[c] - 1);
  }
  auto it = indices.find(c);
  if (it != indices.end()) return it->second;
  unsigned long index = FT_Get_Char_Index(static_cast<FT_Face>(ftFace), c);
  indices.emplace(c, index);
  return index;
}

// The sets alive: the libraries' caches are given back with the last.
namespace {
int liveSets = 0;
}  // namespace

ListingFonts::ListingFonts(FontStyle style) : style_(style) {
  ++liveSets;
  try {
    Load();
  } catch (...) {
    Release();
    throw;
  }
}

void ListingFonts::Load() {
  // Fontconfig says on standard error what it could not open; with no file to spare at all,
  // that is said once, here, and clearly.
  if (!DescriptorsToSpare(1)) throw cli::SystemFailure("cannot look for the fonts", {});
  if (!FcInit()) {
    if (!DescriptorsToSpare()) throw cli::SystemFailure("cannot look for the fonts", {});
    throw cli::Failure("cannot read the font configuration");
  }
  static const char* const kMonospaced[] = {"Liberation Mono", "DejaVu Sans Mono"};
  static const char* const kProportional[] = {"DejaVu Sans", "Liberation Sans"};
  const char* const* kFamilies = style_ == FontStyle::Monospaced ? kMonospaced : kProportional;
  int mainFamily = -1;
  for (int f = 0; f < 2; ++f) {
    bool regular = LoadFace(kFamilies[f], false, faces_[2 * f].ftFace, faces_[2 * f].cairoFace);
    bool bold = LoadFace(kFamilies[f], true, faces_[2 * f + 1].ftFace, faces_[2 * f + 1].cairoFace);
    if (regular && !bold) {
      // No bold face: emphasis is printed in the regular one.
      faces_[2 * f + 1].ftFace = faces_[2 * f].ftFace;
      faces_[2 * f + 1].cairoFace = cairo_font_face_reference(faces_[2 * f].cairoFace);
    }
    if (regular && mainFamily < 0) mainFamily = f;
  }
  if (mainFamily < 0 && !DescriptorsToSpare())
    throw cli::SystemFailure("cannot look for the fonts", {});
  if (mainFamily < 0)
    throw cli::Failure(style_ == FontStyle::Monospaced
                                 ? "no monospaced font found (install fonts-liberation2 or "
                                   "fonts-dejavu-core)"
                                 : "no sans-serif font found (install fonts-dejavu-core or "
                                   "fonts-liberation2)");
  if (mainFamily == 1) {
    // DejaVu Sans Mono alone: it is the main face and there is no fallback.
    faces_[0] = std::move(faces_[2]);
    faces_[1] = std::move(faces_[3]);
    faces_[2] = Face{};
    faces_[3] = Face{};
  }
  family_ = kFamilies[mainFamily];
  auto* face = static_cast<FT_Face>(faces_[0].ftFace);
  if (FT_Load_Char(face, '0', FT_LOAD_NO_SCALE) == 0 && face->units_per_EM > 0)
    advance_ = static_cast<double>(face->glyph->advance.x) / face->units_per_EM;
}

ListingFonts::~ListingFonts() { Release(); }

void ListingFonts::Release() {
  for (Face& face : faces_) {
    if (face.cairoFace != nullptr) cairo_font_face_destroy(face.cairoFace);
    face.cairoFace = nullptr;
  }
  // cairo's font caches and fontconfig's configuration are given back with the last set,
  // the last user of both, so that a leak check sees only what the command itself keeps.
  if (--liveSets > 0) return;
  cairo_debug_reset_static_data();
  FcFini();
}

double ListingFonts::AdvanceOf(const Glyph& glyph) {
  for (Face& face : faces_) {
    if (face.cairoFace != glyph.face || face.ftFace == nullptr) continue;
    auto it = face.advances.find(glyph.index);
    if (it != face.advances.end()) return it->second;
    auto* ft = static_cast<FT_Face>(face.ftFace);
    double advance = advance_;
    if (FT_Load_Glyph(ft, static_cast<FT_UInt>(glyph.index), FT_LOAD_NO_SCALE) == 0 &&
        ft->units_per_EM > 0)
      advance = static_cast<double>(ft->glyph->advance.x) / ft->units_per_EM;
    face.advances.emplace(glyph.index, advance);
    return advance;
  }
  return advance_;
}

ListingFonts::Glyph ListingFonts::GlyphFor(char32_t c, bool bold) {
  Face& main = faces_[bold ? 1 : 0];
  unsigned long index = main.IndexOf(c);
  if (index != 0 || faces_[2].cairoFace == nullptr) return {main.cairoFace, index};
  Face& fallback = faces_[bold ? 3 : 2];
  unsigned long other = fallback.IndexOf(c);
  if (other != 0) return {fallback.cairoFace, other};
  return {main.cairoFace, 0};
}

}  // namespace vortan::pdf
