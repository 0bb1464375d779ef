#include "app/page_boot.hpp"

#include "kestro/config.hpp"
#include "language/language.hpp"
#include "platform/rendering.hpp"

namespace pixmora::app {

nlohmann::json page_boot_facts() {
  return {{"kestroMediaOrigin", kestro::config().media_origin.text()},
          {"softwareRendering", platform::web_view_renders_in_software()},
          {"language", std::string(language::code(language::current()))}};
}

std::string page_boot_script() {
  // The facts as JSON text: a string inside them cannot end the script.
  std::string facts = page_boot_facts().dump(-1, ' ', true);
  return "Object.defineProperty(window, '__PIXMORA_BOOT__', {value: Object.freeze(" + facts +
         "), writable: false, configurable: false, enumerable: false});";
}

}  // namespace pixmora::app
