/*
 * Loads a fontconfig configuration, lists its fonts and gathers one family name from each; if
 * fontconfig fails, the result is empty.
 */
#include "platform/font_families.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace pixmora::platform {

std::vector<std::string> installed_font_families() {
  std::vector<std::string> names;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return names;
  // With no properties set, the pattern matches every font.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
  FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      // The first family name is the font's own; later ones are translations of it.
      FcChar8* family = nullptr;
      // The string belongs to the pattern, so it is copied before the set is destroyed.
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  // unique drops only adjacent equals, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace pixmora::platform
