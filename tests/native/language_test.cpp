// The UI language: the matching rule, the environment it reads, and the
// once-per-run answer of app_language.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "language/language.hpp"

namespace {

namespace lang = pixmora::language;
using lang::Lang;

// Tags are tried in order and unrecognised ones are passed over: de-DE is skipped, so sv-SE
// decides before en-US is reached. When no tag matches, or the list is empty, the answer is
// English.
TEST(LanguageFor, FirstRecognisedTagWins) {
  struct Case {
    std::vector<std::string> tags;
    Lang expected;
  };
  // The language part must match as a whole, so "svenska" and "swe" are not Swedish. Only a hyphen
  // or underscore is shown ending it: "sv.UTF-8" falls through to English, and it is
  // preferred_languages that cuts off such a suffix beforehand.
  const std::vector<Case> cases = {
      {{"de-DE", "sv-SE", "en-US"}, Lang::Sv},
      {{"en-GB", "sv-SE"}, Lang::En},
      {{"nb-NO", "fi-FI"}, Lang::En},
      {{"SV_se"}, Lang::Sv},
      {{" sv "}, Lang::Sv},
      {{"\u00A0\u3000sv\u2028"}, Lang::Sv},  // Unicode white space, not only ASCII
      {{"\tSv\n"}, Lang::Sv},
      {{"Sv"}, Lang::Sv},
      {{"sv"}, Lang::Sv},
      {{"en"}, Lang::En},
      {{"svenska", "fi"}, Lang::En},
      {{"swe"}, Lang::En},
      {{"svenska", "sv"}, Lang::Sv},
      {{"sv.UTF-8"}, Lang::En},
      {{"s v"}, Lang::En},
      {{"\u017Fv"}, Lang::En},  // only ASCII letters are folded
      {{"", "   ", "sv"}, Lang::Sv},
      {{}, Lang::En},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The brackets make empty and blank tags visible in a failure message.
    for (const auto& t : c.tags) shown += "[" + t + "]";
    EXPECT_EQ(lang::language_for(c.tags), c.expected) << shown;
  }
}

// Sets the four locale variables for one case and puts them back afterwards.
class LocaleEnv {
 public:
  // The order here is shared by index with saved_, with the values given to apply and with the env
  // column of the cases below. Change them together.
  static constexpr const char* kVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  LocaleEnv() {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      // nullopt records an unset variable, as distinct from one set to an empty string, so the
      // destructor can restore either state exactly.
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
    }
  }
  ~LocaleEnv() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
      else unsetenv(kVars[i]);
    }
  }
  // Needs at least four values, as the indexing is unchecked. An empty optional unsets its
  // variable, so nothing carries over from the case before.
  void apply(const std::vector<std::optional<std::string>>& values) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (values[i]) setenv(kVars[i], values[i]->c_str(), 1);
      else unsetenv(kVars[i]);
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(PreferredLanguages, TheFirstSetVariableDecides) {
  using V = std::optional<std::string>;
  struct Case {
    std::vector<V> env;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    std::vector<std::string> expected;
  };
  // An empty variable counts as unset, and the lists are not merged. With "", "", "sv_SE.UTF-8",
  // "en_US" the first two are passed over, LC_MESSAGES gives "sv_SE" once its suffix is cut, and
  // LANG is not consulted. Empty parts between colons are dropped.
  const std::vector<Case> cases = {
      {{"sv_SE:en", V{}, V{}, "en_US.UTF-8"}, {"sv_SE", "en"}},
      {{"de_DE:sv:en", V{}, V{}, V{}}, {"de_DE", "sv", "en"}},
      {{V{}, "en_GB.UTF-8", "sv_SE", "sv_SE"}, {"en_GB"}},
      {{"", "", "sv_SE.UTF-8", "en_US"}, {"sv_SE"}},
      {{V{}, V{}, V{}, "sv_SE.UTF-8"}, {"sv_SE"}},
      {{V{}, V{}, V{}, "sv_FI@euro"}, {"sv_FI"}},
      {{"::sv::en", V{}, V{}, V{}}, {"sv", "en"}},
      {{V{}, V{}, V{}, V{}}, {}},
  };
  LocaleEnv env;
  for (const auto& c : cases) {
    env.apply(c.env);
    EXPECT_EQ(lang::preferred_languages(), c.expected)
        << "LANGUAGE=" << c.env[0].value_or("<unset>") << " LC_ALL=" << c.env[1].value_or("<unset>")
        << " LC_MESSAGES=" << c.env[2].value_or("<unset>") << " LANG=" << c.env[3].value_or("<unset>");
  }
}

// The language is settled once per process, so each case runs in a fresh one.
TEST(AppLanguage, SettledFromPixmoraLangOrTheSystem) {
  // The threadsafe style runs the test binary anew for the child instead of continuing from a bare
  // fork, so the child does not inherit a language already settled in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using V = std::optional<std::string>;
  struct Case {
    V pixmora_lang;
    std::string system;  // LANGUAGE
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"en", "sv_SE", "en"},
      {"sv", "en_US", "sv"},
      {"SV", "en_US", "en"},  // not exactly "sv": the system decides
      {"sv-SE", "en_US", "en"},
      {" sv", "en_US", "en"},
      {"", "sv_SE", "sv"},
      {"english", "sv_SE", "sv"},
      {V{}, "de_DE:sv_SE:en_US", "sv"},
      {V{}, "fi_FI", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("PIXMORA_LANG=" + c.pixmora_lang.value_or("<unset>") + " LANGUAGE=" + c.system);
    // The child reports through its exit code, and its environment changes end with it. Before the
    // second call PIXMORA_LANG is set to the opposite of the expected answer, so reading it again
    // would change the result and give exit code 1.
    EXPECT_EXIT(
        {
          if (c.pixmora_lang) setenv("PIXMORA_LANG", c.pixmora_lang->c_str(), 1);
          else unsetenv("PIXMORA_LANG");
          setenv("LANGUAGE", c.system.c_str(), 1);
          pixmora::test::TestApp t;
          auto first = t.invoke("app_language");
          setenv("PIXMORA_LANG", c.expected == "sv" ? "en" : "sv", 1);  // read once only
          auto second = t.invoke("app_language");
          bool ok = first.is_ok() && first.value() == c.expected && second.is_ok() &&
                    second.value() == c.expected;
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
