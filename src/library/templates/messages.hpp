#pragma once
// The finished sentences of the template packs, in the UI language. Most are
// Swedish and English; a few exist in Swedish only and read the same in both.
#include <string>
#include <string_view>

#include "language/language.hpp"

namespace pixmora::template_pack {

enum class Msg {
  LibraryUnavailable,
  FolderMissing,
  AlreadyInstalled,
  NotPrepared,
  NotProtected,
  FileUnreadable,
  FileInvalid,
  PackTooLarge,
  TooManyFonts,
  TooManyLicences,
  InvalidPack,
  BadTemplateNames,
  BadFontEntry,
  BadLicenceName,
  TemplateNotJson,
  NoPages,
  BadTemplate,
  PageWithoutId,
  DuplicatePageIds,
  BadPageSize,
  NoCanvas,
  BadCanvas,
  NotEmbedded,
  NoStartPage,
  BadFont,
  BadLicenceText,
  BadClock,
  TemplateNotSaved,
  FontNotSaved,
  LicenceNotSaved,
  ManifestNotSaved,
  NotAdded,
  BadTemplateId,
  TemplateNotFound,
  TemplateUnreadable,
  InvalidTemplate,
};

std::string_view sentence(Msg msg, language::Lang lang);
// In the process's UI language.
std::string text(Msg msg);

}  // namespace pixmora::template_pack
