/*
 * Turns a Msg code into the sentence shown to the user. A lookup goes from text, which picks the
 * process's current language, through sentence, which picks one of two texts, to pair, which holds
 * the whole table. Nothing is cached or changed along the way, so calls need no order. The table
 * hands out views of string literals, and only text makes a copy the caller owns.
 */
#include "library/templates/messages.hpp"

namespace pixmora::template_pack {

namespace {

// Both members view string literals, which live as long as the program, so a Pair can be copied
// and dropped freely. A view of a temporary string put here would dangle.
struct Pair {
  std::string_view sv, en;
};

// The switch has no default label, so a compiler with switch warnings turned on can name an
// enumerator that was added to Msg without a sentence.
Pair pair(Msg msg) {
  switch (msg) {
    case Msg::LibraryUnavailable: return {"Mallbiblioteket kunde inte öppnas.", "The template library could not be opened."};
    case Msg::FolderMissing: return {"Mallpaketets mapp saknas.", "The template pack's folder is missing."};
    case Msg::AlreadyInstalled:
      return {"Det här mallpaketet finns redan. Det befintliga paketet har inte ändrats.",
              "This template pack already exists. The existing pack has not been changed."};
    case Msg::NotPrepared: return {"Mallpaketet kunde inte förberedas.", "The template pack could not be prepared."};
    case Msg::NotProtected: return {"Mallpaketet kunde inte skyddas.", "The template pack could not be protected."};
    case Msg::FileUnreadable:
      return {"Mallpaketets fil kunde inte läsas.", "A file in the template pack could not be read."};
    case Msg::FileInvalid:
      return {"Mallpaketet innehåller en ogiltig eller för stor fil.",
              "The template pack contains an invalid or too large file."};
    // The size is spelled out in both texts, while the import compares against
    // limits.pack_templates. Whoever changes that limit has to change these words too.
    case Msg::PackTooLarge:
      return {"Mallpaketet är större än 1 GB. Dela upp det i flera paket.",
              "The template pack is larger than 1 GB. Split it into several packs."};
    case Msg::TooManyFonts: return {"Mallpaketet har för många typsnitt.", "The template pack has too many fonts."};
    case Msg::TooManyLicences:
      return {"Mallpaketet har för många licensfiler.", "The template pack has too many license files."};
    case Msg::InvalidPack: return {"Ogiltigt mallpaket.", "Ogiltigt mallpaket."};
    case Msg::BadTemplateNames:
      return {"Mallpaketet har ogiltiga eller dubbla filnamn.", "Mallpaketet har ogiltiga eller dubbla filnamn."};
    case Msg::BadFontEntry: return {"Mallpaketet har ett ogiltigt typsnitt.", "Mallpaketet har ett ogiltigt typsnitt."};
    case Msg::BadLicenceName:
      return {"Mallpaketet har ett ogiltigt licensfilnamn.", "Mallpaketet har ett ogiltigt licensfilnamn."};
    case Msg::TemplateNotJson: return {"En mall innehåller ogiltig JSON.", "A template contains invalid JSON."};
    case Msg::NoPages: return {"Mallen saknar sidor.", "Mallen saknar sidor."};
    case Msg::BadTemplate: return {"Mallen saknar giltigt namn eller sidor.", "Mallen saknar giltigt namn eller sidor."};
    case Msg::PageWithoutId: return {"Sidan saknar ID.", "Sidan saknar ID."};
    case Msg::DuplicatePageIds: return {"Mallen har dubbla sid-ID:n.", "Mallen har dubbla sid-ID:n."};
    case Msg::BadPageSize: return {"Sidan har ogiltiga mått.", "The page has invalid dimensions."};
    case Msg::NoCanvas: return {"Sidan saknar redigerbart innehåll.", "The page has no editable content."};
    case Msg::BadCanvas: return {"Ogiltig sidlayout.", "Invalid page layout."};
    case Msg::NotEmbedded:
      return {"Mallen måste innehålla lokalt inbäddade bilder och en originalförhandsvisning för varje sida.",
              "The template must contain embedded images and an original preview for every page."};
    case Msg::NoStartPage: return {"Mallen har ingen giltig startsida.", "Mallen har ingen giltig startsida."};
    case Msg::BadFont:
      return {"Mallpaketet innehåller ett ogiltigt typsnitt.", "The template pack contains an invalid font."};
    case Msg::BadLicenceText: return {"Ogiltig licenstext.", "Ogiltig licenstext."};
    case Msg::BadClock: return {"Ogiltig systemtid.", "Ogiltig systemtid."};
    case Msg::TemplateNotSaved: return {"Mallen kunde inte sparas.", "The template could not be saved."};
    case Msg::FontNotSaved: return {"Typsnittet kunde inte sparas.", "The font could not be saved."};
    case Msg::LicenceNotSaved: return {"Licensfilen kunde inte sparas.", "The license file could not be saved."};
    case Msg::ManifestNotSaved: return {"Mallpaketet kunde inte sparas.", "The template pack could not be saved."};
    case Msg::NotAdded: return {"Mallpaketet kunde inte läggas till.", "The template pack could not be added."};
    case Msg::BadTemplateId: return {"Ogiltigt mall-ID.", "Ogiltigt mall-ID."};
    case Msg::TemplateNotFound: return {"Mallen hittades inte.", "The template was not found."};
    case Msg::TemplateUnreadable: return {"Mallen kunde inte läsas.", "The template could not be read."};
    case Msg::InvalidTemplate: return {"Ogiltig mall.", "Ogiltig mall."};
  }
  // Reached only when msg holds a value that has no case above, for example an integer cast to
  // Msg. The caller then gets the same text as for InvalidPack instead of running off the end of
  // the function.
  return {"Ogiltigt mallpaket.", "Ogiltigt mallpaket."};
}

}  // namespace

// The returned view stays valid after p is gone, because it points at the literal and not into p.
// Any language other than Sv gets the second text.
std::string_view sentence(Msg msg, language::Lang lang) {
  Pair p = pair(msg);
  return lang == language::Lang::Sv ? p.sv : p.en;
}

// The language is looked up at each call, so a string made earlier keeps its wording when the UI
// language changes later.
std::string text(Msg msg) { return std::string(sentence(msg, language::current())); }

}  // namespace pixmora::template_pack
