// Localisation: a CSV table (term, then one column per language) and the current language.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {

class Localisation {
 public:
  // CSV with a header row "Term,English,French,...": fields may be quoted ("..." with "" for a
  // quote) and hold commas and line breaks. Returns false with `error` on a malformed table.
  bool LoadCsv(const std::string& csvText, std::string* error = nullptr);
  std::vector<std::string> Languages() const { return languages_; }
  // Picks a language by name ("French") or code ("fr"); false when unknown (nothing changes).
  bool SetLanguage(const std::string& nameOrCode);
  const std::string& Language() const { return current_; }
  // The term's text in the current language. A missing term (or an empty cell) gives the term
  // itself, with one warning per term.
  std::string Get(const std::string& term);
  bool Has(const std::string& term) const;

  // The language to use: the setting when it names a known language, else the system locale
  // (LC_ALL, LC_MESSAGES, LANG), else English.
  void ChooseLanguage(const std::string& setting);

 private:
  std::vector<std::string> languages_;
  std::map<std::string, std::vector<std::string>> rows_;
  std::string current_;
  std::set<std::string> warned_;
};

// "fr" for "French", "en" for "English" ...; empty when unknown.
std::string LanguageCode(const std::string& languageName);

}  // namespace platform
